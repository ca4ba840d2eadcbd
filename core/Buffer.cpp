/*
 * Holds a byte queue in one heap block, with unread bytes between m_Start and m_End: writers
 * extend the end, readers advance the start. The Put methods and Append get their room from
 * AppendSpace, which may move or replace the block, so a pointer into it is good only until the
 * next reservation. Integers, lengths and bit counts are stored big-endian. Failure is reported by
 * the return value, and a refused Put leaves the unread data as it was. A reader that refuses a
 * value after its length or bit count has already consumed that prefix.
 */
#include "core/Buffer.h"

#include <openssl/crypto.h>

#include <cstring>

#include "core/BufferTesting.h"
#include "core/ByteOrder.h"

namespace Farrowin::Security::Cryptography {
namespace {

BufferReleaseHook g_releaseHook = nullptr;

// Wipes before freeing, and calls the hook in between, so that a test can look at the wiped bytes
// while the block is still allocated.
void ReleaseStorage(std::uint8_t* data, std::uint32_t size) {
  if (data == nullptr) return;
  OPENSSL_cleanse(data, size);
  if (g_releaseHook) g_releaseHook(data, size);
  std::free(data);
}

}  // namespace

void SetBufferReleaseHookForTesting(BufferReleaseHook hook) { g_releaseHook = hook; }

// A failed malloc leaves an empty buffer of size 0; the next AppendSpace then tries to allocate
// again.
Buffer::Buffer()
    : m_Data(static_cast<std::uint8_t*>(std::malloc(kBufferInitialSize))),
      m_Size(m_Data ? kBufferInitialSize : 0),
      m_Start(0),
      m_End(0) {}

Buffer::~Buffer() { ReleaseStorage(m_Data, m_Size); }

// Forgets the data but keeps the block; the old bytes stay in it until they are overwritten or the
// block is released.
void Buffer::Clear() { m_Start = m_End = 0; }

bool Buffer::Get(void* dest, std::uint32_t count) {
  if (count > Len()) return false;
  // With no bytes to copy, m_Data or dest may be null, which memcpy does not allow even for a
  // count of 0.
  if (count) std::memcpy(dest, m_Data + m_Start, count);
  m_Start += count;
  return true;
}

bool Buffer::Consume(std::uint32_t count) {
  if (count > Len()) return false;
  m_Start += count;
  return true;
}

bool Buffer::ConsumeEnd(std::uint32_t count) {
  if (count > Len()) return false;
  m_End -= count;
  return true;
}

bool Buffer::AppendSpace(std::uint8_t** p, std::uint32_t count) {
  *p = nullptr;
  if (count > kBufferMaxReservation) return false;
  if (m_Start == m_End) m_Start = m_End = 0;
  // Keep one spare byte after the data, so that m_End < m_Size always holds.
  while (std::uint64_t{m_End} + count >= m_Size) {
    // Moving the data down is tried only when over half the block is already consumed. It sets
    // m_Start to 0, so the loop comes here at most once before it ends or grows the block.
    if (m_Start > m_Size / 2) {
      std::memmove(m_Data, m_Data + m_Start, m_End - m_Start);
      m_End -= m_Start;
      m_Start = 0;
      continue;
    }
    std::uint64_t newSize = std::uint64_t{m_Size} + count + kBufferGrowthSlack;
    if (newSize > kBufferMaxSize) return false;
    // Not realloc: the old block may hold secrets and must be wiped before it
    // goes back to the heap.
    auto* grown = static_cast<std::uint8_t*>(std::malloc(newSize));
    if (grown == nullptr) return false;
    // The consumed front is copied too, so m_Start and m_End stay valid in the new block.
    if (m_End) std::memcpy(grown, m_Data, m_End);
    ReleaseStorage(m_Data, m_Size);
    m_Data = grown;
    m_Size = static_cast<std::uint32_t>(newSize);
  }
  *p = m_Data + m_End;
  m_End += count;
  return true;
}

// Makes room without adding data: after success, appends of up to count bytes in total neither
// allocate nor move the block. With size 100, start 60, end 90 and count 20, the end is too near,
// but needed is 51, so the 30 unread bytes just move to the front.
bool Buffer::Reserve(std::uint32_t count) {
  if (m_Start == m_End) m_Start = m_End = 0;
  // The one spare byte after the data stays, as for a reservation.
  const std::uint64_t needed = std::uint64_t{m_End - m_Start} + count + 1;
  if (std::uint64_t{m_End} + count < m_Size) return true;
  if (needed > kBufferMaxSize) return false;
  if (needed <= m_Size) {
    std::memmove(m_Data, m_Data + m_Start, m_End - m_Start);
    m_End -= m_Start;
    m_Start = 0;
    return true;
  }
  auto* grown = static_cast<std::uint8_t*>(std::malloc(needed));
  if (grown == nullptr) return false;
  if (m_End > m_Start) std::memcpy(grown, m_Data + m_Start, m_End - m_Start);
  ReleaseStorage(m_Data, m_Size);
  m_End -= m_Start;
  m_Start = 0;
  m_Data = grown;
  m_Size = static_cast<std::uint32_t>(needed);
  return true;
}

bool Buffer::Append(const void* data, std::uint32_t count) {
  std::uint8_t* space;
  if (!AppendSpace(&space, count)) return false;
  if (count) std::memcpy(space, data, count);
  return true;
}

bool Buffer::PutInt(std::uint32_t value) {
  std::uint8_t bytes[4];
  StoreBe32(bytes, value);
  return Append(bytes, 4);
}

bool Buffer::PutChar(std::int32_t value) {
  const std::uint8_t byte = static_cast<std::uint8_t>(value & 0xff);
  return Append(&byte, 1);
}

bool Buffer::PutString(const void* data, std::uint32_t count) {
  if (count > kBufferMaxReservation) return false;
  std::uint8_t* space;
  if (!AppendSpace(&space, 4)) return false;
  // Written before the second reservation, which may replace the block and leave space dangling.
  StoreBe32(space, count);
  // A length without its bytes would make the rest of the buffer unreadable:
  // take the length back when the bytes are refused.
  if (!AppendSpace(&space, count)) {
    m_End -= 4;
    return false;
  }
  if (count) std::memcpy(space, data, count);
  return true;
}

bool Buffer::PutCString(const char* text) {
  return PutString(text, static_cast<std::uint32_t>(std::strlen(text)));
}

// Writes a 16-bit bit count, then the magnitude without its sign: 1025 bits give 04 01 and 129
// bytes.
bool Buffer::PutBignum(const BIGNUM* number) {
  const int bits = BN_num_bits(number);
  // The bit count has 16 bits; a longer number cannot be written truthfully.
  if (bits > 0xffff) return false;
  const int n = (bits + 7) / 8;
  // Zero has no magnitude bytes, and OPENSSL_malloc(0) returns null, which would look like a
  // failure; hence at least 1.
  auto* magnitude = static_cast<std::uint8_t*>(OPENSSL_malloc(n > 0 ? n : 1));
  if (magnitude == nullptr) return false;
  BN_bn2bin(number, magnitude);
  std::uint8_t* space;
  bool ok = AppendSpace(&space, 2);
  if (ok) {
    space[0] = static_cast<std::uint8_t>(bits >> 8);
    space[1] = static_cast<std::uint8_t>(bits);
    ok = AppendSpace(&space, static_cast<std::uint32_t>(n));
    if (ok) {
      if (n) std::memcpy(space, magnitude, n);
    } else {
      m_End -= 2;  // no bit count without its magnitude
    }
  }
  OPENSSL_clear_free(magnitude, n > 0 ? n : 1);
  return ok;
}

// Writes a length-prefixed number, with a zero byte in front when the top bit would otherwise read
// as a sign: 128 becomes 00 00 00 02 00 80. Zero is an empty string.
bool Buffer::PutBignum2(const BIGNUM* number) {
  const int n = (BN_num_bits(number) + 7) / 8;
  auto* block = static_cast<std::uint8_t*>(OPENSSL_malloc(n + 1));
  if (block == nullptr) return false;
  block[0] = 0;
  BN_bn2bin(number, block + 1);
  // Must be taken before the complement. For -200 the block 00 c8 becomes ff 38; without the ff it
  // would read as 56.
  const bool topBit = n > 0 && (block[1] & 0x80);
  if (BN_is_negative(number)) {
    // Two's complement of the whole block, the leading zero byte included.
    int carry = 1;
    for (int i = n; i >= 0; --i) {
      int v = static_cast<std::uint8_t>(~block[i]) + carry;
      block[i] = static_cast<std::uint8_t>(v);
      carry = v >> 8;
    }
  }
  bool ok = topBit ? PutString(block, n + 1) : PutString(block + 1, n);
  OPENSSL_clear_free(block, n + 1);
  return ok;
}

std::optional<std::uint32_t> Buffer::GetInt() {
  if (Len() < 4) return std::nullopt;
  std::uint32_t value = LoadBe32(m_Data + m_Start);
  m_Start += 4;
  return value;
}

std::optional<std::int32_t> Buffer::GetChar() {
  if (Len() < 1) return std::nullopt;
  return m_Data[m_Start++];
}

// Returns a copy with a NUL added, so an empty string is a non-null block. The data may itself
// contain NULs, so its true size is in length, which is set only on success.
CString Buffer::GetString(std::uint32_t* length) {
  if (Len() < 4) return nullptr;
  const std::uint32_t len = LoadBe32(m_Data + m_Start);
  m_Start += 4;
  if (len > kBufferMaxString || len > Len()) return nullptr;
  CString block(static_cast<char*>(std::malloc(len + 1)), WipingFree{std::size_t{len} + 1});
  if (!block) return nullptr;
  if (len) std::memcpy(block.get(), m_Data + m_Start, len);
  block.get()[len] = '\0';
  m_Start += len;
  if (length) *length = len;
  return block;
}

// Returns the byte count without the prefix. 0 means either a failed read or an empty string, and
// number is zero in both cases.
std::int32_t Buffer::GetBignum2(BIGNUM* number) {
  std::uint32_t len = 0;
  CString bytes = GetString(&len);
  if (!bytes) len = 0;
  const bool converted =
      BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.get()), static_cast<int>(len), number) != nullptr;
  if (!converted) {
    BN_zero(number);
    return 0;
  }
  return static_cast<std::int32_t>(len);
}

