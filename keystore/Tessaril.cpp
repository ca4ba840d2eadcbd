// The key store object: construction, key state, Load, Save, Generate.
#include "tessaril/Tessaril.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "core/ErrorMark.h"
#include "core/KeyCheck.h"
#include "core/KeyFile.h"
#include "core/Keys.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/OpenSsl.h"
#include "keystore/KeyKind.h"
#include "pem/PemReader.h"
#include "platform/PrivateFile.h"
#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {
namespace {

constexpr unsigned long kPublicExponent = 35;
constexpr int kMinPasswordLength = 4;
static_assert(kMaxPassphraseLength == 1023, "Messages::kPasswordTooLong names the limit");

// Whether a key may come from a file or go to one: its numbers belong
// together. The readers test little beyond the layout (SSH-1 two check
// bytes, PuTTY no MAC), so a damaged file or a wrong pass phrase may still
// give numbers; a reader's key that fails here is no key, and the next
// reader is tried. (The PEM step checks its own keys.)
template <typename Key>
bool Sound(const std::unique_ptr<Key>& key) {
  return key && Consistent(*key);
}

}  // namespace

Tessaril::Tessaril() {
  // What OPENSSL_add_all_algorithms_noconf stands for in OpenSSL 3.
  OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
}

Tessaril::~Tessaril() = default;

// The owners move, so the source is left holding no key.
Tessaril::Tessaril(Tessaril&& other) noexcept = default;
Tessaril& Tessaril::operator=(Tessaril&& other) noexcept = default;

void Tessaril::Dispose() {
  m_DSA.reset();
  m_RSA.reset();
}

SSHKeyTypes Tessaril::Load(const Text& Filename, const Text& Password) {
  if (Filename.empty()) throw Exception(Messages::kFilenameEmpty);
  ErrorMark mark;
  const char* name = Filename.c_str();
  const char* password = Password.c_str();

  // The file is read once, and every step below works on those bytes. When
  // no file of that name opens, the name text is taken as PEM key text; the
  // foreign formats are read from files only.
  Platform::SecureBytes file;
  const KeyFileRead read = ReadKeyFile(name, file);
  if (read == KeyFileRead::kRefused) throw Exception(Messages::kImportFromFileFailed);
  const bool opened = read == KeyFileRead::kRead;
  const KeyFileBytes bytes =
      opened ? KeyFileBytes(file) : KeyFileBytes(reinterpret_cast<const std::uint8_t*>(name), std::strlen(name));

  PemResult pem = ReadPem(bytes, password);
  if (pem.noSource) throw Exception(Messages::kOpenFailed);
  if (pem.otherKind) throw Exception(Messages::kImportFailed);
  if (pem.rsa) {
    m_RSA = std::move(pem.rsa);
    return SSHKeyTypes::RSAKey;
  }
  if (pem.dsa) {
    m_DSA = std::move(pem.dsa);
    return SSHKeyTypes::DSAKey;
  }
  if (!opened) throw Exception(Messages::kImportFromFileFailed);

  if (RsaKeyPtr key = TryLoadMore(bytes, password); Sound(key)) {
    m_RSA = std::move(key);
    return SSHKeyTypes::RSAKey;
  }
  using Reader = std::uint32_t (*)(KeyFileBytes, const char*, RsaKeyPtr&, DsaKeyPtr&);
  for (Reader reader : {Reader{TryLoadPutty}, Reader{TryLoadVanDyke}, Reader{TryLoadSSHCom}}) {
    RsaKeyPtr rsa;
    DsaKeyPtr dsa;
    if (reader(bytes, password, rsa, dsa) == 0) continue;
    if (!rsa && !dsa) break;
    if (Sound(rsa)) {
      m_RSA = std::move(rsa);
      return SSHKeyTypes::RSAKey;
    }
    if (Sound(dsa)) {
      m_DSA = std::move(dsa);
      return SSHKeyTypes::DSAKey;
    }
  }
  throw Exception(Messages::kImportFromFileFailed);
}

void Tessaril::Save(SSHKeyTypes Type, const Text& Filename, const Text& Password) {
  const std::size_t passwordLength = Password.size();
  if (passwordLength > 0 && passwordLength < kMinPasswordLength)
    throw Exception(Messages::kPasswordTooShort);
  // Load hands on a pass phrase up to its first NUL, and OpenSSL's reader
  // takes at most kMaxPassphraseLength bytes of it: a file written under
  // any other would be lost to its owner.
  if (passwordLength > kMaxPassphraseLength) throw Exception(Messages::kPasswordTooLong);
  if (std::strlen(Password.c_str()) != passwordLength) throw Exception(Messages::kPasswordHasNul);
  if (!ValidKind(Type)) throw Exception(Messages::kInvalidKeyTypeSave);
  const bool rsa = Type == SSHKeyTypes::RSAKey;
  ErrorMark mark;
  // Only a whole key: one whose numbers do not belong together would be
  // written as a file that nothing can use, over one that may have been good.
  if (rsa ? !Sound(m_RSA) : !Sound(m_DSA)) throw Exception(Messages::kWriteFailed);

  Platform::PrivateFile file;
  if (!file.Create(Filename.c_str())) throw Exception(Messages::kCreateFileFailed);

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
  if (!written) throw Exception(Messages::kWriteFailed);
  if (!file.Commit()) throw Exception(Messages::kCreateFileFailed);
}

void Tessaril::Save(const Text& Filename, const Text& Password) {
  if (m_RSA) return Save(SSHKeyTypes::RSAKey, Filename, Password);
  if (m_DSA) return Save(SSHKeyTypes::DSAKey, Filename, Password);
  throw Exception(Messages::kKeysNotLoadedSave);
}

void Tessaril::Generate(SSHKeyTypes Type, std::int32_t BitCount) {
  if (!ValidKind(Type)) throw Exception(Messages::kInvalidKeyTypeSave);
  ErrorMark mark;
  if (Type == SSHKeyTypes::RSAKey) {
    m_RSA.reset();
    m_RSA = GenerateRsaKey(BitCount, kPublicExponent);
    if (!m_RSA) throw Exception(Messages::kGenerateFailed);
  } else {
    m_DSA.reset();
    m_DSA = GenerateDsaKey(BitCount);
    if (!m_DSA) throw Exception(Messages::kGenerateFailed);
  }
}

std::string Tessaril::Version() { return "2.0.2.19"; }

}  // namespace Farrowin::Security::Cryptography
