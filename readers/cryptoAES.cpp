#include "readers/cryptoAES.h"

#include <openssl/crypto.h>

#include <cstring>
#include <utility>

#include "core/ByteOrder.h"
#include "readers/AesTables.h"

namespace Farrowin::Security::Cryptography {

namespace {

using aes::rcon;
using aes::Td0;
using aes::Td1;
using aes::Td2;
using aes::Td3;
using aes::Td4;
using aes::Te0;
using aes::Te1;
using aes::Te2;
using aes::Te3;
using aes::Te4;

constexpr int kMaxRounds = 14;
constexpr int kScheduleWords = 4 * (kMaxRounds + 1);
static_assert(kScheduleWords == sizeof(cryptoAES::rijndael_ctx::encKeys) / sizeof(std::uint32_t));

// Bytes map to words with the first byte most significant (FIPS-197 3.5):
// LoadBe32 and StoreBe32.
inline std::uint8_t B0(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 24); }
inline std::uint8_t B1(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 16); }
inline std::uint8_t B2(std::uint32_t w) { return static_cast<std::uint8_t>(w >> 8); }
inline std::uint8_t B3(std::uint32_t w) { return static_cast<std::uint8_t>(w); }

// SubWord and RotWord of FIPS-197 5.2.
inline std::uint32_t SubWord(std::uint32_t w) {
  return (Te4[B0(w)] & 0xff000000) ^ (Te4[B1(w)] & 0x00ff0000) ^ (Te4[B2(w)] & 0x0000ff00) ^
         (Te4[B3(w)] & 0x000000ff);
}

inline std::uint32_t RotWord(std::uint32_t w) { return (w << 8) | (w >> 24); }

// The four state words of a block.
struct State {
  std::uint32_t s0, s1, s2, s3;
};

// SubBytes, ShiftRows, MixColumns and AddRoundKey in one step: each output
// column takes row r from input column c + r.
inline State EncRound(const State& s, const std::uint32_t* rk) {
  return {Te0[B0(s.s0)] ^ Te1[B1(s.s1)] ^ Te2[B2(s.s2)] ^ Te3[B3(s.s3)] ^ rk[0],
          Te0[B0(s.s1)] ^ Te1[B1(s.s2)] ^ Te2[B2(s.s3)] ^ Te3[B3(s.s0)] ^ rk[1],
          Te0[B0(s.s2)] ^ Te1[B1(s.s3)] ^ Te2[B2(s.s0)] ^ Te3[B3(s.s1)] ^ rk[2],
          Te0[B0(s.s3)] ^ Te1[B1(s.s0)] ^ Te2[B2(s.s1)] ^ Te3[B3(s.s2)] ^ rk[3]};
}

// The last round has no MixColumns: single S-box bytes.
inline std::uint32_t EncLastColumn(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                   std::uint32_t k) {
  return (Te4[B0(a)] & 0xff000000) ^ (Te4[B1(b)] & 0x00ff0000) ^ (Te4[B2(c)] & 0x0000ff00) ^
         (Te4[B3(d)] & 0x000000ff) ^ k;
}

// The equivalent inverse cipher's round (FIPS-197 5.3.5): InvSubBytes,
// InvShiftRows, InvMixColumns and AddRoundKey with a transformed round key;
// each output column takes row r from input column c - r.
inline State DecRound(const State& s, const std::uint32_t* rk) {
  return {Td0[B0(s.s0)] ^ Td1[B1(s.s3)] ^ Td2[B2(s.s2)] ^ Td3[B3(s.s1)] ^ rk[0],
          Td0[B0(s.s1)] ^ Td1[B1(s.s0)] ^ Td2[B2(s.s3)] ^ Td3[B3(s.s2)] ^ rk[1],
          Td0[B0(s.s2)] ^ Td1[B1(s.s1)] ^ Td2[B2(s.s0)] ^ Td3[B3(s.s3)] ^ rk[2],
          Td0[B0(s.s3)] ^ Td1[B1(s.s2)] ^ Td2[B2(s.s1)] ^ Td3[B3(s.s0)] ^ rk[3]};
}

