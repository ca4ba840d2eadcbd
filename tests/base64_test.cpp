// The base64 codec: results, area bounds, and that nothing is written past
// targsize whatever the input.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Base64.h"

namespace tc = Farrowin::Security::Cryptography;

namespace {

// 0xA5 is neither NUL nor a base64 character, so whatever byte the encoder puts past the area
// changes a canary.
constexpr std::uint8_t kCanary = 0xA5;
// An overrun of up to 16 bytes still lands inside the vector, so it shows up as a failed
// expectation instead of damaging the heap.
constexpr std::size_t kSlack = 16;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Runs the encoder into an area of targsize bytes followed by canary bytes and
// checks that the canaries survive.
int Encode(const std::vector<std::uint8_t>& in, std::size_t targsize, std::string* text) {
  std::vector<char> area(targsize + kSlack, static_cast<char>(kCanary));
  const int result = tc::b64_ntop(in.data(), in.size(), area.data(), targsize);
  for (std::size_t i = targsize; i < area.size(); ++i)
    EXPECT_EQ(static_cast<std::uint8_t>(area[i]), kCanary) << "written at " << i << " of " << targsize;
  if (result >= 0) {
    // The result counts the characters without the NUL, so the NUL sits at index result. If the
    // encoder claimed a result equal to targsize, this would read a canary and fail.
    EXPECT_EQ(area[static_cast<std::size_t>(result)], '\0');
    *text = std::string(area.data(), static_cast<std::size_t>(result));
  }
  return result;
}

using DecodeFn = int (*)(const char*, std::uint8_t*, std::size_t);

// The decoder's counterpart of Encode. It takes the function as a parameter so that b64_pton and
// uudecode go through the same canary check. On -1, out keeps its former content, so callers look
// at it only after a success.
int Decode(DecodeFn fn, const std::string& text, std::size_t targsize, std::vector<std::uint8_t>* out) {
  std::vector<std::uint8_t> area(targsize + kSlack, kCanary);
  const int result = fn(text.c_str(), area.data(), targsize);
  for (std::size_t i = targsize; i < area.size(); ++i)
    EXPECT_EQ(area[i], kCanary) << "written at " << i << " of " << targsize;
  if (result >= 0) out->assign(area.begin(), area.begin() + result);
  return result;
}

TEST(Base64Encode, SizesAndAreaBounds) {
  struct Case {
    const char* name;
    std::string input;
    std::size_t targsize;
    int result;
    // Null where the encoder must fail, since no text is compared then.
    const char* text;
  };
  // The area has to hold four characters for every started group of three bytes, plus the NUL.
  // "foob" has two groups, so it needs 8 + 1 = 9: size 9 succeeds, 8 lacks room for the NUL and 7
  // for the last group. Even empty input needs one byte.
  const Case cases[] = {
      {"nothing", "", 1, 0, ""},
      {"nothing, no room for the NUL", "", 0, -1, nullptr},
      {"one byte, two pads", "f", 5, 4, "Zg=="},
      {"one byte, no room for the NUL", "f", 4, -1, nullptr},
      {"one byte, no room for the group", "f", 3, -1, nullptr},
      {"two bytes, one pad", "fo", 5, 4, "Zm8="},
      {"three bytes, no pad", "foo", 5, 4, "Zm9v"},
      {"three bytes, no room for the NUL", "foo", 4, -1, nullptr},
      {"three bytes, area of zero", "foo", 0, -1, nullptr},
      {"four bytes", "foob", 9, 8, "Zm9vYg=="},
      {"four bytes, no room for the NUL", "foob", 8, -1, nullptr},
      {"four bytes, no room for the last group", "foob", 7, -1, nullptr},
      {"five bytes", "fooba", 9, 8, "Zm9vYmE="},
      {"six bytes", "foobar", 9, 8, "Zm9vYmFy"},
      {"six bytes, no room for the NUL", "foobar", 8, -1, nullptr},
      {"the last two letters", "\xfb\xff", 5, 4, "+/8="},
      {"zero bytes", std::string(3, '\0'), 5, 4, "AAAA"},
      {"large area", "foobar", 1000, 8, "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(Encode(Bytes(c.input), c.targsize, &text), c.result);
    if (c.text) {
      EXPECT_EQ(text, c.text);
    }
  }
}

TEST(Base64Encode, UuencodeIsTheSameAndNullAreaIsRefused) {
  const std::uint8_t in[] = {1, 2, 3, 4};
  char a[16], b[16];
  EXPECT_EQ(tc::uuencode(in, sizeof in, a, sizeof a), tc::b64_ntop(in, sizeof in, b, sizeof b));
  EXPECT_STREQ(a, b);
  // Four bytes encode to eight characters, so an area of 8 is one short for the NUL.
  EXPECT_EQ(tc::uuencode(in, sizeof in, a, 8), -1);
  EXPECT_EQ(tc::b64_ntop(in, sizeof in, nullptr, 100), -1);
}

// Against OpenSSL's encoder, and back through the decoder with the exact area
// the decoder needs: the byte count for whole groups, one more for a padded
// final group.
TEST(Base64, AgreesWithOpenSslAndNeedsTheStatedArea) {
  // The fixed seed gives the same inputs on every run, so a failure at some n can be repeated.
  std::mt19937 rng(4);
  for (std::size_t n = 0; n <= 200; ++n) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> in(n);
    for (auto& b : in) b = static_cast<std::uint8_t>(rng());
    // Rounds up to whole groups: n = 4 gives 4 * (6 / 3) = 8, and n = 0 gives 0.
    const std::size_t chars = 4 * ((n + 2) / 3);
    std::string expected(chars + 1, '\0');
    // EVP_EncodeBlock also writes a NUL after the text, which is why expected starts one byte
    // longer and is cut back afterwards.
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(expected.data()), in.data(), static_cast<int>(n));
    expected.resize(chars);

    std::string text;
    ASSERT_EQ(Encode(in, chars + 1, &text), static_cast<int>(chars));
    EXPECT_EQ(text, expected);
    EXPECT_EQ(Encode(in, chars, &text), -1);

    // For n = 6 the area is 6; for n = 4 it is 5, although only four bytes come out.
    const std::size_t area = n % 3 == 0 ? n : n + 1;
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Decode(tc::b64_pton, text, area, &out), static_cast<int>(n));
    EXPECT_EQ(out, in);
    // With n = 0 the area is 0, and area - 1 would wrap round to the largest std::size_t.
    if (area > 0) {
      EXPECT_EQ(Decode(tc::b64_pton, text, area - 1, &out), -1);
    }
    EXPECT_EQ(tc::b64_pton(text.c_str(), nullptr, 0), static_cast<int>(n));
  }
}

