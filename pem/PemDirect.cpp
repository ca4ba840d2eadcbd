#include "pem/PemDirect.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "core/Base64.h"
#include "core/ErrorMark.h"
#include "core/KeyCheck.h"
#include "core/Limits.h"
#include "core/OpenSsl.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

using Platform::SecureArray;
using Platform::SecureBytes;

// ---- PEM text ----------------------------------------------------------

// The base64 body lines OpenSSL writes: 64 characters each, the last one 4
// to 64, padding only at its end. Longer or ragged lines, blank lines,
// headers and anything unusual are left to OpenSSL.
constexpr std::size_t kLineLength = 64;

class Lines {
 public:
  Lines(const std::uint8_t* data, std::size_t length) : m_Text(reinterpret_cast<const char*>(data), length) {}
  // The next line without its LF or CRLF; false at the end or for a line
  // without a line end.
  bool Next(std::string_view& line) {
    const std::size_t lf = m_Text.find('\n', m_Pos);
    if (lf == std::string_view::npos) return false;
    std::size_t end = lf;
    if (end > m_Pos && m_Text[end - 1] == '\r') --end;
    line = m_Text.substr(m_Pos, end - m_Pos);
    m_Pos = lf + 1;
    return true;
  }
  // The last line may also end the input without a line end.
  bool NextOrLast(std::string_view& line) {
    if (Next(line)) return true;
    if (m_Pos >= m_Text.size()) return false;
    line = m_Text.substr(m_Pos);
    m_Pos = m_Text.size();
    return line.find('\r') == std::string_view::npos;
  }

 private:
  std::string_view m_Text;
  std::size_t m_Pos = 0;
};

// Decodes one canonical line; returns false for anything else. Sets *padded
// when the line ends in "=" padding (it must then be the last).
bool DecodeLine(std::string_view line, SecureBytes& out, bool* padded) {
  if (line.empty() || line.size() > kLineLength || line.size() % 4 != 0) return false;
  *padded = false;
  for (std::size_t i = 0; i < line.size(); i += 4) {
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(line[i + k]);
      if (c == '=') {
        // Only the last one or two characters of the line may be padding.
        if (i + 4 != line.size() || k < 2) return false;
        ++pads;
        v[k] = 0;
        continue;
      }
      if (pads) return false;
      v[k] = Base64Value(c);
      if (v[k] < 0) return false;
    }
    const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Leftover bits under the padding must be zero in the canonical form.
    if ((pads == 1 && (group & 0xff)) || (pads == 2 && (group & 0xffff))) return false;
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pads < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pads < 1) out.push_back(static_cast<std::uint8_t>(group));
    *padded = pads > 0;
  }
  return true;
}

enum class Armour { kNone, kRsa, kDsa, kPkcs8, kEncryptedPkcs8 };

Armour ArmourOf(std::string_view begin) {
  if (begin == "-----BEGIN RSA PRIVATE KEY-----") return Armour::kRsa;
  if (begin == "-----BEGIN DSA PRIVATE KEY-----") return Armour::kDsa;
  if (begin == "-----BEGIN PRIVATE KEY-----") return Armour::kPkcs8;
  if (begin == "-----BEGIN ENCRYPTED PRIVATE KEY-----") return Armour::kEncryptedPkcs8;
  return Armour::kNone;
}

std::string_view EndOf(Armour armour) {
  switch (armour) {
    case Armour::kRsa:
      return "-----END RSA PRIVATE KEY-----";
    case Armour::kDsa:
      return "-----END DSA PRIVATE KEY-----";
    case Armour::kEncryptedPkcs8:
      return "-----END ENCRYPTED PRIVATE KEY-----";
    default:
      return "-----END PRIVATE KEY-----";
  }
}

// The base64 body up to the END line, all of it canonical.
bool ReadBody(Lines& lines, Armour armour, SecureBytes& der) {
  std::string_view line;
  bool padded = false;
  for (;;) {
    if (!lines.NextOrLast(line)) return false;
    if (line == EndOf(armour)) break;
    // A short line or padding ends the body: only the END line may follow.
    if (padded) return false;
    if (!DecodeLine(line, der, &padded)) return false;
    if (line.size() < kLineLength) padded = true;
  }
  return !der.empty();
}

// ---- Encryption headers of a traditional key ---------------------------

// OpenSSL reads these headers loosely (spaces, case of the cipher name, text
// after the IV); only the exact lines it writes are taken here.
constexpr std::string_view kProcType = "Proc-Type: 4,ENCRYPTED";
constexpr std::string_view kDekInfo = "DEK-Info: ";
constexpr std::size_t kMaxIvLength = 16;

