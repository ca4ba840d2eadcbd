#include "core/Base64.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>

namespace Farrowin::Security::Cryptography {
namespace {

constexpr char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char Pad64 = '=';

// isspace in the C locale, whatever locale the host has set.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A character's index in Base64, or kNotBase64: the same answer as searching
// the table, in one load.
constexpr std::uint8_t kNotBase64 = 0xff;
struct ValueTable {
  std::uint8_t value[256];
  constexpr ValueTable() : value() {
    for (auto& v : value) v = kNotBase64;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(Base64[i])] = static_cast<std::uint8_t>(i);
  }
};
constexpr ValueTable kValues;

// The same values already shifted to their place in a group of four, with
// kBadGroup for a character outside the alphabet: a group is four loads and
// one test.
constexpr std::uint32_t kBadGroup = 0x80000000;
struct GroupTable {
  std::uint32_t shifted[4][256];
  constexpr GroupTable() : shifted() {
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 256; ++c)
        shifted[k][c] = kValues.value[c] == kNotBase64 ? kBadGroup : std::uint32_t{kValues.value[c]} << (18 - 6 * k);
  }
};
constexpr GroupTable kGroups;

// The fast path decodes the text in windows of at most this many characters,
// each measured with strnlen first, so that it never looks past the NUL.
constexpr std::size_t kWindow = 4096;

// The two characters of every 12-bit value, so that a group of three bytes
// is encoded with two loads.
struct PairTable {
  char pair[4096][2];
  constexpr PairTable() : pair() {
    for (int i = 0; i < 4096; ++i) {
      pair[i][0] = Base64[i >> 6];
      pair[i][1] = Base64[i & 0x3f];
    }
  }
};
constexpr PairTable kPairs;

// A count too large for the result is a failure, not a negative number.
int Result(std::size_t count) { return count > INT_MAX ? -1 : static_cast<int>(count); }

}  // namespace

int Base64Value(unsigned char c) { return kValues.value[c] == kNotBase64 ? -1 : kValues.value[c]; }

int b64_ntop(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize) {
  if (target == nullptr) return -1;
  std::size_t count = 0;
  // Every whole group that fits is written without a test of its own; the
  // first one that does not fit fails as the test before it would.
  const std::size_t groups = srclength / 3;
  const std::size_t fitting = groups < targsize / 4 ? groups : targsize / 4;
  for (std::size_t i = 0; i < fitting; ++i) {
    const std::uint32_t w = (std::uint32_t{src[0]} << 16) | (std::uint32_t{src[1]} << 8) | src[2];
    std::memcpy(target + count, kPairs.pair[w >> 12], 2);
    std::memcpy(target + count + 2, kPairs.pair[w & 0xfff], 2);
    count += 4;
    src += 3;
  }
  if (fitting < groups) return -1;
  srclength -= 3 * groups;
  if (srclength != 0) {
    if (count + 4 > targsize) return -1;
    const std::uint8_t b0 = src[0], b1 = srclength == 2 ? src[1] : 0;
    target[count++] = Base64[b0 >> 2];
    target[count++] = Base64[((b0 & 0x03) << 4) | (b1 >> 4)];
    target[count++] = srclength == 2 ? Base64[(b1 & 0x0f) << 2] : Pad64;
    target[count++] = Pad64;
  }
  if (count >= targsize) return -1;
  target[count] = '\0';
  return Result(count);
}

int uuencode(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize) {
  return b64_ntop(src, srclength, target, targsize);
}

int b64_pton(const char* src, std::uint8_t* target, std::size_t targsize) {
  if (src == nullptr) return -1;
  std::size_t count = 0;
  int state = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char ch = 0;
  // No character before this one is the NUL.
  const unsigned char* known = s;
  for (;;) {
    // Whole groups of four alphabet characters at the start of a group, the
    // common case, are decoded together; anything else takes the steps below
    // one character at a time.
    if (state == 0) {
      // Groups that fit: each needs count + 2 < targsize, the tests of
      // positions 0 to 3 together (count never passes targsize). Without a
      // target nothing is tested.
      std::size_t room = SIZE_MAX;
      if (target) room = (targsize - count) / 3;
      while (room != 0) {
        if (known - s < 4) known = s + strnlen(reinterpret_cast<const char*>(s), kWindow);
        const std::size_t window = static_cast<std::size_t>(known - s) / 4;
        // Fewer than four characters before the NUL.
        if (window == 0) break;
        const std::size_t groups = window < room ? window : room;
        std::size_t done = 0;
        for (; done < groups; ++done, s += 4) {
          const std::uint32_t w = kGroups.shifted[0][s[0]] | kGroups.shifted[1][s[1]] | kGroups.shifted[2][s[2]] |
                                  kGroups.shifted[3][s[3]];
          if (w & kBadGroup) break;
          if (target) {
            target[count + 3 * done] = static_cast<std::uint8_t>(w >> 16);
            target[count + 3 * done + 1] = static_cast<std::uint8_t>(w >> 8);
            target[count + 3 * done + 2] = static_cast<std::uint8_t>(w);
          }
        }
        count += 3 * done;
        room -= done;
        // Stopped by another character or by the area.
        if (done < groups) break;
      }
    }
    if ((ch = *s++) == '\0') break;
    if (IsSpace(ch)) continue;
    if (ch == Pad64) break;
    const int v = Base64Value(ch);
    if (v < 0) return -1;
    switch (state) {
      case 0:
        if (target) {
          if (count >= targsize) return -1;
          target[count] = static_cast<std::uint8_t>(v << 2);
        }
        state = 1;
        break;
      case 1:
        if (target) {
          if (count + 1 >= targsize) return -1;
          target[count] |= static_cast<std::uint8_t>(v >> 4);
          target[count + 1] = static_cast<std::uint8_t>((v & 0x0f) << 4);
        }
        ++count;
        state = 2;
        break;
      case 2:
        if (target) {
          if (count + 1 >= targsize) return -1;
          target[count] |= static_cast<std::uint8_t>(v >> 2);
          target[count + 1] = static_cast<std::uint8_t>((v & 0x03) << 6);
        }
        ++count;
        state = 3;
        break;
      default:
        if (target) {
          if (count >= targsize) return -1;
          target[count] |= static_cast<std::uint8_t>(v);
        }
        ++count;
        state = 0;
        break;
    }
  }

  if (ch != Pad64) return state == 0 ? Result(count) : -1;

  // A pad character ended the data part.
  switch (state) {
    case 0:
    case 1:
      return -1;
    case 2:
      // One byte in the group: a second "=" must follow, white space allowed.
      while ((ch = *s++) != '\0' && IsSpace(ch)) {
      }
      if (ch != Pad64) return -1;
      [[fallthrough]];
    default:
      while ((ch = *s++) != '\0') {
        if (!IsSpace(ch)) return -1;
      }
      // The leftover bits of the padded group must be zero; count < targsize
      // holds here, since position 1 or 2 already wrote that byte.
      if (target && target[count] != 0) return -1;
      return Result(count);
  }
}

int uudecode(const char* src, std::uint8_t* target, std::size_t targsize) {
  if (src == nullptr) return -1;
  const std::size_t len = std::strlen(src);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 1]());
  if (!copy) return -1;
  std::memcpy(copy.get(), src, len);
  char* p = copy.get();
  while (*p == ' ' || *p == '\t') ++p;
  while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  *p = '\0';
  const int result = b64_pton(copy.get(), target, targsize);
  // The word may be key material.
  OPENSSL_cleanse(copy.get(), len + 1);
  return result;
}

}  // namespace Farrowin::Security::Cryptography
