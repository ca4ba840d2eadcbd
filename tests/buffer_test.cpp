#include "core/Buffer.h"
#include "core/BufferTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::Buffer;
using testing_support::BnFromHex;
using testing_support::Hex;

namespace {

// Takes ints so that values such as 0xff can be listed without a narrowing error; each is cut to
// one byte.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Big-endian, as GetInt reads and PutInt writes: 0x40001 becomes 00 04 00 01.
std::string U32(std::uint32_t v) { return Bytes({int(v >> 24), int((v >> 16) & 0xff), int((v >> 8) & 0xff), int(v & 0xff)}); }

std::string Unread(const Buffer& b) { return std::string(b.Ptr(), b.Len()); }

// A failed ASSERT returns from this helper alone: the test is marked failed, but its caller runs
// on.
void Fill(Buffer& b, const std::string& bytes) { ASSERT_TRUE(b.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()))); }

// Reserves count bytes and writes a recognisable pattern into them.
bool Reserve(Buffer& b, std::uint32_t count) {
  // The check below needs this start value to see whether a refused AppendSpace sets the pointer
  // to null.
  std::uint8_t* p = reinterpret_cast<std::uint8_t*>(&b);  // anything but null
  bool ok = b.AppendSpace(&p, count);
  EXPECT_EQ(ok, p != nullptr);
  if (ok) std::memset(p, 0x5a, count);
  return ok;
}

// Grows b, by served reservations only, until its storage is size, and fills
// it up to one byte short: the next request of any length grows it again.
void GrowTo(Buffer& b, std::uint32_t size) {
  const std::uint32_t slack = tc::kBufferGrowthSlack, most = tc::kBufferMaxReservation;
  while (b.m_Size < size) {
    // Leaves one free byte, so the next request of at least 1 byte has to grow the storage.
    ASSERT_TRUE(Reserve(b, b.m_Size - b.m_End - 1));
    // A growth adds the request plus the slack of 32768, so the steps are planned back from the
    // target. With 1100000 bytes remaining, one growth would need a request of 1067232, above the
    // limit of 1048576. The step is then 1100000 - 65536 - 1 = 1034463, which leaves 1100000 -
    // 1034463 - 32768 = 32769: enough for a last growth by a 1-byte request.
    const std::uint32_t remaining = size - b.m_Size;
    ASSERT_GT(remaining, slack);
    // Leave either nothing or enough for one more growth.
    const std::uint32_t step = remaining - slack <= most ? remaining - slack : std::min(most, remaining - 2 * slack - 1);
    ASSERT_TRUE(Reserve(b, step));
  }
  ASSERT_EQ(b.m_Size, size);
  ASSERT_TRUE(Reserve(b, b.m_Size - b.m_End - 1));
}

// The end stays strictly below the size: 4095 bytes fit in 4096, while 4096 bytes make the storage
// grow.
void ExpectInvariant(const Buffer& b) {
  EXPECT_LE(b.m_Start, b.m_End);
  EXPECT_LT(b.m_End, b.m_Size);
}

TEST(BufferTest, NewBufferIsEmpty) {
  Buffer b;
  EXPECT_EQ(b.m_Size, 4096u);
  EXPECT_EQ(b.Len(), 0u);
  EXPECT_EQ(b.GetNextLine(), nullptr);
  EXPECT_EQ(b.GetString(), nullptr);
  // Starts nonzero, so the zero seen below must come from GetBignum2, which sets the number even
  // when it fails.
  auto n = BnFromHex("1234");
  EXPECT_EQ(b.GetBignum2(n.get()), 0);
  EXPECT_EQ(Hex(n.get()), "0");
  EXPECT_FALSE(b.GetInt().has_value());
  EXPECT_FALSE(b.GetChar().has_value());
}

// State before the request: `written` bytes appended to a new buffer, of
// which `read` are consumed.
struct ReserveCase {
  const char* name;
  std::uint32_t written, read, request;
  bool served;
  std::uint32_t size, start, end;
};

