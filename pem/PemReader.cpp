#include "pem/PemReader.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>

#include "core/KeySize.h"
#include "core/OpenSsl.h"
#include "pem/PemBounds.h"
#include "pem/PemDirect.h"

namespace Farrowin::Security::Cryptography {
namespace {

// A key from OpenSSL's PEM reader, which takes every PEM private-key form it
// knows, in our library context. The pass phrase is always given, so OpenSSL
// never prompts for one. Null, with *noSource set, when no memory source
// could be made.
PkeyPtr ReadPemWithOpenSsl(KeyFileBytes bytes, const char* password, bool* noSource) {
  BioPtr source(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (!source) {
    *noSource = true;
    return nullptr;
  }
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

PemResult ReadPem(KeyFileBytes bytes, const char* password) {
  PemResult result;
  switch (DecodePemDirect(bytes.data(), bytes.size(), password, result.rsa, result.dsa)) {
    case PemDirect::kDeclined:
      break;
    default:
      return result;
  }
  if (!MayHoldPem(bytes) || bytes.size() > kMaxKeyFileSize || !WithinPemBounds(bytes, password)) return result;
  // PKCS#8 keys under old ciphers need the legacy provider, which is loaded
  // only when something first needs it: a key that did not read without it
  // is read once more with it, and is looked at again first, since a key the
  // first look could not decrypt may decrypt now. Whether it was there is
  // asked before the first attempt, as another thread may load it meanwhile.
  const bool hadLegacy = LegacyProviderLoaded();
  PkeyPtr pkey = ReadPemWithOpenSsl(bytes, password, &result.noSource);
  if (!pkey && !result.noSource && !hadLegacy && LoadLegacyProvider()) {
    if (!WithinPemBounds(bytes, password)) return result;
    pkey = ReadPemWithOpenSsl(bytes, password, &result.noSource);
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
  // traditional encrypted key) meet the bounds here.
  if ((result.rsa && !WithinSizeBounds(*result.rsa)) || (result.dsa && !WithinSizeBounds(*result.dsa))) {
    result.rsa.reset();
    result.dsa.reset();
  }
  return result;
}

}  // namespace Farrowin::Security::Cryptography
