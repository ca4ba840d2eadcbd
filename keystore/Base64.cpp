/*
 * Turns bytes into padded base64 text and back, reporting -1 for failure and otherwise the number
 * of characters or bytes produced. Encoding runs through b64_ntop, which uuencode merely forwards
 * to. Decoding runs through b64_pton; uudecode first isolates one word of the text in a private
 * copy and passes that on. No state is kept between calls, and a failed call may leave part of its
 * output in target.
 */
#include "keystore/Base64.h"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>

namespace Farrowin::Security::Cryptography {
namespace {

const char Base64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char Pad64 = '=';

// isspace in the C locale, whatever locale the host has set.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The pad character and white space also give -1, so a caller has to deal with them before asking.
int Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// A count too large for the result is a failure, not a negative number.
int Result(std::size_t count) { return count > INT_MAX ? -1 : static_cast<int>(count); }

}  // namespace

int b64_ntop(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize) {
  if (target == nullptr) return -1;
  std::size_t count = 0;
  while (srclength > 2) {
    if (count + 4 > targsize) return -1;
    const std::uint8_t b0 = src[0], b1 = src[1], b2 = src[2];
    target[count++] = Base64[b0 >> 2];
    target[count++] = Base64[((b0 & 0x03) << 4) | (b1 >> 4)];
    target[count++] = Base64[((b1 & 0x0f) << 2) | (b2 >> 6)];
    target[count++] = Base64[b2 & 0x3f];
    src += 3;
    srclength -= 3;
  }
  // One or two bytes are left over. The single byte 0x4D gives 19 and 16, hence "TQ==".
  if (srclength != 0) {
    if (count + 4 > targsize) return -1;
    const std::uint8_t b0 = src[0], b1 = srclength == 2 ? src[1] : 0;
    target[count++] = Base64[b0 >> 2];
    target[count++] = Base64[((b0 & 0x03) << 4) | (b1 >> 4)];
    target[count++] = srclength == 2 ? Base64[(b1 & 0x0f) << 2] : Pad64;
    target[count++] = Pad64;
  }
  // The terminator needs a place of its own but is not counted: three bytes need a targsize of 5
  // and return 4.
  if (count >= targsize) return -1;
  target[count] = '\0';
  return Result(count);
}

int uuencode(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize) {
  return b64_ntop(src, srclength, target, targsize);
}

// state is the number of characters taken from the current group of four, count the number of
// finished bytes. A null target only counts: neither room nor leftover bits are checked.
int b64_pton(const char* src, std::uint8_t* target, std::size_t targsize) {
  if (src == nullptr) return -1;
  std::size_t count = 0;
  int state = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char ch = 0;
  while ((ch = *s++) != '\0') {
    if (IsSpace(ch)) continue;
    if (ch == Pad64) break;
    const int v = Value(ch);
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
          // The low four bits start the next byte, so its place must exist even if padding
          // follows: "TQ==" decodes to one byte but needs a targsize of 2.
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

  // Without padding the text must end on a whole group; "TQ" alone is refused, while empty text
  // gives 0.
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
  // The zeroed array supplies the terminator that the memcpy leaves out.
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
