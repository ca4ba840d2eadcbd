// The key store object: construction, key state, Load, Save, Generate.
#include "keystore/Tessaril.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "keystore/Keys.h"
#include "keystore/OpenSsl.h"
#include "keystore/PemDirect.h"
#include "platform/PrivateFile.h"
#include "platform/Runtime.h"
#include "platform/Secure.h"
#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

// OpenSSL's error queue is per thread and shared with the host; what our
// calls leave on it is dropped so that the host never sees it.
class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
};

constexpr unsigned long kPublicExponent = 35;
constexpr int kMinPasswordLength = 4;

bool ValidKind(SSHKeyTypes type) { return type == SSHKeyTypes::RSAKey || type == SSHKeyTypes::DSAKey; }

// Files up to this size are read into memory once, so that the common plain
// PEM forms can be decoded directly; larger ones go to OpenSSL as they are.
constexpr off_t kDirectReadLimit = 1 << 20;

// The bytes of a regular file of at most kDirectReadLimit bytes. Empty when
// the file does not open (*opened false) or is not such a file.
std::optional<Platform::SecureBytes> ReadSmallFile(const char* name, bool* opened) {
  const int fd = Platform::_open(name);
  *opened = fd >= 0;
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Platform::SecureBytes> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kDirectReadLimit) {
    bytes.emplace(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
      const int n = Platform::_read(fd, bytes->data() + done, static_cast<unsigned>(bytes->size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that changed under us is left to OpenSSL's own reading.
    if (done != bytes->size() || Platform::_read(fd, &st, 1) != 0) bytes.reset();
  }
  Platform::_close(fd);
  return bytes;
}

// A key from OpenSSL's PEM reader, which takes every PEM private-key form it
// knows, in our library context (so PKCS#8 files under legacy ciphers stay readable).
// The pass phrase is always given, so OpenSSL never prompts for one.
PkeyPtr ReadPemWithOpenSsl(BIO* source, const char* password) {
  return PkeyPtr(PEM_read_bio_PrivateKey_ex(source, nullptr, nullptr, const_cast<char*>(password),
                                            LibraryContext(), nullptr));
}

// OpenSSL's PEM reader takes a key only from after a line that begins with
// "-----BEGIN "; bytes that hold that text nowhere cannot give one, and its
// decoder set-up alone costs more than reading most key files.
bool MayHoldPem(const std::uint8_t* data, std::size_t length) {
  static constexpr char kBegin[] = "-----BEGIN ";
  // An empty file has no storage at all: data may be null.
  if (length < sizeof kBegin - 1) return false;
  return memmem(data, length, kBegin, sizeof kBegin - 1) != nullptr;
}

// The PEM step of Load: the named file or, when no file of that name opens,
// the name text itself. The plain forms are decoded directly; every other
// input reaches OpenSSL's reader unchanged.
struct PemResult {
  RsaKeyPtr rsa;
  DsaKeyPtr dsa;
  bool otherKind = false;
};

PemResult ReadPem(const char* name, const char* password) {
  PemResult result;
  bool opened = false;
  std::optional<Platform::SecureBytes> file = ReadSmallFile(name, &opened);
  BioPtr source;
  // Bytes in memory are decoded directly when they can be, and skipped when
  // they hold no BEGIN line; true when nothing is left for OpenSSL to read.
  auto fromMemory = [&](const std::uint8_t* data, std::size_t length) {
    if (DecodePemDirect(data, length, password, result.rsa, result.dsa) != PemDirect::kDeclined) return true;
    if (!MayHoldPem(data, length)) return true;
    source.reset(BIO_new_mem_buf(data, static_cast<int>(length)));
    return false;
  };
  if (file) {
    if (fromMemory(file->data(), file->size())) return result;
  } else if (opened) {
    source.reset(BIO_new_file(name, "r"));
  }
  if (!source && fromMemory(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name))) return result;
  if (!source) throw Exception("Failed to open key file.");
  PkeyPtr pkey = ReadPemWithOpenSsl(source.get(), password);
  source.reset();
  if (!pkey) return result;
  switch (EVP_PKEY_get_base_id(pkey.get())) {
    case EVP_PKEY_RSA:
      result.rsa = RsaFromPkey(pkey.get());
      break;
    case EVP_PKEY_DSA:
      result.dsa = DsaFromPkey(pkey.get());
      break;
  }
  result.otherKind = !result.rsa && !result.dsa;
  return result;
}

}  // namespace

