// The SSH-1 cipher table: selects a cipher by the number an SSH-1 key file
// stores and drives it through an OpenSSL cipher context.
//
// One use of a context: cipher_set_key_string (or cipher_init), then
// cipher_crypt any number of times, then cipher_cleanup. The set-up and
// crypt functions return true on success; a context whose set-up returned
// false must not be used to decrypt.
#pragma once

#include <openssl/evp.h>

#include <cstdint>

namespace Farrowin::Security::Cryptography {

// number of a row that no SSH-1 cipher number selects, and of the end row.
inline constexpr std::int32_t kCipherNoNumber = -3;
inline constexpr std::int32_t kCipherEndOfTable = -2;

struct Cipher {
  const char* cipher_name;  // null in the end row
  std::int32_t number;
  std::uint32_t block_length;  // cipher_crypt takes only multiples of it
  std::uint32_t key_length;    // least key length cipher_init accepts
  // The cipher, fetched from LibraryContext() on first use and kept; null
  // when OpenSSL cannot provide it.
  const EVP_CIPHER* (*get_evp)();
};

inline constexpr int kCipherRows = 11;
extern const Cipher ciphers[kCipherRows];

// A cipher in use. Cleans itself up when it goes, so no path leaves the
// OpenSSL context (and the key schedule in it) behind.
struct CipherContext {
  EVP_CIPHER_CTX* evp_ctx = nullptr;
  const Cipher* active_cipher = nullptr;  // set once the context is set up

  CipherContext() = default;
  CipherContext(const CipherContext&) = delete;
  CipherContext& operator=(const CipherContext&) = delete;
  ~CipherContext();
};

// The first row (searched from row 0, the end row never matching) whose
// number is id; null when none has it.
const Cipher* cipher_by_number(std::int32_t id);

// Sets cc up for cipher with the MD5 digest of passphrase (its bytes before
// the NUL) as the key and a zero IV; encrypt 1 encrypts, any other value
// decrypts. False when the context could not be set up.
[[nodiscard]] bool cipher_set_key_string(CipherContext* cc, const Cipher* cipher, const char* passphrase,
                                         std::int32_t encrypt);

// Sets cc up for cipher with keylen bytes of key and, when iv is not null, an
// IV of ivlen bytes (else a zero IV). A DES key is cut to 8 bytes. False, with
// cc not set up, when keylen is below the row's key_length, ivlen below its
// block_length, or OpenSSL refuses.
[[nodiscard]] bool cipher_init(CipherContext* cc, const Cipher* cipher, const std::uint8_t* key, std::uint32_t keylen,
                               const std::uint8_t* iv, std::uint32_t ivlen, std::int32_t encrypt);

// Transforms len bytes of src into dest (which may be src). False, with dest
// untouched, when cc is not set up or len is not a multiple of the row's
// block_length; false too when OpenSSL fails, dest then being undefined.
[[nodiscard]] bool cipher_crypt(CipherContext* cc, std::uint8_t* dest, const std::uint8_t* src, std::uint32_t len);

// Releases what OpenSSL holds for cc and leaves it not set up. Safe to repeat.
void cipher_cleanup(CipherContext* cc);

}  // namespace Farrowin::Security::Cryptography
