#include "pem/PemReader.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <optional>

#include "core/KeyCheck.h"
#include "core/KeyFile.h"
#include "core/OpenSsl.h"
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

// OpenSSL's PEM reader takes a key only from after a line that begins with
// "-----BEGIN "; bytes that hold that text nowhere cannot give one, and its
// decoder set-up alone costs more than reading most key files.
bool MayHoldPem(const std::uint8_t* data, std::size_t length) {
  static constexpr char kBegin[] = "-----BEGIN ";
  // An empty file has no storage at all: data may be null.
  if (length < sizeof kBegin - 1) return false;
  return memmem(data, length, kBegin, sizeof kBegin - 1) != nullptr;
}

}  // namespace

PemResult ReadPem(const char* name, const char* password) {
  PemResult result;
  bool opened = false;
  std::optional<Platform::SecureBytes> file = ReadSmallFile(name, &opened);
  BioPtr source;
  // Bytes in memory are decoded directly when they can be, and skipped when
  // they hold no BEGIN line; true when nothing is left for OpenSSL to read.
  auto fromMemory = [&](const std::uint8_t* data, std::size_t length) {
    // A refused key is one OpenSSL would read with the same numbers.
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
  if (!source) {
    result.noSource = true;
    return result;
  }
  return ReadPemWithOpenSsl(source.get(), password);
}

PemResult ReadPemWithOpenSsl(BIO* source, const char* password) {
  PemResult result;
  PkeyPtr pkey;
  {
    // Every PEM private-key form OpenSSL knows, in our library context (so
    // files under the legacy ciphers stay readable). The pass phrase is
    // always given, so OpenSSL never prompts for one.
    const LibraryContextAsDefault scope;
    pkey.reset(PEM_read_bio_PrivateKey_ex(source, nullptr, nullptr, const_cast<char*>(password), LibraryContext(),
                                          nullptr));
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
  if (result.rsa && !Consistent(*result.rsa)) result.rsa.reset();
  if (result.dsa && !Consistent(*result.dsa)) result.dsa.reset();
  return result;
}

}  // namespace Farrowin::Security::Cryptography
