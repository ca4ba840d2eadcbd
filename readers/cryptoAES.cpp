#include "readers/cryptoAES.h"

#include <openssl/crypto.h>

namespace Farrowin::Security::Cryptography {

// Not written yet.
cryptoAES::cryptoAES() : keyLength(32), blockLength(16), currentIV{}, encCtx{}, decCtx{} {}
// The schedules are key material.
cryptoAES::~cryptoAES() { OPENSSL_cleanse(this, sizeof *this); }
void cryptoAES::SessionKey(const std::uint8_t*) {}
void cryptoAES::SessionIV(const std::uint8_t*) {}
void cryptoAES::Decrypt(std::uint8_t*, const std::uint8_t*, std::int32_t) {}
int cryptoAES::rijndaelKeySetupEnc(std::uint32_t[], const std::uint8_t[], int) { return 0; }
int cryptoAES::rijndaelKeySetupDec(std::uint32_t[], const std::uint8_t[], int, int) { return 0; }
void cryptoAES::rijndaelDecrypt(const std::uint32_t[], int, const std::uint8_t[16], std::uint8_t[16]) {}
void cryptoAES::rijndaelEncrypt(const std::uint32_t[], int, const std::uint8_t[16], std::uint8_t[16]) {}
void cryptoAES::rijndael_set_key(rijndael_ctx*, const std::uint8_t*, int, int) {}
void cryptoAES::rijndael_decrypt(const rijndael_ctx*, const std::uint8_t*, std::uint8_t*) {}
void cryptoAES::rijndael_encrypt(const rijndael_ctx*, const std::uint8_t*, std::uint8_t*) {}

}  // namespace Farrowin::Security::Cryptography
