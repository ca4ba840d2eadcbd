// cryptoAES: the tables against their definitions, the block cipher against
// the FIPS-197 examples, CBC decryption against NIST SP 800-38A and OpenSSL.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

#include "readers/AesTables.h"
#include "readers/cryptoAES.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
namespace aes = tc::aes;
using tc::cryptoAES;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes two digits at a time, so "2b7e" gives 0x2b, 0x7e. An odd last digit is dropped without
// notice, and std::stoi throws when a pair does not start with a hex digit.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Writes lower-case digits, high nibble first. The expected strings in the tests are compared as
// text, so they must be lower case too.
std::string ToHex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

std::string ToHex(const Bytes& b) { return ToHex(b.data(), b.size()); }

// GF(2^8) arithmetic written a second way, independent of the tables'
// generator: a carry-less product reduced by the AES polynomial 0x11b.
int SlowMultiply(int a, int b) {
  // For byte operands the highest term is a << 7, so the unreduced product reaches bit 14 at most.
  int product = 0;
  for (int i = 0; i < 8; ++i)
    if (b & (1 << i)) product ^= a << i;
  // Runs from the top bit down because each XOR clears its own bit but may set lower ones, which
  // are still to be visited. For 2 times 0x80 the product is 0x100, and one XOR with 0x11b leaves
  // 0x1b.
  for (int bit = 14; bit >= 8; --bit)
    if (product & (1 << bit)) product ^= 0x11b << (bit - 8);
  return product;
}

// Tries every nonzero byte; in a field at most one can give the product 1, so the first hit is the
// answer.
int SlowInverse(int a) {
  for (int b = 1; b < 256; ++b)
    if (SlowMultiply(a, b) == 1) return b;
  return 0;  // 0 has no inverse and maps to 0
}

// FIPS-197 equation 5.1, bit by bit.
int SlowSbox(int x) {
  const int b = SlowInverse(x);
  const int c = 0x63;
  int out = 0;
  for (int i = 0; i < 8; ++i) {
    // The shifts leave higher bits of b and c in the value; only bit 0 is meaningful, and the mask
    // below keeps just that. For x = 0 the inverse is 0, so the result is the constant 0x63
    // itself.
    int bit = (b >> i) ^ (b >> ((i + 4) % 8)) ^ (b >> ((i + 5) % 8)) ^ (b >> ((i + 6) % 8)) ^
              (b >> ((i + 7) % 8)) ^ (c >> i);
    out |= (bit & 1) << i;
  }
  return out;
}

// The first byte is the most significant, matching the way cryptoAES loads its words.
std::uint32_t Bytes4(int b0, int b1, int b2, int b3) {
  return (std::uint32_t(b0) << 24) | (std::uint32_t(b1) << 16) | (std::uint32_t(b2) << 8) | std::uint32_t(b3);
}

// A rotation by 0 is handled apart because shifting a 32-bit word by 32 is undefined.
std::uint32_t Ror(std::uint32_t w, int n) { return n == 0 ? w : (w >> n) | (w << (32 - n)); }

TEST(AesTables, FollowFromTheirDefinitions) {
  int si[256];
  // Inverts the S-box by swapping index and value. Every entry gets set only because the S-box is
  // a permutation; the array has no initial values.
  for (int x = 0; x < 256; ++x) si[SlowSbox(x)] = x;
  const aes::WordTable* te[] = {&aes::Te0, &aes::Te1, &aes::Te2, &aes::Te3};
  const aes::WordTable* td[] = {&aes::Td0, &aes::Td1, &aes::Td2, &aes::Td3};
  for (int x = 0; x < 256; ++x) {
    const int s = SlowSbox(x);
    ASSERT_EQ(aes::S[x], s) << x;
    ASSERT_EQ(aes::Si[x], si[x]) << x;
    // One MixColumns column for a single S-box byte. For x = 0, s is 0x63, its double 0xc6 and its
    // triple 0xa5, so the word is 0xc66363a5.
    const std::uint32_t e = Bytes4(SlowMultiply(2, s), s, s, SlowMultiply(3, s));
    const std::uint32_t d =
        Bytes4(SlowMultiply(14, si[x]), SlowMultiply(9, si[x]), SlowMultiply(13, si[x]), SlowMultiply(11, si[x]));
    // Tables 1 to 3 hold table 0 rotated right by one more byte each, one table per state row:
    // Te1[0] is 0xa5c66363.
    for (int r = 0; r < 4; ++r) {
      ASSERT_EQ((*te[r])[x], Ror(e, 8 * r)) << "Te" << r << "[" << x << "]";
      ASSERT_EQ((*td[r])[x], Ror(d, 8 * r)) << "Td" << r << "[" << x << "]";
    }
    // The byte is repeated in all four positions so that the last round and SubWord can mask out
    // the position they need without shifting.
    ASSERT_EQ(aes::Te4[x], Bytes4(s, s, s, s)) << x;
    ASSERT_EQ(aes::Td4[x], Bytes4(si[x], si[x], si[x], si[x])) << x;
  }
  // Entries printed in FIPS-197 (Figures 7 and 14, section 5.1.1).
  EXPECT_EQ(aes::S[0x00], 0x63);
  EXPECT_EQ(aes::S[0x53], 0xed);
  EXPECT_EQ(aes::Si[0x00], 0x52);
  const std::uint32_t rcon[] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};
  // AES-128 needs all ten: its last use is at schedule word 40, which reads index 40 / 4 - 1 = 9.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(aes::rcon[i], rcon[i]) << i;
}

