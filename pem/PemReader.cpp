#include "pem/PemReader.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "core/KeyCheck.h"
#include "core/OpenSsl.h"
#include "pem/PemBounds.h"
#include "pem/PemDirect.h"

namespace Farrowin::Security::Cryptography {
namespace {

// OpenSSL decrypts a traditional PEM key with the cipher that DEK-Info names,
// fetched from the thread's default context, not from the one the reader is
// given; so while the reader runs, the library's context is that default.
// The host's own default comes back when this goes, and is never changed.
class LibraryContextAsDefault {
 public:
  LibraryContextAsDefault() : m_Previous(OSSL_LIB_CTX_set0_default(LibraryContext())) {}
  ~LibraryContextAsDefault() { OSSL_LIB_CTX_set0_default(m_Previous); }
  LibraryContextAsDefault(const LibraryContextAsDefault&) = delete;
  LibraryContextAsDefault& operator=(const LibraryContextAsDefault&) = delete;

 private:
  OSSL_LIB_CTX* m_Previous;
};

// A key from OpenSSL's PEM reader, which takes every PEM private-key form it
// knows, in our library context. The pass phrase is always given, so OpenSSL
// never prompts for one. Null, with *noSource set, when no memory source
// could be made.
PkeyPtr ReadWithOpenSsl(KeyFileBytes bytes, const char* password, bool* noSource) {
  BioPtr source(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!source) {
    *noSource = true;
    return nullptr;
  }
  const LibraryContextAsDefault scope;
  return PkeyPtr(PEM_read_bio_PrivateKey_ex(source.get(), nullptr, nullptr, const_cast<char*>(password),
                                            LibraryContext(), nullptr));
}

// OpenSSL's PEM reader takes a key only from after a line that begins with
// "-----BEGIN "; bytes that hold that text nowhere cannot give one, and its
// decoder set-up alone costs more than reading most key files.
bool MayHoldPem(KeyFileBytes bytes) {
  static constexpr char kBegin[] = "-----BEGIN ";
  // An empty file has no storage at all: data may be null.
  if (bytes.size() < sizeof kBegin - 1) return false;
  return memmem(bytes.data(), bytes.size(), kBegin, sizeof kBegin - 1) != nullptr;
}

}  // namespace

PemResult ReadPemWithOpenSsl(KeyFileBytes bytes, const char* password) {
  PemResult result;
  if (!MayHoldPem(bytes) || bytes.size() > kMaxKeyFileSize || !WithinPemBounds(bytes, password)) return result;
  // Keys under old ciphers need the legacy provider, which is loaded only
  // when something first needs it: a key that did not read without it is
  // read once more with it, and is looked at again first, since a key the
  // first look could not decrypt may decrypt now. Whether it was there is
  // asked before the first attempt, as another thread may load it meanwhile.
  const bool hadLegacy = LegacyProviderLoaded();
  PkeyPtr pkey = ReadWithOpenSsl(bytes, password, &result.noSource);
  if (!pkey && !result.noSource && !hadLegacy && LoadLegacyProvider()) {
    if (!WithinPemBounds(bytes, password)) return result;
    pkey = ReadWithOpenSsl(bytes, password, &result.noSource);
  }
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
  // Keys OpenSSL read from forms whose numbers could not be seen before (a
  // traditional encrypted key) meet the bounds here: the check tests the
  // sizes before any arithmetic.
  if (result.rsa && !Consistent(*result.rsa)) result.rsa.reset();
  if (result.dsa && !Consistent(*result.dsa)) result.dsa.reset();
  return result;
}

PemResult ReadPem(KeyFileBytes bytes, const char* password) {
  PemResult result;
  // A refused key is one OpenSSL would read with the same numbers, or one
  // beyond the bounds: either way it gives no key.
  if (DecodePemDirect(bytes.data(), bytes.size(), password, result.rsa, result.dsa) != PemDirect::kDeclined)
    return result;
  return ReadPemWithOpenSsl(bytes, password);
}

}  // namespace Farrowin::Security::Cryptography
