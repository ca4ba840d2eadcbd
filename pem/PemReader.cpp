#include "pem/PemReader.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <optional>

#include "core/KeyFile.h"
#include "core/OpenSsl.h"
#include "pem/PemDirect.h"

namespace Farrowin::Security::Cryptography {
namespace {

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

}  // namespace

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
  if (!source) {
    result.noSource = true;
    return result;
  }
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

}  // namespace Farrowin::Security::Cryptography
