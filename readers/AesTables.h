// The constant tables of the 32-bit table form of AES, computed by the
// compiler from their definitions in FIPS-197 rather than written out as
// numbers: the S-box is the multiplicative inverse in GF(2^8) followed by the
// affine map (FIPS-197 5.1.1), and every product is taken in GF(2^8) modulo
// x^8 + x^4 + x^3 + x + 1 (FIPS-197 4.2).
#pragma once

#include <array>
#include <cstdint>

namespace Farrowin::Security::Cryptography::aes {

// Multiplication by x (FIPS-197 4.2.1).
constexpr std::uint8_t xtime(std::uint8_t a) {
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0x00));
}

// a * b by repeated xtime (FIPS-197 4.2.1).
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b) {
  std::uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return product;
}

// a^254, which is a^-1 for nonzero a and maps 0 to 0, as the S-box wants.
// Square-and-multiply keeps the compile-time work within every compiler's
// default evaluation limit.
constexpr std::uint8_t Inverse(std::uint8_t a) {
  std::uint8_t result = 1;
  for (int bit = 7; bit >= 0; --bit) {
    result = Multiply(result, result);
    if ((254 >> bit) & 1) result = Multiply(result, a);
  }
  return result;
}

constexpr std::uint8_t RotateLeft8(std::uint8_t b, int n) {
  return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

// FIPS-197 equation 5.1: b'i = bi ^ b(i+4) ^ b(i+5) ^ b(i+6) ^ b(i+7) ^ ci
// with c = 0x63, which is b ^ rotl(b,1) ^ rotl(b,2) ^ rotl(b,3) ^ rotl(b,4) ^ 0x63.
constexpr std::uint8_t Affine(std::uint8_t b) {
  return static_cast<std::uint8_t>(b ^ RotateLeft8(b, 1) ^ RotateLeft8(b, 2) ^ RotateLeft8(b, 3) ^
                                   RotateLeft8(b, 4) ^ 0x63);
}

using ByteTable = std::array<std::uint8_t, 256>;
using WordTable = std::array<std::uint32_t, 256>;

constexpr ByteTable MakeSbox() {
  ByteTable s{};
  for (int x = 0; x < 256; ++x) s[x] = Affine(Inverse(static_cast<std::uint8_t>(x)));
  return s;
}

constexpr ByteTable MakeInverseSbox(const ByteTable& s) {
  ByteTable si{};
  for (int x = 0; x < 256; ++x) si[s[x]] = static_cast<std::uint8_t>(x);
  return si;
}

inline constexpr ByteTable S = MakeSbox();
inline constexpr ByteTable Si = MakeInverseSbox(S);

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3;
}

constexpr std::uint32_t RotateRight(std::uint32_t w, int n) { return (w >> n) | (w << (32 - n)); }

// One column of the (Inv)MixColumns matrix applied to the substituted byte
// at row 0; the rotations give rows 1 to 3.
constexpr WordTable MakeColumnTable(const ByteTable& box, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                                    std::uint8_t c3, int rotation) {
  WordTable t{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t v = box[x];
    const std::uint32_t w = Word(Multiply(c0, v), Multiply(c1, v), Multiply(c2, v), Multiply(c3, v));
    t[x] = rotation == 0 ? w : RotateRight(w, rotation);
  }
  return t;
}

constexpr WordTable MakeSpreadTable(const ByteTable& box) {
  WordTable t{};
  for (int x = 0; x < 256; ++x) t[x] = Word(box[x], box[x], box[x], box[x]);
  return t;
}

// Te0[x] = (2.S[x], S[x], S[x], 3.S[x]); Te1..Te3 are Te0 rotated right by
// 8, 16 and 24 bits; Te4[x] is S[x] in all four bytes.
alignas(64) inline constexpr WordTable Te0 = MakeColumnTable(S, 2, 1, 1, 3, 0);
alignas(64) inline constexpr WordTable Te1 = MakeColumnTable(S, 2, 1, 1, 3, 8);
alignas(64) inline constexpr WordTable Te2 = MakeColumnTable(S, 2, 1, 1, 3, 16);
alignas(64) inline constexpr WordTable Te3 = MakeColumnTable(S, 2, 1, 1, 3, 24);
alignas(64) inline constexpr WordTable Te4 = MakeSpreadTable(S);

// Td0[x] = (14.Si[x], 9.Si[x], 13.Si[x], 11.Si[x]); Td1..Td3 rotated as Te;
// Td4[x] is Si[x] in all four bytes.
alignas(64) inline constexpr WordTable Td0 = MakeColumnTable(Si, 14, 9, 13, 11, 0);
alignas(64) inline constexpr WordTable Td1 = MakeColumnTable(Si, 14, 9, 13, 11, 8);
alignas(64) inline constexpr WordTable Td2 = MakeColumnTable(Si, 14, 9, 13, 11, 16);
alignas(64) inline constexpr WordTable Td3 = MakeColumnTable(Si, 14, 9, 13, 11, 24);
alignas(64) inline constexpr WordTable Td4 = MakeSpreadTable(Si);

constexpr std::array<std::uint32_t, 10> MakeRcon() {
  std::array<std::uint32_t, 10> r{};
  std::uint8_t c = 1;
  for (auto& word : r) {
    word = std::uint32_t{c} << 24;
    c = xtime(c);
  }
  return r;
}

// Rcon[i] = (x^(i-1), 0, 0, 0) (FIPS-197 5.2): 0x01 ... 0x80, 0x1b, 0x36.
inline constexpr std::array<std::uint32_t, 10> rcon = MakeRcon();

}  // namespace Farrowin::Security::Cryptography::aes
