// cryptoAES: AES (FIPS-197) for 128-, 192- and 256-bit keys in the 32-bit
// table form, with CBC decryption (NIST SP 800-38A). The PuTTY reader uses it
// with a 256-bit key, the VanDyke reader with a 128-bit one.
#pragma once

#include <cstdint>

namespace Farrowin::Security::Cryptography {

class cryptoAES {
 public:
  struct rijndael_ctx {
    std::int32_t decrypting;  // 0: built for encryption, 1: for decryption
    std::int32_t rounds;      // Nr: 10, 12 or 14
    std::uint32_t encKeys[60];
    std::uint32_t decKeys[60];
  };

  cryptoAES();
  ~cryptoAES();

  // Builds both schedules from the first keyLength bytes of key.
  void SessionKey(const std::uint8_t* key);
  // Sets the 16-byte CBC chaining value.
  void SessionIV(const std::uint8_t* iv);
  // CBC-decrypts len bytes; dst may equal src. Does nothing unless len is a
  // positive multiple of 16.
  void Decrypt(std::uint8_t* dst, const std::uint8_t* src, std::int32_t len);

  static int rijndaelKeySetupEnc(std::uint32_t rk[], const std::uint8_t cipherKey[], int keyBits);
  static int rijndaelKeySetupDec(std::uint32_t rk[], const std::uint8_t cipherKey[], int keyBits, int have_encrypt);
  static void rijndaelDecrypt(const std::uint32_t rk[], int Nr, const std::uint8_t ct[16], std::uint8_t pt[16]);
  static void rijndaelEncrypt(const std::uint32_t rk[], int Nr, const std::uint8_t pt[16], std::uint8_t ct[16]);
  static void rijndael_set_key(rijndael_ctx* ctx, const std::uint8_t* key, int bits, int encrypt);
  static void rijndael_decrypt(const rijndael_ctx* ctx, const std::uint8_t* src, std::uint8_t* dst);
  static void rijndael_encrypt(const rijndael_ctx* ctx, const std::uint8_t* src, std::uint8_t* dst);

  // Key length in bytes: 32 after construction; set 16 or 24 before SessionKey.
  std::int32_t keyLength;
  std::int32_t blockLength;
  std::uint8_t currentIV[16];
  rijndael_ctx encCtx;
  rijndael_ctx decCtx;
};

}  // namespace Farrowin::Security::Cryptography
