#include "readers/Ciphers.h"

#include <atomic>
#include <cstring>

#include "core/OpenSsl.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

// DES-CBC, Blowfish, CAST and RC4 live in OpenSSL 3's legacy provider, which
// a host's default context does not load. Fetching every row from our own
// context keeps them available without touching what the host's context
// offers; the legacy provider is loaded only when such a row is first used.
// Threads that fetch at the same time keep one result between them. A fetch
// that fails is not kept, so the next call tries again.
const EVP_CIPHER* FetchOnce(std::atomic<EVP_CIPHER*>& kept, const char* name) {
  if (EVP_CIPHER* cipher = kept.load(std::memory_order_acquire)) return cipher;
  EVP_CIPHER* fetched = FetchCipher(name).release();
  if (fetched == nullptr) return nullptr;
  EVP_CIPHER* expected = nullptr;
  if (!kept.compare_exchange_strong(expected, fetched, std::memory_order_acq_rel)) {
    EVP_CIPHER_free(fetched);
    return expected;
  }
  return fetched;
}

// One kept cipher per OpenSSL name. Never freed: like the library context
// it comes from, it must outlive every cipher context of the process.
template <const char* Name>
const EVP_CIPHER* Fetched() {
  static std::atomic<EVP_CIPHER*> kept{nullptr};
  return FetchOnce(kept, Name);
}

constexpr char kNull[] = "NULL";
constexpr char kDesCbc[] = "DES-CBC";
constexpr char kDesEde3Cbc[] = "DES-EDE3-CBC";
constexpr char kBfCbc[] = "BF-CBC";
constexpr char kCast5Cbc[] = "CAST5-CBC";
constexpr char kRc4[] = "RC4";
constexpr char kAes128Cbc[] = "AES-128-CBC";
constexpr char kAes192Cbc[] = "AES-192-CBC";
constexpr char kAes256Cbc[] = "AES-256-CBC";

constexpr std::int32_t kDesNumber = 2;
constexpr std::uint32_t kDesKeyLength = 8;
constexpr std::uint32_t kMd5Length = 16;

// The null cipher copies its input: its row needs neither a key digest nor a
// cipher from OpenSSL, so a file in the clear fetches nothing.
bool IsNone(const Cipher* cipher) { return cipher->number == 0; }

}  // namespace

const Cipher ciphers[kCipherRows] = {
    {"none", 0, 8, 0, Fetched<kNull>},
    {"des", kDesNumber, 8, kDesKeyLength, Fetched<kDesCbc>},
    {"3des-cbc", kCipherNoNumber, 8, 24, Fetched<kDesEde3Cbc>},
    {"blowfish-cbc", kCipherNoNumber, 8, 16, Fetched<kBfCbc>},
    {"cast128-cbc", kCipherNoNumber, 8, 16, Fetched<kCast5Cbc>},
    {"arcfour", kCipherNoNumber, 8, 16, Fetched<kRc4>},
    {"aes128-cbc", kCipherNoNumber, 16, 16, Fetched<kAes128Cbc>},
    {"aes192-cbc", kCipherNoNumber, 16, 24, Fetched<kAes192Cbc>},
    {"aes256-cbc", kCipherNoNumber, 16, 32, Fetched<kAes256Cbc>},
    // The name OpenSSH used for AES-256-CBC before "aes256-cbc" was assigned.
    {"rijndael-cbc@lysator.liu.se", kCipherNoNumber, 16, 32, Fetched<kAes256Cbc>},
    {nullptr, kCipherEndOfTable, 0, 0, nullptr},
};

CipherContext::~CipherContext() { cipher_cleanup(this); }

const Cipher* cipher_by_number(std::int32_t id) {
  for (const Cipher* c = ciphers; c->cipher_name != nullptr; ++c) {
    if (c->number == id) return c;
  }
  return nullptr;
}