// The CBC ciphers that traditional PEM files name, fetched from the library's
// own context, where OpenSSL's reader fetches them too (PemReader.cpp): the
// old ones live in its legacy provider, which the host's default context need
// not load. Any other name is left to OpenSSL.
constexpr const char* kPemCiphers[] = {
    "AES-128-CBC", "AES-192-CBC", "AES-256-CBC", "DES-EDE3-CBC", "DES-CBC",
    "BF-CBC",      "CAST5-CBC",   "SEED-CBC",    "RC2-CBC",
};

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

struct DekInfo {
  CipherPtr cipher;
  SecureArray<kMaxIvLength> iv;
};

// "DEK-Info: <cipher>,<IV in hex>", the IV exactly as long as the cipher's.
bool ParseDekInfo(std::string_view line, DekInfo& dek) {
  if (line.substr(0, kDekInfo.size()) != kDekInfo) return false;
  line.remove_prefix(kDekInfo.size());
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, comma), hex = line.substr(comma + 1);
  for (const char* known : kPemCiphers)
    if (name == known) dek.cipher = FetchCipher(known);
  if (!dek.cipher) return false;
  const int ivLength = EVP_CIPHER_get_iv_length(dek.cipher.get());
  if (ivLength <= 0 || static_cast<std::size_t>(ivLength) > kMaxIvLength || hex.size() != 2u * ivLength) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexValue(static_cast<unsigned char>(hex[i]));
    const int low = HexValue(static_cast<unsigned char>(hex[i + 1]));
    if (high < 0 || low < 0) return false;
    dek.iv.data[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

// After the BEGIN line of a traditional key: either no headers at all (the
// body follows; *encrypted false) or Proc-Type, DEK-Info and one empty line.
bool ReadTraditionalHeaders(Lines& lines, bool* encrypted, DekInfo& dek) {
  Lines probe = lines;
  std::string_view line;
  *encrypted = false;
  if (!probe.Next(line) || line != kProcType) return true;
  if (!probe.Next(line) || !ParseDekInfo(line, dek)) return false;
  if (!probe.Next(line) || !line.empty()) return false;
  *encrypted = true;
  lines = probe;
  return true;
}

// ---- DER ---------------------------------------------------------------

// A bounds-checked view over DER bytes; every read either succeeds and
// advances or fails and leaves the view unusable for the caller.
class Der {
 public:
  Der(const std::uint8_t* data, std::size_t length) : m_Data(data), m_Length(length) {}
  bool Empty() const { return m_Length == 0; }
  const std::uint8_t* Data() const { return m_Data; }
  std::size_t Size() const { return m_Length; }
  // Whether the next element, if any, has this tag; nothing is consumed.
  bool Peek(std::uint8_t tag) const { return m_Length > 0 && m_Data[0] == tag; }

  // One element of the given tag with a minimal definite length.
  bool Element(std::uint8_t tag, Der& contents) {
    if (m_Length < 2 || m_Data[0] != tag) return false;
    std::size_t len = m_Data[1];
    std::size_t header = 2;
    if (len & 0x80) {
      const std::size_t bytes = len & 0x7f;
      if (bytes == 0 || bytes > 3 || m_Length < 2 + bytes) return false;
      len = 0;
      for (std::size_t i = 0; i < bytes; ++i) len = (len << 8) | m_Data[2 + i];
      // Minimal: long form only from 128 on, no leading zero length byte.
      if (len < 0x80 || m_Data[2] == 0) return false;
      header += bytes;
    }
    if (len > m_Length - header) return false;
    contents = Der(m_Data + header, len);
    m_Data += header + len;
    m_Length -= header + len;
    return true;
  }

  // A non-negative INTEGER in minimal form.
  bool Integer(BnPtr& out) {
    Der body(nullptr, 0);
    if (!Element(0x02, body) || body.m_Length == 0) return false;
    if (body.m_Data[0] & 0x80) return false;
    if (body.m_Length > 1 && body.m_Data[0] == 0 && !(body.m_Data[1] & 0x80)) return false;
    out.reset(BN_bin2bn(body.m_Data, static_cast<int>(body.m_Length), nullptr));
    return out != nullptr;
  }

  bool Zero() {
    BnPtr version;
    return Integer(version) && BN_is_zero(version.get());
  }

  // A non-negative INTEGER in minimal form that fits in 31 bits.
  bool SmallInteger(int& out) {
    BnPtr value;
    if (!Integer(value) || BN_num_bits(value.get()) > 31) return false;
    out = static_cast<int>(BN_get_word(value.get()));
    return true;
  }

  bool Equals(const std::uint8_t* bytes, std::size_t length) const {
    return m_Length == length && std::memcmp(m_Data, bytes, length) == 0;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Length;
};

constexpr std::uint8_t kSequence = 0x30, kOid = 0x06, kNull = 0x05, kOctetString = 0x04;
// 1.2.840.113549.1.1.1 and 1.2.840.10040.4.1
constexpr std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr std::uint8_t kDsaAlgorithm[] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
// PBES2 and PBKDF2 (1.2.840.113549.1.5.13 and .12), hmacWithSHA1 and
// hmacWithSHA256 (1.2.840.113549.2.7 and .9).
constexpr std::uint8_t kPbes2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0d};
constexpr std::uint8_t kPbkdf2[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x05, 0x0c};
constexpr std::uint8_t kHmacWithSha1[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x07};
constexpr std::uint8_t kHmacWithSha256[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x09};

// RSAPrivateKey, version 0 (two primes), and nothing after it. A version-1
// key (more primes) is left to OpenSSL, whose result Load refuses.
RsaKeyPtr RsaPrivateKey(Der der) {
  Der seq(nullptr, 0);
  if (!der.Element(kSequence, seq) || !der.Empty() || !seq.Zero()) return nullptr;
  auto key = std::make_unique<RsaKey>();
  for (BnPtr* n : {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dmp1, &key->dmq1, &key->iqmp})
    if (!seq.Integer(*n)) return nullptr;
  if (!seq.Empty()) return nullptr;
  return key;
}

// The traditional DSAPrivateKey: version 0, p, q, g, y, x.
DsaKeyPtr DsaPrivateKey(Der der) {
  Der seq(nullptr, 0);
  if (!der.Element(kSequence, seq) || !der.Empty() || !seq.Zero()) return nullptr;
  auto key = std::make_unique<DsaKey>();
  for (BnPtr* n : {&key->p, &key->q, &key->g, &key->pub_key, &key->priv_key})
    if (!seq.Integer(*n)) return nullptr;
  if (!seq.Empty()) return nullptr;
  return key;
}

// A PKCS#8 DSA key stores only x; y = g^x mod p is computed as OpenSSL
// computes it on import, after the tests of the numbers that Load asks of
// every DSA key, so the key is consistent by construction.
PemDirect DsaFromPkcs8(Der params, Der privateKey, DsaKeyPtr& dsa) {
  auto key = std::make_unique<DsaKey>();
  Der pqg(nullptr, 0);
  if (!params.Element(kSequence, pqg) || !params.Empty()) return PemDirect::kDeclined;
  for (BnPtr* n : {&key->p, &key->q, &key->g})
    if (!pqg.Integer(*n)) return PemDirect::kDeclined;
  if (!pqg.Empty()) return PemDirect::kDeclined;
  if (!privateKey.Integer(key->priv_key) || !privateKey.Empty()) return PemDirect::kDeclined;
  if (!DerivePublicValue(*key)) return PemDirect::kRefused;
  dsa = std::move(key);
  return PemDirect::kDsa;
}

// What a two-prime RSA key or a traditional DSA key read in full comes to.
template <typename Key>
PemDirect Checked(std::unique_ptr<Key> key, std::unique_ptr<Key>& out, PemDirect kind) {
  if (!key) return PemDirect::kDeclined;
  if (!Consistent(*key)) return PemDirect::kRefused;
  out = std::move(key);
  return kind;
}

PemDirect Pkcs8(Der der, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Der info(nullptr, 0), algorithm(nullptr, 0), oid(nullptr, 0), octets(nullptr, 0);
  if (!der.Element(kSequence, info) || !der.Empty() || !info.Zero()) return PemDirect::kDeclined;
  if (!info.Element(kSequence, algorithm) || !algorithm.Element(kOid, oid)) return PemDirect::kDeclined;
  // Attributes or a public key after the private key: left to OpenSSL.
  if (!info.Element(kOctetString, octets) || !info.Empty()) return PemDirect::kDeclined;
  if (oid.Equals(kRsaEncryption, sizeof kRsaEncryption)) {
    Der null(nullptr, 0);
    if (!algorithm.Element(kNull, null) || !null.Empty() || !algorithm.Empty()) return PemDirect::kDeclined;
    return Checked(RsaPrivateKey(octets), rsa, PemDirect::kRsa);
  }
  if (oid.Equals(kDsaAlgorithm, sizeof kDsaAlgorithm)) return DsaFromPkcs8(algorithm, octets, dsa);
  return PemDirect::kDeclined;
}

// ---- Decryption -------------------------------------------------------

// CBC decryption with the padding checked, as both of OpenSSL's readers do;
// a wrong pass phrase mostly ends here.
bool Decrypt(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv, const std::uint8_t* in,
             std::size_t inLength, SecureBytes& out) {
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || !EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key, iv)) return false;
  out.resize(inLength + EVP_MAX_BLOCK_LENGTH);
  int done = 0, last = 0;
  if (!EVP_DecryptUpdate(ctx.get(), out.data(), &done, in, static_cast<int>(inLength)) ||
      !EVP_DecryptFinal_ex(ctx.get(), out.data() + done, &last))
    return false;
  out.resize(static_cast<std::size_t>(done + last));
  return !out.empty();
}