// Returns the bytes consumed, bit count included: 1024 bits give 130. A stored zero gives 2, so 0
// is left to mean failure.
std::int32_t Buffer::GetBignum(BIGNUM* number) {
  if (Len() < 2) return 0;
  const std::uint32_t bits = (std::uint32_t{m_Data[m_Start]} << 8) | m_Data[m_Start + 1];
  m_Start += 2;
  const std::uint32_t n = (bits + 7) / 8;
  if (n > Len()) return 0;
  if (!BN_bin2bn(m_Data + m_Start, static_cast<int>(n), number)) return 0;
  m_Start += n;
  return static_cast<std::int32_t>(n + 2);
}

std::int32_t Buffer::GetBignumSSH(BIGNUM* number) {
  if (Len() < 4) return 0;
  const auto bits = static_cast<std::int32_t>(LoadBe32(m_Data + m_Start));
  m_Start += 4;
  // The count is signed here, so one with its top bit set is negative and is refused as well.
  if (bits < 5) return 0;
  const std::uint32_t n = static_cast<std::uint32_t>((std::uint64_t{static_cast<std::uint32_t>(bits)} + 7) / 8);
  if (n > Len()) return 0;
  if (!BN_bin2bn(m_Data + m_Start, static_cast<int>(n), number)) return 0;
  m_Start += n;
  return static_cast<std::int32_t>(n + 4);
}

// Returns a pointer into the block, not a copy; a later append may overwrite it. For "ab\r\n" it
// consumes 4 bytes and puts the NUL on the '\r'. A last line without '\n' gives null and stays
// unread.
char* Buffer::GetNextLine() {
  if (Len() == 0) return nullptr;
  std::uint8_t* line = m_Data + m_Start;
  auto* lf = static_cast<std::uint8_t*>(std::memchr(line, '\n', Len()));
  if (lf == nullptr) return nullptr;
  m_Start += static_cast<std::uint32_t>(lf - line) + 1;
  std::uint8_t* end = lf;
  if (end > line && end[-1] == '\r') --end;
  *end = '\0';
  return reinterpret_cast<char*>(line);
}

// Stops at the first 0, so an empty (zero) number also counts as failure; the numbers before it
// keep what was read.
bool GetBignums2(Buffer& from, std::initializer_list<BIGNUM*> numbers) {
  for (BIGNUM* number : numbers)
    if (from.GetBignum2(number) == 0) return false;
  return true;
}

}  // namespace Farrowin::Security::Cryptography
