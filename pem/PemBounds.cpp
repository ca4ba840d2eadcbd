#include "pem/PemBounds.h"

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ErrorMark.h"
#include "core/Limits.h"
#include "core/OpenSsl.h"
#include "core/Owned.h"

namespace Farrowin::Security::Cryptography {
namespace {

using P8InfoPtr = Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using SigPtr = Owned<X509_SIG, X509_SIG_free>;
using Pbe2Ptr = Owned<PBE2PARAM, PBE2PARAM_free>;
using ScryptPtr = Owned<SCRYPT_PARAMS, SCRYPT_PARAMS_free>;

static_assert(kPemPassphraseBuffer == PEM_BUFSIZE, "the pass-phrase buffer of OpenSSL's PEM readers");

// One PEM block as PEM_read_bio gives it; the body may be a key in the
// clear, so it is wiped when it goes.
struct Block {
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  ~Block() {
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_clear_free(data, static_cast<std::size_t>(length));
  }
};

// Bits of the magnitude of an INTEGER's content bytes.
std::size_t IntegerBits(const unsigned char* content, long length) {
  long i = 0;
  while (i < length && content[i] == 0) ++i;
  if (i == length) return 0;
  std::size_t bits = static_cast<std::size_t>(length - i) * 8;
  for (unsigned char top = content[i]; !(top & 0x80); top = static_cast<unsigned char>(top << 1)) --bits;
  return bits;
}

// Whether pass(content, size) holds for every INTEGER in the DER (or BER)
// bytes. Constructed elements are entered rather than skipped, so the walk
// is one pass with no recursion whatever the nesting; a malformed element
// ends it, as it ends OpenSSL's own parsing.
template <typename Pass>
bool EveryInteger(const unsigned char* der, long length, Pass pass) {
  const ErrorMark mark;
  const unsigned char* p = der;
  const unsigned char* const end = der + length;
  while (p < end) {
    const unsigned char* content = p;
    long size = 0;
    int tag = 0, cls = 0;
    const int kind = ASN1_get_object(&content, &size, &tag, &cls, end - p);
    if (kind & 0x80) return true;
    if (kind & V_ASN1_CONSTRUCTED) {
      p = content;
      continue;
    }
    if (cls == V_ASN1_UNIVERSAL && tag == V_ASN1_INTEGER && !pass(content, size)) return false;
    p = content + size;
  }
  return true;
}

bool IntegersWithin(const unsigned char* der, long length, std::size_t bits) {
  return EveryInteger(der, length, [bits](const unsigned char* c, long n) { return IntegerBits(c, n) <= bits; });
}

bool UintWithin(const ASN1_INTEGER* value, std::uint64_t bound, std::uint64_t* out) {
  return value != nullptr && ASN1_INTEGER_get_uint64(out, value) == 1 && *out <= bound;
}

// scrypt's three cost parameters together.
bool ScryptWithin(const X509_ALGOR* keyfunc) {
  ScryptPtr params(static_cast<SCRYPT_PARAMS*>(
      ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), keyfunc->parameter)));
  // Parameters OpenSSL cannot read give no key in its reader either.
  if (!params) return true;
  std::uint64_t n = 0, r = 0, p = 0;
  if (!UintWithin(params->costParameter, kMaxScryptWork, &n) || !UintWithin(params->blockSize, kMaxScryptWork, &r) ||
      !UintWithin(params->parallelizationParameter, kMaxScryptWork, &p))
    return false;
  return n * r <= kMaxScryptWork && n * r * p <= kMaxScryptWork;
}