// The traditional scheme: the key is EVP_BytesToKey over MD5 with the first
// eight bytes of the IV as salt and a single round.
bool DecryptTraditional(const DekInfo& dek, const char* password, std::size_t passwordLength,
                        const SecureBytes& encrypted, SecureBytes& plain) {
  SecureArray<EVP_MAX_KEY_LENGTH> key;
  const MdPtr md5(EVP_MD_fetch(LibraryContext(), "MD5", nullptr));
  if (!md5 || EVP_CIPHER_get_key_length(dek.cipher.get()) > static_cast<int>(key.size())) return false;
  if (!EVP_BytesToKey(dek.cipher.get(), md5.get(), dek.iv.data, reinterpret_cast<const unsigned char*>(password),
                      static_cast<int>(passwordLength), 1, key.data, nullptr))
    return false;
  return Decrypt(dek.cipher.get(), key.data, dek.iv.data, encrypted.data(), encrypted.size(), plain);
}

struct Pbes2Cipher {
  std::uint8_t oid[9];
  std::size_t oidLength;
  const char* name;
};
// aes-128/192/256-cbc (2.16.840.1.101.3.4.1.2, .22, .42), des-ede3-cbc
// (1.2.840.113549.3.7).
constexpr Pbes2Cipher kPbes2Ciphers[] = {
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02}, 9, "AES-128-CBC"},
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16}, 9, "AES-192-CBC"},
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2a}, 9, "AES-256-CBC"},
    {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x03, 0x07}, 8, "DES-EDE3-CBC"},
};