inline std::uint32_t DecLastColumn(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                   std::uint32_t k) {
  return (Td4[B0(a)] & 0xff000000) ^ (Td4[B1(b)] & 0x00ff0000) ^ (Td4[B2(c)] & 0x0000ff00) ^
         (Td4[B3(d)] & 0x000000ff) ^ k;
}

// InvMixColumns of one schedule word: Td maps Si[x] to the column, so
// Td[S[b]] is InvMixColumns applied to b itself.
inline std::uint32_t InvMixColumn(std::uint32_t w) {
  return Td0[Te4[B0(w)] & 0xff] ^ Td1[Te4[B1(w)] & 0xff] ^ Td2[Te4[B2(w)] & 0xff] ^ Td3[Te4[B3(w)] & 0xff];
}

}  // namespace

cryptoAES::cryptoAES() : keyLength(32), blockLength(16), currentIV{}, encCtx{}, decCtx{} {}

// The schedules are key material.
cryptoAES::~cryptoAES() { OPENSSL_cleanse(this, sizeof *this); }

void cryptoAES::SessionKey(const std::uint8_t* key) {
  rijndael_set_key(&encCtx, key, keyLength * 8, 1);
  rijndael_set_key(&decCtx, key, keyLength * 8, 0);
}

void cryptoAES::SessionIV(const std::uint8_t* iv) { std::memcpy(currentIV, iv, sizeof currentIV); }

void cryptoAES::Decrypt(std::uint8_t* dst, const std::uint8_t* src, std::int32_t len) {
  if (len <= 0 || len % 16 != 0) return;
  // The next chaining value, kept because dst may overwrite src.
  std::uint8_t lastBlock[16];
  std::memcpy(lastBlock, src + len - 16, 16);
  // Last block first: with dst equal to src each block's predecessor is
  // still ciphertext when it is needed.
  for (std::int32_t k = len / 16 - 1; k >= 0; --k) {
    const std::uint8_t* in = src + 16 * k;
    std::uint8_t* out = dst + 16 * k;
    rijndael_decrypt(&decCtx, in, out);
    const std::uint8_t* previous = k > 0 ? in - 16 : currentIV;
    for (int i = 0; i < 16; ++i) out[i] ^= previous[i];
  }
  std::memcpy(currentIV, lastBlock, 16);
}

// FIPS-197 5.2, KeyExpansion, with Nk = keyBits / 32 and SubWord from Te4.
int cryptoAES::rijndaelKeySetupEnc(std::uint32_t rk[], const std::uint8_t cipherKey[], int keyBits) {
  int nk;
  int nr;
  switch (keyBits) {
    case 128: nk = 4, nr = 10; break;
    case 192: nk = 6, nr = 12; break;
    case 256: nk = 8, nr = 14; break;
    default: return 0;
  }
  for (int i = 0; i < nk; ++i) rk[i] = LoadBe32(cipherKey + 4 * i);
  for (int i = nk; i < 4 * (nr + 1); ++i) {
    std::uint32_t temp = rk[i - 1];
    if (i % nk == 0)
      temp = SubWord(RotWord(temp)) ^ rcon[i / nk - 1];
    else if (nk > 6 && i % nk == 4)
      temp = SubWord(temp);
    rk[i] = rk[i - nk] ^ temp;
  }
  return nr;
}

// The round keys of the equivalent inverse cipher (FIPS-197 5.3.5): the
// encryption schedule in reverse round order, with InvMixColumns applied to
// every round key but the first and the last.
int cryptoAES::rijndaelKeySetupDec(std::uint32_t rk[], const std::uint8_t cipherKey[], int keyBits,
                                   int have_encrypt) {
  int nr = have_encrypt;
  if (nr == 0) nr = rijndaelKeySetupEnc(rk, cipherKey, keyBits);
  if (nr == 0) return 0;
  for (int i = 0, j = 4 * nr; i < j; i += 4, j -= 4)
    for (int c = 0; c < 4; ++c) std::swap(rk[i + c], rk[j + c]);
  for (int i = 4; i < 4 * nr; ++i) rk[i] = InvMixColumn(rk[i]);
  return nr;
}