bool cipher_set_key_string(CipherContext* cc, const Cipher* cipher, const char* passphrase, std::int32_t encrypt) {
  if (cipher != nullptr && IsNone(cipher)) return cipher_init(cc, cipher, nullptr, 0, nullptr, 0, encrypt);
  // MD5 comes from our own context too, so a host that restricted its default
  // context (to FIPS algorithms, say) can still read these files.
  static std::atomic<EVP_MD*> md5{nullptr};
  EVP_MD* md = md5.load(std::memory_order_acquire);
  if (md == nullptr) {
    md = EVP_MD_fetch(LibraryContext(), "MD5", nullptr);
    if (md == nullptr) return false;
    EVP_MD* expected = nullptr;
    if (!md5.compare_exchange_strong(expected, md, std::memory_order_acq_rel)) {
      EVP_MD_free(md);
      md = expected;
    }
  }
  if (passphrase == nullptr) passphrase = "";
  Platform::SecureArray<EVP_MAX_MD_SIZE> digest;
  unsigned int length = 0;
  if (!EVP_Digest(passphrase, std::strlen(passphrase), digest.data, &length, md, nullptr) || length != kMd5Length)
    return false;
  return cipher_init(cc, cipher, digest.data, kMd5Length, nullptr, 0, encrypt);
}

bool cipher_init(CipherContext* cc, const Cipher* cipher, const std::uint8_t* key, std::uint32_t keylen,
                 const std::uint8_t* iv, std::uint32_t ivlen, std::int32_t encrypt) {
  cc->active_cipher = nullptr;
  if (cipher == nullptr || cipher->get_evp == nullptr) return false;
  if (cipher->number == kDesNumber && keylen > kDesKeyLength) keylen = kDesKeyLength;
  if (keylen < cipher->key_length) return false;
  if (iv != nullptr && ivlen < cipher->block_length) return false;
  if (IsNone(cipher)) {
    cipher_cleanup(cc);
    cc->active_cipher = cipher;
    return true;
  }

  const EVP_CIPHER* evp = cipher->get_evp();
  if (evp == nullptr) return false;
  if (cc->evp_ctx == nullptr) {
    cc->evp_ctx = EVP_CIPHER_CTX_new();
    if (cc->evp_ctx == nullptr) return false;
  } else {
    EVP_CIPHER_CTX_reset(cc->evp_ctx);
  }
  // The key goes in separately, after the key length has been set to the
  // one given; without an IV OpenSSL starts from a zero IV.
  if (!EVP_CipherInit_ex(cc->evp_ctx, evp, nullptr, nullptr, iv, encrypt == 1 ? 1 : 0)) {
    cipher_cleanup(cc);
    return false;
  }
  const int evpKeyLength = EVP_CIPHER_CTX_get_key_length(cc->evp_ctx);
  if (evpKeyLength > 0 && static_cast<std::uint32_t>(evpKeyLength) != keylen) {
    // A cipher of fixed key length refuses; it then takes its own length
    // from key, which keylen covers.
    EVP_CIPHER_CTX_set_key_length(cc->evp_ctx, static_cast<int>(keylen));
  }
  if (!EVP_CipherInit_ex(cc->evp_ctx, nullptr, nullptr, key, nullptr, -1)) {
    cipher_cleanup(cc);
    return false;
  }
  cc->active_cipher = cipher;
  return true;
}

bool cipher_crypt(CipherContext* cc, std::uint8_t* dest, const std::uint8_t* src, std::uint32_t len) {
  if (cc->active_cipher == nullptr) return false;
  if (len % cc->active_cipher->block_length != 0) return false;
  if (len == 0) return true;
  if (IsNone(cc->active_cipher)) {
    if (dest != src) std::memmove(dest, src, len);
    return true;
  }
  if (cc->evp_ctx == nullptr) return false;
  // With provider ciphers EVP_Cipher returns the bytes written, or -1.
  return EVP_Cipher(cc->evp_ctx, dest, src, len) > 0;
}

void cipher_cleanup(CipherContext* cc) {
  // Freeing the context wipes the key schedule OpenSSL kept in it.
  EVP_CIPHER_CTX_free(cc->evp_ctx);
  cc->evp_ctx = nullptr;
  cc->active_cipher = nullptr;
}

}  // namespace Farrowin::Security::Cryptography