// PBKDF2 as OpenSSL's PKCS#8 reader runs it: in the library context the key
// was read in, with its lower-bound checks off.
bool Pbkdf2(const char* password, std::size_t passwordLength, const Der& salt, int iterations, const char* digest,
            std::uint8_t* key, std::size_t keyLength) {
  KdfPtr kdf(EVP_KDF_fetch(LibraryContext(), OSSL_KDF_NAME_PBKDF2, nullptr));
  KdfCtxPtr ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  if (!ctx) return false;
  int pkcs5 = 1;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password), passwordLength),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.Data()), salt.Size()),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
      OSSL_PARAM_construct_end(),
  };
  return EVP_KDF_derive(ctx.get(), key, keyLength, params) == 1;
}

// EncryptedPrivateKeyInfo with PBES2: PBKDF2 with a salt, an iteration
// count, an optional key length (which must then be the cipher's) and
// hmacWithSHA1 (the default) or hmacWithSHA256; then one of the CBC ciphers
// above with its IV. Any other scheme or parameter is left to OpenSSL. An
// iteration count above kMaxPbkdf2Iterations is refused (*refused set)
// before anything is derived.
bool DecryptPkcs8(Der der, const char* password, std::size_t passwordLength, SecureBytes& plain, bool* refused) {
  Der info(nullptr, 0), algorithm(nullptr, 0), encrypted(nullptr, 0), oid(nullptr, 0), params(nullptr, 0);
  if (!der.Element(kSequence, info) || !der.Empty()) return false;
  if (!info.Element(kSequence, algorithm) || !info.Element(kOctetString, encrypted) || !info.Empty()) return false;
  if (!algorithm.Element(kOid, oid) || !oid.Equals(kPbes2, sizeof kPbes2)) return false;
  if (!algorithm.Element(kSequence, params) || !algorithm.Empty()) return false;

  Der kdf(nullptr, 0), scheme(nullptr, 0), kdfParams(nullptr, 0), salt(nullptr, 0);
  if (!params.Element(kSequence, kdf) || !params.Element(kSequence, scheme) || !params.Empty()) return false;
  if (!kdf.Element(kOid, oid) || !oid.Equals(kPbkdf2, sizeof kPbkdf2)) return false;
  if (!kdf.Element(kSequence, kdfParams) || !kdf.Empty()) return false;
  int keyLength = -1;
  BnPtr count;
  if (!kdfParams.Element(kOctetString, salt) || salt.Empty() || !kdfParams.Integer(count)) return false;
  if (BN_num_bits(count.get()) > 63 || BN_get_word(count.get()) > kMaxPbkdf2Iterations) {
    *refused = true;
    return false;
  }
  const int iterations = static_cast<int>(BN_get_word(count.get()));
  if (iterations < 1) return false;
  if (kdfParams.Peek(0x02) && !kdfParams.SmallInteger(keyLength)) return false;
  const char* digest = "SHA1";
  if (!kdfParams.Empty()) {
    // OpenSSL looks only at the PRF's OID; NULL or no parameters are the
    // forms writers use.
    Der prf(nullptr, 0), null(nullptr, 0);
    if (!kdfParams.Element(kSequence, prf) || !kdfParams.Empty() || !prf.Element(kOid, oid)) return false;
    if (oid.Equals(kHmacWithSha256, sizeof kHmacWithSha256))
      digest = "SHA256";
    else if (!oid.Equals(kHmacWithSha1, sizeof kHmacWithSha1))
      return false;
    if (!prf.Empty() && (!prf.Element(kNull, null) || !null.Empty() || !prf.Empty())) return false;
  }

  Der iv(nullptr, 0);
  const char* cipherName = nullptr;
  if (!scheme.Element(kOid, oid)) return false;
  for (const Pbes2Cipher& known : kPbes2Ciphers)
    if (oid.Equals(known.oid, known.oidLength)) cipherName = known.name;
  if (cipherName == nullptr || !scheme.Element(kOctetString, iv) || !scheme.Empty()) return false;

  CipherPtr cipher = FetchCipher(cipherName);
  if (!cipher) return false;
  const int cipherKeyLength = EVP_CIPHER_get_key_length(cipher.get());
  SecureArray<EVP_MAX_KEY_LENGTH> key;
  SecureArray<kMaxIvLength> ivBytes;
  if (cipherKeyLength <= 0 || cipherKeyLength > static_cast<int>(key.size())) return false;
  if (keyLength >= 0 && keyLength != cipherKeyLength) return false;
  if (iv.Size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher.get())) || iv.Size() > ivBytes.size())
    return false;
  std::memcpy(ivBytes.data, iv.Data(), iv.Size());
  if (!Pbkdf2(password, passwordLength, salt, iterations, digest, key.data, static_cast<std::size_t>(cipherKeyLength)))
    return false;
  return Decrypt(cipher.get(), key.data, ivBytes.data, encrypted.Data(), encrypted.Size(), plain);
}

}  // namespace