void cryptoAES::rijndaelEncrypt(const std::uint32_t rk[], int Nr, const std::uint8_t pt[16], std::uint8_t ct[16]) {
  State s{LoadBe32(pt) ^ rk[0], LoadBe32(pt + 4) ^ rk[1], LoadBe32(pt + 8) ^ rk[2], LoadBe32(pt + 12) ^ rk[3]};
  s = EncRound(s, rk + 4);
  s = EncRound(s, rk + 8);
  s = EncRound(s, rk + 12);
  s = EncRound(s, rk + 16);
  s = EncRound(s, rk + 20);
  s = EncRound(s, rk + 24);
  s = EncRound(s, rk + 28);
  s = EncRound(s, rk + 32);
  s = EncRound(s, rk + 36);
  if (Nr > 10) {
    s = EncRound(s, rk + 40);
    s = EncRound(s, rk + 44);
    if (Nr > 12) {
      s = EncRound(s, rk + 48);
      s = EncRound(s, rk + 52);
    }
  }
  const std::uint32_t* last = rk + 4 * Nr;
  StoreBe32(ct, EncLastColumn(s.s0, s.s1, s.s2, s.s3, last[0]));
  StoreBe32(ct + 4, EncLastColumn(s.s1, s.s2, s.s3, s.s0, last[1]));
  StoreBe32(ct + 8, EncLastColumn(s.s2, s.s3, s.s0, s.s1, last[2]));
  StoreBe32(ct + 12, EncLastColumn(s.s3, s.s0, s.s1, s.s2, last[3]));
}

void cryptoAES::rijndaelDecrypt(const std::uint32_t rk[], int Nr, const std::uint8_t ct[16], std::uint8_t pt[16]) {
  State s{LoadBe32(ct) ^ rk[0], LoadBe32(ct + 4) ^ rk[1], LoadBe32(ct + 8) ^ rk[2], LoadBe32(ct + 12) ^ rk[3]};
  s = DecRound(s, rk + 4);
  s = DecRound(s, rk + 8);
  s = DecRound(s, rk + 12);
  s = DecRound(s, rk + 16);
  s = DecRound(s, rk + 20);
  s = DecRound(s, rk + 24);
  s = DecRound(s, rk + 28);
  s = DecRound(s, rk + 32);
  s = DecRound(s, rk + 36);
  if (Nr > 10) {
    s = DecRound(s, rk + 40);
    s = DecRound(s, rk + 44);
    if (Nr > 12) {
      s = DecRound(s, rk + 48);
      s = DecRound(s, rk + 52);
    }
  }
  const std::uint32_t* last = rk + 4 * Nr;
  StoreBe32(pt, DecLastColumn(s.s0, s.s3, s.s2, s.s1, last[0]));
  StoreBe32(pt + 4, DecLastColumn(s.s1, s.s0, s.s3, s.s2, last[1]));
  StoreBe32(pt + 8, DecLastColumn(s.s2, s.s1, s.s0, s.s3, last[2]));
  StoreBe32(pt + 12, DecLastColumn(s.s3, s.s2, s.s1, s.s0, last[3]));
}

void cryptoAES::rijndael_set_key(rijndael_ctx* ctx, const std::uint8_t* key, int bits, int encrypt) {
  ctx->rounds = rijndaelKeySetupEnc(ctx->encKeys, key, bits);
  if (encrypt) {
    ctx->decrypting = 0;
    std::memset(ctx->decKeys, 0, sizeof ctx->decKeys);
  } else {
    ctx->decrypting = 1;
    std::memcpy(ctx->decKeys, ctx->encKeys, sizeof ctx->decKeys);
    rijndaelKeySetupDec(ctx->decKeys, key, bits, ctx->rounds);
  }
}

void cryptoAES::rijndael_decrypt(const rijndael_ctx* ctx, const std::uint8_t* src, std::uint8_t* dst) {
  rijndaelDecrypt(ctx->decKeys, ctx->rounds, src, dst);
}

void cryptoAES::rijndael_encrypt(const rijndael_ctx* ctx, const std::uint8_t* src, std::uint8_t* dst) {
  rijndaelEncrypt(ctx->encKeys, ctx->rounds, src, dst);
}

}  // namespace Farrowin::Security::Cryptography