// FIPS-197 Appendix C, with the last expanded-key word of Appendix A for a
// second key of each length.
TEST(CryptoAes, Fips197ExamplesAndScheduleFields) {
  struct Case {
    int keyLength;
    int rounds;
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {16, 10, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {24, 12, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {32, 14, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyLength);
    cryptoAES aes;
    EXPECT_EQ(aes.keyLength, 32);
    EXPECT_EQ(aes.blockLength, 16);
    // Must come before SessionKey, which reads keyLength to choose the round count and the number
    // of key bytes.
    aes.keyLength = c.keyLength;
    aes.SessionKey(FromHex(c.key).data());

    EXPECT_EQ(aes.encCtx.rounds, c.rounds);
    EXPECT_EQ(aes.decCtx.rounds, c.rounds);
    EXPECT_EQ(aes.encCtx.decrypting, 0);
    EXPECT_EQ(aes.decCtx.decrypting, 1);
    // Both contexts run the encryption key setup. The comparison spans all 60 words; those beyond
    // a shorter key's schedule match because the constructor zeroes them.
    EXPECT_EQ(0, std::memcmp(aes.encCtx.encKeys, aes.decCtx.encKeys, sizeof aes.encCtx.encKeys));
    for (std::uint32_t word : aes.encCtx.decKeys) ASSERT_EQ(word, 0u);

    const Bytes plain = FromHex(c.plain);
    const Bytes cipher = FromHex(c.cipher);
    std::uint8_t out[16];
    // The block functions are static and take a context, so no chaining value enters here.
    cryptoAES::rijndael_encrypt(&aes.encCtx, plain.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.cipher);
    cryptoAES::rijndael_decrypt(&aes.decCtx, cipher.data(), out);
    EXPECT_EQ(ToHex(out, 16), c.plain);
  }

  struct Expansion {
    const char* key;
    int bits;
    // Index of the last schedule word, 4 * (rounds + 1) - 1: 43 for 10 rounds, 51 for 12 and 59
    // for 14.
    int lastWord;
    std::uint32_t expected;
  } expansions[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", 128, 43, 0xb6630ca6},
      {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 192, 51, 0x01002202},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 256, 59, 0x706c631e},
  };
  for (const Expansion& e : expansions) {
    std::uint32_t rk[60] = {};
    // The return value is the round count, the key's length in words plus 6: 128 bits give 4 + 6 =
    // 10.
    EXPECT_EQ(cryptoAES::rijndaelKeySetupEnc(rk, FromHex(e.key).data(), e.bits), 6 + e.bits / 32);
    EXPECT_EQ(rk[e.lastWord], e.expected) << e.bits;
  }
  std::uint32_t rk[60] = {};
  const Bytes key(32, 0);
  // A key size other than 128, 192 or 256 bits is reported as 0 rounds.
  EXPECT_EQ(cryptoAES::rijndaelKeySetupEnc(rk, key.data(), 160), 0);
}

// NIST SP 800-38A F.2.2 (CBC-AES128.Decrypt) and F.2.6 (CBC-AES256.Decrypt).
struct CbcVector {
  int keyLength;
  const char* key;
  const char* cipher;
};
const char kCbcIv[] = "000102030405060708090a0b0c0d0e0f";
const char kCbcPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const CbcVector kCbcVectors[] = {
    {16, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {32, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Leaves the object ready for the first Decrypt; each later Decrypt moves currentIV on, so a case
// that starts over needs a new call.
void Prepare(cryptoAES& aes, const CbcVector& v) {
  aes.keyLength = v.keyLength;
  aes.SessionKey(FromHex(v.key).data());
  aes.SessionIV(FromHex(kCbcIv).data());
}

TEST(CryptoAes, CbcDecryptsSp80038aInPlaceSeparatelyAndInTwoCalls) {
  for (const CbcVector& v : kCbcVectors) {
    SCOPED_TRACE(v.keyLength);
    const Bytes cipher = FromHex(v.cipher);
    // Skips 96 digits, or 48 bytes, to reach the fourth ciphertext block, which Decrypt must leave
    // in currentIV.
    const std::string lastBlock = ToHex(cipher).substr(96);

    {
      cryptoAES aes;
      Prepare(aes, v);
      const Bytes src = cipher;
      Bytes dst(64, 0xee);
      aes.Decrypt(dst.data(), src.data(), 64);
      EXPECT_EQ(ToHex(dst), kCbcPlain);
      EXPECT_EQ(src, cipher);
      EXPECT_EQ(ToHex(aes.currentIV, 16), lastBlock);
    }
    {
      cryptoAES aes;
      Prepare(aes, v);
      Bytes data = cipher;
      // In place works only because Decrypt goes from the last block to the first, so each
      // preceding block is still ciphertext when it is XORed in.
      aes.Decrypt(data.data(), data.data(), 64);
      EXPECT_EQ(ToHex(data), kCbcPlain);
      EXPECT_EQ(ToHex(aes.currentIV, 16), lastBlock);
    }
    {
      cryptoAES aes;
      Prepare(aes, v);
      Bytes data = cipher;
      aes.Decrypt(data.data(), data.data(), 32);
      // The second call needs ciphertext block 2, which the first call has already overwritten
      // with plain text; it comes from currentIV.
      aes.Decrypt(data.data() + 32, data.data() + 32, 32);
      EXPECT_EQ(ToHex(data), kCbcPlain);
      EXPECT_EQ(ToHex(aes.currentIV, 16), lastBlock);
    }
  }
}

TEST(CryptoAes, DecryptDoesNothingUnlessLengthIsAPositiveMultipleOf16) {
  const CbcVector& v = kCbcVectors[1];
  const Bytes cipher = FromHex(v.cipher);
  // -16 leaves no remainder modulo 16, so only the sign check stops it; 15, 17 and 33 are stopped
  // by the remainder.
  for (std::int32_t len : {0, 15, 17, 33, -16}) {
    SCOPED_TRACE(len);
    cryptoAES aes;
    Prepare(aes, v);
    Bytes dst(64, 0xee);
    aes.Decrypt(dst.data(), cipher.data(), len);
    EXPECT_EQ(dst, Bytes(64, 0xee));
    EXPECT_EQ(ToHex(aes.currentIV, 16), kCbcIv);
  }
}

// Longer runs of random data, all three key lengths, against OpenSSL.
TEST(CryptoAes, CbcMatchesOpenSsl) {
  const struct {
    int keyLength;
    const char* name;
  } ciphers[] = {{16, "AES-128-CBC"}, {24, "AES-192-CBC"}, {32, "AES-256-CBC"}};
  for (const auto& c : ciphers) {
    // One block uses currentIV alone; the longer runs also chain from block to block.
    for (int len : {16, 48, 4096}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(len));
      Bytes key(c.keyLength), iv(16), cipher(len);
      ASSERT_EQ(RAND_bytes(key.data(), c.keyLength), 1);
      ASSERT_EQ(RAND_bytes(iv.data(), 16), 1);
      ASSERT_EQ(RAND_bytes(cipher.data(), len), 1);

      EVP_CIPHER* evp = EVP_CIPHER_fetch(nullptr, c.name, nullptr);
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      ASSERT_TRUE(evp && ctx);
      Bytes expected(len);
      int outLen = 0;
      ASSERT_EQ(EVP_DecryptInit_ex2(ctx, evp, key.data(), iv.data(), nullptr), 1);
      // With padding on, OpenSSL would hold back the last block until the final call and outLen
      // would fall short of len. Random data has no valid padding either.
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      ASSERT_EQ(EVP_DecryptUpdate(ctx, expected.data(), &outLen, cipher.data(), len), 1);
      EXPECT_EQ(outLen, len);
      EVP_CIPHER_CTX_free(ctx);
      EVP_CIPHER_free(evp);

      cryptoAES aes;
      aes.keyLength = c.keyLength;
      aes.SessionKey(key.data());
      aes.SessionIV(iv.data());
      Bytes plain(len);
      aes.Decrypt(plain.data(), cipher.data(), len);
      EXPECT_EQ(plain, expected);
    }
  }
}

}  // namespace