TEST(BufferTest, ReservationAndGrowth) {
  // Half is measured against the storage, not the data. With 2049 of 4096 read, the 1951 unread
  // bytes move to the front and the end is 1951 + 100 = 2051. With 2048 read, the positions stay
  // and the size becomes 4096 + 100 + 32768 = 36964. Once all is read, writing restarts at the
  // front although 4000 + 10 would have fitted.
  const ReserveCase cases[] = {
      {"fits with one byte to spare", 0, 0, 4095, true, 4096, 0, 4095},
      {"fills the storage: grows by request + slack", 0, 0, 4096, true, 40960, 0, 4096},
      {"empty request", 10, 0, 0, true, 4096, 0, 10},
      {"largest reservation", 0, 0, 1048576, true, 1085440, 0, 1048576},
      {"one byte over the largest reservation", 0, 0, 1048577, false, 4096, 0, 0},
      {"read past half: data move to the front", 4000, 2049, 100, true, 4096, 0, 2051},
      {"read exactly half: grows instead", 4000, 2048, 100, true, 36964, 2048, 4100},
      {"everything read: writing restarts at the front", 4000, 4000, 10, true, 4096, 0, 10},
      {"refused leaves data in place", 4000, 100, 1048577, false, 4096, 100, 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    std::string data(c.written, '\0');
    // The pattern repeats only after 256 bytes, so data shifted by a smaller offset would not
    // compare equal.
    for (std::uint32_t i = 0; i < c.written; ++i) data[i] = static_cast<char>(i * 7);
    Fill(b, data);
    ASSERT_TRUE(b.Consume(c.read));
    EXPECT_EQ(Reserve(b, c.request), c.served);
    EXPECT_EQ(b.m_Size, c.size);
    EXPECT_EQ(b.m_Start, c.start);
    EXPECT_EQ(b.m_End, c.end);
    ExpectInvariant(b);
    // The unread bytes survive moves and growth.
    EXPECT_EQ(std::string(b.Ptr(), c.written - c.read), data.substr(c.read));
  }
}

TEST(BufferTest, AppendSpaceHandsOutTheEndOfTheData) {
  Buffer b;
  Fill(b, "abc");
  std::uint8_t* p = nullptr;
  ASSERT_TRUE(b.AppendSpace(&p, 0));
  EXPECT_EQ(p, b.m_Data + 3);
  EXPECT_EQ(b.Len(), 3u);
}

TEST(BufferTest, LargestStorage) {
  const std::uint32_t most = tc::kBufferMaxReservation;
  // Storage sizes from which one growth by the largest reservation lands on
  // the limit, or one byte past it.
  const std::uint32_t exact = tc::kBufferMaxSize - most - tc::kBufferGrowthSlack;
  {
    SCOPED_TRACE("growth to exactly the largest storage");
    Buffer b;
    // One free byte is left, so the reservation must grow, to exact + most + slack =
    // kBufferMaxSize.
    GrowTo(b, exact);
    EXPECT_TRUE(Reserve(b, most));
    EXPECT_EQ(b.m_Size, tc::kBufferMaxSize);
    ExpectInvariant(b);
  }
  {
    SCOPED_TRACE("growth one byte past it");
    Buffer b;
    // One byte more makes that sum kBufferMaxSize + 1. The refusal must leave the size and both
    // positions alone, and a request of most - 1 brings the sum back to the limit.
    GrowTo(b, exact + 1);
    const std::uint32_t end = b.m_End;
    EXPECT_FALSE(Reserve(b, most));
    EXPECT_EQ(b.m_Size, exact + 1);
    EXPECT_EQ(b.m_Start, 0u);
    EXPECT_EQ(b.m_End, end);
    EXPECT_TRUE(Reserve(b, most - 1));
    EXPECT_EQ(b.m_Size, tc::kBufferMaxSize);
  }
}

TEST(BufferTest, RawReadsOnShortInputDoNothing) {
  Buffer b;
  Fill(b, "abcdef");
  char dest[8] = "xxxxxxx";
  EXPECT_FALSE(b.Get(dest, 7));
  EXPECT_STREQ(dest, "xxxxxxx");
  EXPECT_FALSE(b.Consume(7));
  EXPECT_FALSE(b.ConsumeEnd(7));
  EXPECT_EQ(Unread(b), "abcdef");
  EXPECT_TRUE(b.Get(dest, 2));
  EXPECT_EQ(std::string(dest, 2), "ab");
  // After ab was read, ConsumeEnd drops f from the back and Consume drops c from the front.
  EXPECT_TRUE(b.ConsumeEnd(1));
  EXPECT_TRUE(b.Consume(1));
  EXPECT_EQ(Unread(b), "de");
}

TEST(BufferTest, FixedWidthReads) {
  Buffer b;
  Fill(b, Bytes({0x12, 0x34, 0x56, 0x78, 0xff, 0x01, 0x02, 0x03}));
  EXPECT_EQ(b.GetInt(), 0x12345678u);
  EXPECT_EQ(b.GetChar(), 255);
  // Three bytes left: no u32, nothing consumed.
  EXPECT_FALSE(b.GetInt().has_value());
  EXPECT_EQ(b.Len(), 3u);
  EXPECT_EQ(b.GetChar(), 1);
}

TEST(BufferTest, Writers) {
  Buffer b;
  ASSERT_TRUE(b.PutInt(0x01020304));
  // Only the low byte of 0x1ff is written.
  ASSERT_TRUE(b.PutChar(0x1ff));
  ASSERT_TRUE(b.PutCString("ssh-rsa"));
  ASSERT_TRUE(b.PutString("a\0b", 3));
  EXPECT_EQ(Unread(b), Bytes({1, 2, 3, 4, 0xff}) + U32(7) + "ssh-rsa" + U32(3) + std::string("a\0b", 3));
}

TEST(BufferTest, RefusedWritesWriteNothing) {
  Buffer b;
  Fill(b, "keep");
  std::vector<char> big(tc::kBufferMaxReservation + 1, 'x');
  EXPECT_FALSE(b.Append(big.data(), tc::kBufferMaxReservation + 1));
  EXPECT_FALSE(b.PutString(big.data(), tc::kBufferMaxReservation + 1));
  EXPECT_EQ(Unread(b), "keep");
  EXPECT_EQ(b.m_Size, 4096u);

  // The length and the bytes are reserved one after the other, so the
  // largest reservation still takes a string of that many bytes.
  ASSERT_TRUE(b.PutString(big.data(), tc::kBufferMaxReservation));
  EXPECT_EQ(b.Len(), 4 + 4 + tc::kBufferMaxReservation);

  // When the bytes are refused after the length went in, the length goes too.
  Buffer full;
  GrowTo(full, tc::kBufferMaxSize);
  // GrowTo left the end at kBufferMaxSize - 1, so dropping 5 bytes gives 5 usable ones beside the
  // spare byte. The length takes 4 of them, the 3 bytes of abc no longer fit, and the storage
  // cannot grow.
  ASSERT_TRUE(full.ConsumeEnd(5));  // room for the length, not for the bytes
  const std::uint32_t end = full.m_End;
  EXPECT_FALSE(full.PutString("abc", 3));
  EXPECT_EQ(full.m_End, end);
  auto n = BnFromHex("123456");
  EXPECT_FALSE(full.PutBignum2(n.get()));
  // PutBignum's count takes 2 bytes, so a 3-byte magnitude would just fit in the 5; it takes 4
  // bytes to be refused.
  auto n4 = BnFromHex("12345678");  // its bit count fits, its magnitude does not
  EXPECT_FALSE(full.PutBignum(n4.get()));
  EXPECT_EQ(full.m_End, end);
  EXPECT_EQ(full.m_Size, tc::kBufferMaxSize);
}

struct StringCase {
  const char* name;
  std::string input;
  bool ok;
  std::string content;
  std::uint32_t left;  // unread bytes afterwards
};

TEST(BufferTest, GetString) {
  const std::string longest(tc::kBufferMaxString, 'q');
  const StringCase cases[] = {
      {"longest string", U32(0x40000) + longest, true, longest, 0},
      {"one byte too long: length consumed", U32(0x40001) + "abc", false, "", 3},
      {"short data: length consumed, data unread", U32(10) + "12345", false, "", 5},
      {"empty string", U32(0), true, "", 0},
      {"short length field: nothing consumed", Bytes({0, 0, 1}), false, "", 3},
      {"NUL inside and trailing bytes", U32(3) + std::string("a\0b", 3) + "zz", true, std::string("a\0b", 3), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    Fill(b, c.input);
    std::uint32_t length = 0xdeadbeef;
    tc::CString s = b.GetString(&length);
    EXPECT_EQ(s != nullptr, c.ok);
    if (s) {
      EXPECT_EQ(length, c.content.size());
      EXPECT_EQ(std::string(s.get(), length), c.content);
      EXPECT_EQ(s.get()[length], '\0');
      // Released, the block is wiped whole, its NUL included.
      EXPECT_EQ(s.get_deleter().size, std::size_t{length} + 1);
    } else {
      EXPECT_EQ(length, 0xdeadbeefu);
    }
    EXPECT_EQ(b.Len(), c.left);
  }
}

struct NumberCase {
  const char* name;
  std::string input;
  // GetBignum2 returns the string's length without the prefix. GetBignum and GetBignumSSH include
  // their 2 and 4 count bytes: 1024 bits give 2 + 128 = 130.
  std::int32_t result;
  std::string hex;  // the number afterwards
  std::uint32_t left;
};

void RunNumberCases(const std::vector<NumberCase>& cases, std::int32_t (Buffer::*get)(BIGNUM*)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    Fill(b, c.input);
    // A nonzero start tells a number left alone from one set to zero. GetBignum2 zeroes it on
    // failure; the other two readers leave it.
    auto n = BnFromHex("c0ffee");
    EXPECT_EQ((b.*get)(n.get()), c.result);
    EXPECT_EQ(Hex(n.get()), c.hex);
    EXPECT_EQ(b.Len(), c.left);
  }
}

TEST(BufferTest, GetBignum2) {
  RunNumberCases(
      {
          {"empty string reads zero but reports 0", U32(0), 0, "0", 0},
          {"one zero byte", U32(1) + Bytes({0}), 1, "0", 0},
          {"leading zero byte counted", U32(2) + Bytes({0, 0x80}), 2, "80", 0},
          {"top bit set reads positive", U32(1) + Bytes({0xff}), 1, "ff", 0},
          {"missing string sets zero", Bytes({0, 0}), 0, "0", 2},
          {"short data sets zero", U32(10) + "12345", 0, "0", 5},
          {"length over the string limit", U32(0x40001) + "x", 0, "0", 1},
          {"trailing bytes stay", U32(2) + Bytes({1, 2, 3}), 2, "102", 1},
      },
      &Buffer::GetBignum2);
}

TEST(BufferTest, GetBignum) {
  // The count is in bits, rounded up to bytes: 9 bits take 2 bytes and 65535 bits take 8192, so
  // the last result is 2 + 8192 = 8194.
  RunNumberCases(
      {
          {"zero bits", Bytes({0, 0}), 2, "0", 0},
          {"1024 bits", Bytes({4, 0}) + std::string(127, '\0') + Bytes({5}), 130, "5", 0},
          {"short magnitude: count consumed", Bytes({4, 0}) + std::string(127, '\1'), 0, "c0ffee", 127},
          {"short count: nothing consumed", Bytes({0}), 0, "c0ffee", 1},
          {"count not checked against magnitude", Bytes({0, 16, 0, 1}), 4, "1", 0},
          {"9 bits take two bytes", Bytes({0, 9, 1, 0xff, 7}), 4, "1ff", 1},
          {"largest count", Bytes({0xff, 0xff}) + Bytes({1}) + std::string(8191, '\0'), 8194, "1" + std::string(16382, '0'), 0},
      },
      &Buffer::GetBignum);
}

TEST(BufferTest, GetBignumSSH) {
  // Counts of 0, 3 and 4 bits are refused after their 4 bytes are consumed. 16 bits take 2 bytes,
  // which gives 4 + 2 = 6. Adding 7 to 0x7fffffff to round it up would leave the signed 32-bit
  // range; the row expects a plain refusal.
  RunNumberCases(
      {
          {"0 bits refused", U32(0) + Bytes({1}), 0, "c0ffee", 1},
          {"3 bits refused", U32(3) + Bytes({3}), 0, "c0ffee", 1},
          {"4 bits refused", U32(4) + Bytes({3}), 0, "c0ffee", 1},
          {"5 bits", U32(5) + Bytes({0x1f}), 5, "1f", 0},
          {"16 bits", U32(16) + Bytes({0x80, 1, 9}), 6, "8001", 1},
          {"negative count refused", U32(0x80000000u) + Bytes({1}), 0, "c0ffee", 1},
          {"largest count, short magnitude", U32(0x7fffffff) + Bytes({1}), 0, "c0ffee", 1},
          {"short magnitude: count consumed", U32(17) + Bytes({1, 2}), 0, "c0ffee", 2},
          {"short count: nothing consumed", Bytes({0, 0, 5}), 0, "c0ffee", 3},
      },
      &Buffer::GetBignumSSH);
}

TEST(BufferTest, GetNextLine) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;  // then null
    std::uint32_t left;
  };
  const Case cases[] = {
      {"CR LF", "abc\r\n", {"abc"}, 0},
      {"LF", "abc\n", {"abc"}, 0},
      {"LF alone", "\n", {""}, 0},
      {"CR LF alone", "\r\n", {""}, 0},
      {"CR inside stays", "a\rb\n", {"a\rb"}, 0},
      {"only the last CR goes", "abc\r\r\n", {"abc\r"}, 0},
      {"last line without LF is never returned", "x\ny", {"x"}, 1},
      {"NUL is part of the line", std::string("a\0b\nc\n", 6), {std::string("a\0b", 3), "c"}, 0},
      {"no LF: nothing consumed", "abc\r", {}, 4},
      {"several lines", "one\r\ntwo\n\nthree\n", {"one", "two", "", "three"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b;
    Fill(b, c.input);
    for (const std::string& expected : c.lines) {
      char* line = b.GetNextLine();
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::string(line, expected.size()), expected);
      // Catches a line that is too long: a CR kept from abc CR LF would stand at index 3.
      EXPECT_EQ(line[expected.size()], '\0');
    }
    EXPECT_EQ(b.GetNextLine(), nullptr);
    EXPECT_EQ(b.Len(), c.left);
  }
}