// The cost the encryption of a PKCS#8 key names: every count in its
// parameters (PBKDF2's and PBES1's iterations, PKCS#12's) within the
// iteration bound, and scrypt's work within its own.
bool DerivationWithin(const X509_SIG* sig) {
  const X509_ALGOR* algorithm = nullptr;
  X509_SIG_get0(sig, &algorithm, nullptr);
  unsigned char* der = nullptr;
  const int length = i2d_X509_ALGOR(algorithm, &der);
  if (length <= 0) return true;
  const bool counts = EveryInteger(der, length, [](const unsigned char* c, long n) {
    if (IntegerBits(c, n) > 63) return false;
    std::uint64_t value = 0;
    for (long i = 0; i < n; ++i) value = value << 8 | c[i];
    return value <= kMaxPbkdf2Iterations;
  });
  OPENSSL_free(der);
  if (!counts) return false;
  if (OBJ_obj2nid(algorithm->algorithm) != NID_pbes2) return true;
  Pbe2Ptr pbe2(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter)));
  if (!pbe2 || OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_scrypt) return true;
  return ScryptWithin(pbe2->keyfunc);
}

// A PrivateKeyInfo: its numbers within the bound of its kind. An RSA key's
// numbers are all below its modulus; every other kind's below its prime.
bool Pkcs8Within(const PKCS8_PRIV_KEY_INFO* info) {
  const ASN1_OBJECT* oid = nullptr;
  const unsigned char* key = nullptr;
  int keyLength = 0;
  const X509_ALGOR* algorithm = nullptr;
  if (PKCS8_pkey_get0(&oid, &key, &keyLength, &algorithm, info) != 1) return true;
  const int nid = OBJ_obj2nid(oid);
  const std::size_t bits = nid == NID_rsaEncryption || nid == NID_rsassaPss ? kMaxRsaModulusBits : kMaxDsaPrimeBits;
  if (!IntegersWithin(key, keyLength, bits)) return false;
  const ASN1_TYPE* parameter = algorithm ? algorithm->parameter : nullptr;
  if (parameter == nullptr || parameter->type != V_ASN1_SEQUENCE) return true;
  const ASN1_STRING* params = parameter->value.sequence;
  return IntegersWithin(ASN1_STRING_get0_data(params), ASN1_STRING_length(params), bits);
}

bool Pkcs8DerWithin(const unsigned char* der, long length) {
  P8InfoPtr info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &der, length));
  return !info || Pkcs8Within(info.get());
}

// The key inside, with the pass phrase as each of OpenSSL's PEM readers
// hands it on (some keep one byte for a terminating zero).
bool EncryptedWithin(const unsigned char* der, long length, const char* password) {
  SigPtr sig(d2i_X509_SIG(nullptr, &der, length));
  if (!sig) return true;
  if (!DerivationWithin(sig.get())) return false;
  const std::size_t full = std::strlen(password);
  for (const std::size_t used : {std::min(full, kPemPassphraseBuffer), std::min(full, kPemPassphraseBuffer - 1)}) {
    P8InfoPtr info(PKCS8_decrypt_ex(sig.get(), password, static_cast<int>(used), LibraryContext(), nullptr));
    if (info && !Pkcs8Within(info.get())) return false;
    if (used == full) break;
  }
  return true;
}

bool Encrypted(const char* header) { return header != nullptr && std::strstr(header, "ENCRYPTED") != nullptr; }

bool BlockWithin(const Block& block, const char* password) {
  const std::string_view name(block.name);
  if (name == "ENCRYPTED PRIVATE KEY") return EncryptedWithin(block.data, block.length, password);
  if (name == "PRIVATE KEY" || name == "ANY PRIVATE KEY") return Pkcs8DerWithin(block.data, block.length);
  if (Encrypted(block.header)) return true;
  if (name == "RSA PRIVATE KEY") return IntegersWithin(block.data, block.length, kMaxRsaModulusBits);
  if (name == "DSA PRIVATE KEY") return IntegersWithin(block.data, block.length, kMaxDsaPrimeBits);
  return true;
}

}  // namespace

bool WithinPemBounds(KeyFileBytes bytes, const char* password) {
  const ErrorMark mark;
  BioPtr source(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!source) return false;
  // OpenSSL's reader may pass over blocks it cannot use and take a later
  // one, so every block is looked at.
  for (;;) {
    Block block;
    if (PEM_read_bio(source.get(), &block.name, &block.header, &block.data, &block.length) != 1) return true;
    if (!BlockWithin(block, password)) return false;
  }
}

}  // namespace Farrowin::Security::Cryptography