Tessaril::Tessaril() {
  // What OPENSSL_add_all_algorithms_noconf stands for in OpenSSL 3.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

Tessaril::~Tessaril() = default;

void Tessaril::Dispose() {
  m_DSA.reset();
  m_RSA.reset();
}

SSHKeyTypes Tessaril::Load(const Text& Filename, const Text& Password) {
  if (Filename.empty()) throw Exception("Filename empty");
  ErrorMark mark;
  const char* name = Filename.c_str();
  const char* password = Password.c_str();

  PemResult pem = ReadPem(name, password);
  if (pem.otherKind) throw Exception("Failed to import key.");
  if (pem.rsa) {
    m_RSA = std::move(pem.rsa);
    return SSHKeyTypes::RSAKey;
  }
  if (pem.dsa) {
    m_DSA = std::move(pem.dsa);
    return SSHKeyTypes::DSAKey;
  }

  if (RsaKeyPtr key = TryLoadMore(name, password)) {
    m_RSA = std::move(key);
    return SSHKeyTypes::RSAKey;
  }
  for (auto reader : {TryLoadPutty, TryLoadVanDyke, TryLoadSSHCom}) {
    RsaKeyPtr rsa;
    DsaKeyPtr dsa;
    if (reader(name, password, rsa, dsa) == 0) continue;
    if (rsa) {
      m_RSA = std::move(rsa);
      return SSHKeyTypes::RSAKey;
    }
    if (dsa) {
      m_DSA = std::move(dsa);
      return SSHKeyTypes::DSAKey;
    }
    break;
  }
  throw Exception("Failed to import key from file.");
}

void Tessaril::Save(SSHKeyTypes Type, const Text& Filename, const Text& Password) {
  const std::size_t passwordLength = Password.size();
  if (passwordLength > 0 && passwordLength < kMinPasswordLength)
    throw Exception("Password too short. It should be at least 4 bytes.");
  if (!ValidKind(Type)) throw Exception("Invalid key type");
  const bool rsa = Type == SSHKeyTypes::RSAKey;
  if (rsa ? !(m_RSA && m_RSA->Complete()) : !(m_DSA && m_DSA->Complete()))
    throw Exception("Failed to write key.");

  ErrorMark mark;
  Platform::PrivateFile file;
  if (!file.Create(Filename.c_str())) throw Exception("Failed to create file on disk.");

  PkeyPtr pkey = rsa ? PkeyFromRsa(*m_RSA) : PkeyFromDsa(*m_DSA);
  BioPtr out(BIO_new_fd(file.fd(), BIO_NOCLOSE));
  const EVP_CIPHER* cipher = passwordLength > 0 ? EVP_des_ede3_cbc() : nullptr;
  auto* kstr = passwordLength > 0 ? reinterpret_cast<unsigned char*>(const_cast<char*>(Password.c_str())) : nullptr;
  // The traditional form: "RSA PRIVATE KEY" / "DSA PRIVATE KEY" armour.
  const bool written = pkey && out &&
                       PEM_write_bio_PrivateKey_traditional(out.get(), pkey.get(), cipher, kstr,
                                                            static_cast<int>(passwordLength), nullptr, nullptr) &&
                       BIO_flush(out.get()) == 1;
  out.reset();
  if (!written) throw Exception("Failed to write key.");
  if (!file.Commit()) throw Exception("Failed to create file on disk.");
}

void Tessaril::Save(const Text& Filename, const Text& Password) {
  if (m_RSA) return Save(SSHKeyTypes::RSAKey, Filename, Password);
  if (m_DSA) return Save(SSHKeyTypes::DSAKey, Filename, Password);
  throw Exception("Keys not loaded or generated");
}

void Tessaril::Generate(SSHKeyTypes Type, std::int32_t BitCount) {
  if (!ValidKind(Type)) throw Exception("Invalid key type");
  ErrorMark mark;
  if (Type == SSHKeyTypes::RSAKey) {
    m_RSA.reset();
    m_RSA = GenerateRsaKey(BitCount, kPublicExponent);
    if (!m_RSA) throw Exception("Failed to generate new key.");
  } else {
    m_DSA.reset();
    m_DSA = GenerateDsaKey(BitCount);
    if (!m_DSA) throw Exception("Failed to generate new key.");
  }
}

std::string Tessaril::Version() { return "2.0.2.19"; }

}  // namespace Farrowin::Security::Cryptography