struct DecodeCase {
  const char* name;
  std::string text;
  std::size_t targsize;
  int result;
  std::string bytes;
  int counted;  // the result with a null target
};

void RunDecodeCases(DecodeFn fn, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(Decode(fn, c.text, c.targsize, &out), c.result);
    if (c.result >= 0) {
      EXPECT_EQ(out, Bytes(c.bytes));
    }
    // Counting is checked on its own because it differs from decoding in two situations. It
    // ignores targsize, so a short area does not matter, and it does not test leftover bits:
    // "Zh==" gives -1 with an area but 1 without one.
    EXPECT_EQ(fn(c.text.c_str(), nullptr, 0), c.counted);
  }
}

// Leftover bits are the low bits of the last letter before the pads, which belong to no output
// byte. In "Zg==" the letter g is 32 (100000), whose low four bits are zero, so it decodes; h is
// 33 (100001), so "Zh==" fails. With one pad two bits are left: 8 is 60 (111100) and passes, 9 is
// 61 (111101) and fails.
TEST(Base64Decode, WhiteSpacePadsAndLeftoverBits) {
  RunDecodeCases(tc::b64_pton, {
      {"empty", "", 0, 0, "", 0},
      {"white space only", " \t\n\v\f\r", 4, 0, "", 0},
      {"one group", "Zm9v", 3, 3, "foo", 3},
      {"white space inside a group", " Z\tm\n9\rv\v\f ", 3, 3, "foo", 3},
      {"white space between groups", "Zm9v\r\nYmFy\n", 6, 6, "foobar", 6},
      {"two pads", "Zg==", 2, 1, "f", 1},
      {"one pad", "Zm8=", 3, 2, "fo", 2},
      {"white space between two pads", "Zg= \n\t=", 2, 1, "f", 1},
      {"white space after the pads", "Zg==\r\n  ", 2, 1, "f", 1},
      {"white space after one pad", "Zm8= \n", 3, 2, "fo", 2},
      {"the last two letters", "+/8=", 3, 2, "\xfb\xff", 2},
      {"one character", "Z", 8, -1, "", -1},
      {"two characters", "Zm", 8, -1, "", -1},
      {"three characters", "Zm9", 8, -1, "", -1},
      {"a group and a partial one", "Zm9vY", 8, -1, "", -1},
      {"pad first in a group", "=", 8, -1, "", -1},
      {"pad first in the second group", "Zm9v====", 8, -1, "", -1},
      {"pad second in a group", "Z===", 8, -1, "", -1},
      {"single pad after two characters", "Zg=", 8, -1, "", -1},
      {"single pad then a letter", "Zg=x", 8, -1, "", -1},
      {"second pad after three characters", "Zm8==", 8, -1, "", -1},
      {"letter after two pads", "Zg==x", 8, -1, "", -1},
      {"letter after one pad", "Zm8=x", 8, -1, "", -1},
      {"a group after the pads", "Zg==Zm9v", 8, -1, "", -1},
      {"leftover bits after two pads", "Zh==", 8, -1, "", 1},
      {"leftover bits after one pad", "Zm9=", 8, -1, "", 2},
      {"character outside the alphabet", "Zm9v-", 8, -1, "", -1},
      {"url-safe alphabet", "Zm_v", 8, -1, "", -1},
      {"byte 0x80", "Zm9v\x80", 8, -1, "", -1},
      // White space in some 8-bit locales, never here.
      {"no-break space", "Zm9v\xa0", 8, -1, "", -1},
      {"next-line byte", "Zm9v\x85", 8, -1, "", -1},
  });
}