PemDirect DecodePemDirect(const std::uint8_t* data, std::size_t length, const char* password, RsaKeyPtr& rsa,
                          DsaKeyPtr& dsa) {
  Lines lines(data, length);
  std::string_view line;
  if (!lines.Next(line)) return PemDirect::kDeclined;
  const Armour armour = ArmourOf(line);
  if (armour == Armour::kNone) return PemDirect::kDeclined;

  bool encrypted = armour == Armour::kEncryptedPkcs8;
  DekInfo dek;
  if ((armour == Armour::kRsa || armour == Armour::kDsa) && !ReadTraditionalHeaders(lines, &encrypted, dek))
    return PemDirect::kDeclined;
  const std::size_t passwordLength = std::strlen(password);
  if (encrypted && (passwordLength == 0 || passwordLength >= kPemPassphraseLimit)) return PemDirect::kDeclined;

  SecureBytes der;
  der.reserve(length);
  if (!ReadBody(lines, armour, der)) return PemDirect::kDeclined;

  SecureBytes plain;
  const ErrorMark mark;
  if (encrypted) {
    bool refused = false;
    const bool decrypted = armour == Armour::kEncryptedPkcs8
                               ? DecryptPkcs8(Der(der.data(), der.size()), password, passwordLength, plain, &refused)
                               : DecryptTraditional(dek, password, passwordLength, der, plain);
    if (refused) return PemDirect::kRefused;
    if (!decrypted) return PemDirect::kDeclined;
  }
  const SecureBytes& bytes = encrypted ? plain : der;

  // Each path hands over a key only when it passed the check of its numbers,
  // which tests the sizes before any arithmetic.
  const Der body(bytes.data(), bytes.size());
  switch (armour) {
    case Armour::kRsa:
      return Checked(RsaPrivateKey(body), rsa, PemDirect::kRsa);
    case Armour::kDsa:
      return Checked(DsaPrivateKey(body), dsa, PemDirect::kDsa);
    default:
      return Pkcs8(body, rsa, dsa);
  }
}

}  // namespace Farrowin::Security::Cryptography