TEST(BufferTest, PutBignum2) {
  struct Case {
    const char* hex;
    std::string wire;
  };
  // A positive number with its top bit set gets a zero byte in front. Negative ones are in two's
  // complement: 10000 - 4d2 = fb2e in hex. They are compared as bytes and not read back, since
  // GetBignum2 takes ff as 255.
  const Case cases[] = {
      {"0", U32(0)},
      {"7f", U32(1) + Bytes({0x7f})},
      {"80", U32(2) + Bytes({0, 0x80})},
      {"ff", U32(2) + Bytes({0, 0xff})},
      {"100", U32(2) + Bytes({1, 0})},
      {"8000", U32(3) + Bytes({0, 0x80, 0})},
      {"-1", U32(1) + Bytes({0xff})},
      {"-4d2", U32(2) + Bytes({0xfb, 0x2e})},
      {"-7f", U32(1) + Bytes({0x81})},
      // A magnitude with its top bit set keeps its extra byte when negative.
      {"-80", U32(2) + Bytes({0xff, 0x80})},
      {"-81", U32(2) + Bytes({0xff, 0x7f})},
      {"-100", U32(2) + Bytes({0xff, 0})},
      {"-8000", U32(3) + Bytes({0xff, 0x80, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Buffer b;
    auto n = BnFromHex(c.hex);
    ASSERT_TRUE(b.PutBignum2(n.get()));
    EXPECT_EQ(Unread(b), c.wire);
  }
}

TEST(BufferTest, PutBignum) {
  struct Case {
    const char* hex;
    std::string wire;
  };
  const Case cases[] = {
      {"0", Bytes({0, 0})},
      {"1", Bytes({0, 1, 1})},
      {"80", Bytes({0, 8, 0x80})},
      {"1ff", Bytes({0, 9, 1, 0xff})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Buffer b;
    auto n = BnFromHex(c.hex);
    ASSERT_TRUE(b.PutBignum(n.get()));
    EXPECT_EQ(Unread(b), c.wire);
    auto back = BnFromHex("0");
    EXPECT_EQ(b.GetBignum(back.get()), static_cast<std::int32_t>(c.wire.size()));
    EXPECT_EQ(Hex(back.get()), Hex(n.get()));
  }
  // A 16-bit bit count cannot describe a longer number.
  Buffer b;
  tc::BnPtr huge(BN_new());
  // Bit 0xffff is the 65536th, one more than the count can express.
  ASSERT_TRUE(BN_set_bit(huge.get(), 0xffff));
  EXPECT_FALSE(b.PutBignum(huge.get()));
  EXPECT_EQ(b.Len(), 0u);
}

// What the release hook saw: the size of each released block and whether
// every byte of it was zero.
std::vector<std::pair<std::uint32_t, bool>> g_released;

// Keeps the size and the verdict, not the pointer, which must not be used once the block is
// released.
void RecordRelease(const std::uint8_t* storage, std::uint32_t size) {
  g_released.emplace_back(size, std::all_of(storage, storage + size, [](std::uint8_t v) { return v == 0; }));
}

// The destructor takes the hook out even when an ASSERT leaves the test early.
struct ReleaseHookScope {
  ReleaseHookScope() {
    g_released.clear();
    tc::SetBufferReleaseHookForTesting(RecordRelease);
  }
  ~ReleaseHookScope() { tc::SetBufferReleaseHookForTesting(nullptr); }
};

TEST(BufferTest, DestructionWipesTheWholeStorage) {
  ReleaseHookScope hook;
  {
    Buffer b;
    // Marks bytes no write has touched, so that wiping the used part alone would show.
    std::memset(b.m_Data, 0xa5, b.m_Size);  // spare bytes too
    Fill(b, "secret\nnumber");
    ASSERT_NE(b.GetNextLine(), nullptr);
    b.Clear();
    // Clear wipes nothing.
    EXPECT_EQ(std::memcmp(b.m_Data, "secret", 6), 0);
    ASSERT_TRUE(g_released.empty());
  }
  ASSERT_EQ(g_released.size(), 1u);
  EXPECT_EQ(g_released[0].first, 4096u);
  EXPECT_TRUE(g_released[0].second);
}

TEST(BufferTest, GrowthWipesTheOldStorage) {
  ReleaseHookScope hook;
  {
    Buffer b;
    std::string secret(4000, 's');
    Fill(b, secret);
    // 4000 + 200 does not fit in 4096, so the data go to new storage of 37064 bytes and the old
    // block is released at once.
    ASSERT_TRUE(Reserve(b, 200));
    EXPECT_EQ(b.m_Size, 4096u + 200 + 32768);
    EXPECT_EQ(std::string(b.Ptr(), 4000), secret);  // carried over
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0].first, 4096u);
    EXPECT_TRUE(g_released[0].second);
  }
  ASSERT_EQ(g_released.size(), 2u);
  EXPECT_EQ(g_released[1].first, 4096u + 200 + 32768);
  EXPECT_TRUE(g_released[1].second);
}

}  // namespace