// Each length is tried at the smallest area that works and at one byte less. "Zg==" yields one
// byte but fails with an area of 1, while the unpadded "Zm9v" fits exactly into 3.
TEST(Base64Decode, AreaSizes) {
  RunDecodeCases(tc::b64_pton, {
      {"one byte, area 2", "Zg==", 2, 1, "f", 1},
      {"one byte, area 1", "Zg==", 1, -1, "", 1},
      {"one byte, area 0", "Zg==", 0, -1, "", 1},
      {"two bytes, area 3", "Zm8=", 3, 2, "fo", 2},
      {"two bytes, area 2", "Zm8=", 2, -1, "", 2},
      {"three bytes, area 3", "Zm9v", 3, 3, "foo", 3},
      {"three bytes, area 2", "Zm9v", 2, -1, "", 3},
      {"four bytes, area 5", "Zm9vYg==", 5, 4, "foob", 4},
      {"four bytes, area 4", "Zm9vYg==", 4, -1, "", 4},
      {"six bytes, area 6", "Zm9vYmFy", 6, 6, "foobar", 6},
      {"six bytes, area 5", "Zm9vYmFy", 5, -1, "", 6},
  });
}

TEST(Base64Decode, AnAreaOf8192TakesAtMost8191Bytes) {
  // The lengths sit on both sides of the limit. 8190 is a multiple of three and fits as it is;
  // 8191 ends in a padded group and needs 8192, which just fits; 8192 is padded too and would need
  // 8193; 8193 and 9000 are larger than the area.
  for (std::size_t n : {8190u, 8191u, 8192u, 8193u, 9000u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint8_t> in(n, 0x5a);
    std::string text(4 * ((n + 2) / 3) + 1, '\0');
    // b64_ntop needs room for the NUL, so text starts one longer and is then cut to the returned
    // length.
    text.resize(static_cast<std::size_t>(tc::b64_ntop(in.data(), n, text.data(), text.size())));
    std::vector<std::uint8_t> out;
    const int expected = n < tc::kBase64AreaSize ? static_cast<int>(n) : -1;
    EXPECT_EQ(Decode(tc::b64_pton, text, tc::kBase64AreaSize, &out), expected);
    EXPECT_EQ(Decode(tc::uudecode, text, tc::kBase64AreaSize, &out), expected);
  }
}

// Leading blanks and tabs are skipped and the next blank or tab ends the word. A line break does
// not end it but is decoded as white space, so "Zm9v\r\nYmFy" gives six bytes and junk after a
// line break still fails.
TEST(Base64Decode, UudecodeTakesTheFirstWord) {
  RunDecodeCases(tc::uudecode, {
      {"two words, blank", "Zm9v YmFy", 8, 3, "foo", 3},
      {"two words, tab", "Zm9v\tYmFy", 8, 3, "foo", 3},
      {"junk after the word", "Zg== !!", 8, 1, "f", 1},
      {"leading blanks and tabs", " \t \tZm9v", 8, 3, "foo", 3},
      {"two lines are one word", "Zm9v\r\nYmFy", 8, 6, "foobar", 6},
      {"a line break inside a group", "Zm\n9v", 8, 3, "foo", 3},
      {"junk after a line break", "Zg==\n!!", 8, -1, "", -1},
      {"blanks and tabs only", " \t\t ", 8, 0, "", 0},
      {"empty", "", 8, 0, "", 0},
      {"area passed on", "Zm9v YmFy", 2, -1, "", 3},
  });
  // A writable array, compared again after the call, shows that uudecode finds the end of the word
  // without putting a NUL into the caller's text.
  char text[] = "Zm9v YmFy";
  std::uint8_t out[8];
  EXPECT_EQ(tc::uudecode(text, out, sizeof out), 3);
  EXPECT_STREQ(text, "Zm9v YmFy");
  EXPECT_EQ(tc::uudecode(nullptr, out, sizeof out), -1);
  EXPECT_EQ(tc::b64_pton(nullptr, out, sizeof out), -1);
}

// Random texts over the characters that steer the decoder, into small areas:
// whatever the result, no byte past targsize changes, a success fits the area,
// and counting agrees with decoding.
TEST(Base64Decode, NeverWritesOutsideTheArea) {
  // The letters A, Q, g and w end in four zero bits, so they are valid before two pads, while the
  // others there give leftover bits. "=" stands in the list twice to be drawn more often, and \x80
  // is outside the alphabet.
  const char alphabet[] = "AQgw/+= \n\t=\x80Zz";
  std::mt19937 rng(104);
  for (int round = 0; round < 20000; ++round) {
    std::string text(rng() % 14, 'A');
    // The - 1 leaves out the NUL that ends the array; drawing it would cut the text short.
    for (char& c : text) c = alphabet[rng() % (sizeof alphabet - 1)];
    // A text of at most 13 characters decodes to at most 9 bytes, so areas of 0 to 11 are
    // sometimes too small and sometimes more than enough.
    const std::size_t targsize = rng() % 12;
    std::vector<std::uint8_t> out;
    for (DecodeFn fn : {tc::b64_pton, tc::uudecode}) {
      const int result = Decode(fn, text, targsize, &out);
      ASSERT_LE(result, static_cast<int>(targsize)) << text;
      const int counted = fn(text.c_str(), nullptr, 0);
      // Only a success is compared: counting may accept a text that decoding refuses for a short
      // area or leftover bits.
      if (result >= 0) {
        ASSERT_EQ(counted, result) << text;
      }
    }
  }
}

}  // namespace
