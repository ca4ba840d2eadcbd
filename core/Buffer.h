// Buffer: a growable byte buffer with a read position and a write position,
// and the SSH-style wire encodings read from and written to it.
//
// Writers append at the end; readers take from the front and consume what
// they take. Readers never read past the unread data: each says below what it
// consumes when it fails. Pointers into the storage (Ptr, GetNextLine,
// AppendSpace) stay valid until the next reservation, Clear or destruction.
// The whole storage is wiped when the buffer is destroyed.
#pragma once

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>

namespace Farrowin::Security::Cryptography {

inline constexpr std::uint32_t kBufferInitialSize = 4096;
// Largest single reservation: keeps one untrusted length from asking for a
// huge block.
inline constexpr std::uint32_t kBufferMaxReservation = 0x100000;
// Growth adds the request and this much, rather than doubling.
inline constexpr std::uint32_t kBufferGrowthSlack = 0x8000;
inline constexpr std::uint32_t kBufferMaxSize = 0xA00000;
// Longest string a reader takes; no key field comes near it.
inline constexpr std::uint32_t kBufferMaxString = 0x40000;

// Releases a string read from a buffer. The string may hold private bytes
// (a number of a private part, a comment of a decrypted file), and callers
// drop it anywhere, so the block is wiped here, whole, before it is freed.
struct WipingFree {
  std::size_t size = 0;  // of the whole block, its NUL included
  void operator()(char* block) const {
    OPENSSL_cleanse(block, size);
    std::free(block);
  }
};
// A string read from a buffer: a malloc'ed copy of its bytes with a NUL after
// them, wiped and freed when it goes.
using CString = std::unique_ptr<char, WipingFree>;

struct Buffer {
  Buffer();
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Empties the buffer; keeps (and does not wipe) the storage.
  void Clear();
  // Number of unread bytes.
  std::uint32_t Len() const { return m_End - m_Start; }
  // The first unread byte. Valid until the next reservation, Clear or destruction.
  char* Ptr() const { return reinterpret_cast<char*>(m_Data + m_Start); }

  // Copies count unread bytes to dest and consumes them. Returns false, copying
  // and consuming nothing, when fewer than count are unread.
  bool Get(void* dest, std::uint32_t count);
  // Consumes count bytes; false and nothing consumed when fewer are unread.
  bool Consume(std::uint32_t count);
  // Drops the last count unread bytes; false and nothing dropped when fewer are unread.
  bool ConsumeEnd(std::uint32_t count);

  // Reserves count bytes at the end and points *p at them. Returns false and
  // sets *p to null when the request is over kBufferMaxReservation or the
  // storage would grow past kBufferMaxSize (or cannot be had); the unread
  // bytes are then kept, though they may have moved to the front.
  bool AppendSpace(std::uint8_t** p, std::uint32_t count);
  // Grows the storage once, so that count more bytes can be appended with no
  // further growth: a caller that knows how much is coming (a whole file, or
  // a bound on what it decodes to) then copies it once rather than at every
  // growth step. Unlike a reservation, count may be up to what the storage
  // can hold; the data is kept. False, with nothing changed, when the
  // storage would grow past kBufferMaxSize or cannot be had.
  bool Reserve(std::uint32_t count);
  // The writers below return false, having written nothing, when the
  // reservation is refused.
  bool Append(const void* data, std::uint32_t count);
  bool PutInt(std::uint32_t value);
  bool PutChar(std::int32_t value);
  bool PutString(const void* data, std::uint32_t count);
  bool PutCString(const char* text);
  // SSH-1 number: 16-bit bit count, then the magnitude.
  bool PutBignum(const BIGNUM* number);
  // RFC 4251 mpint.
  bool PutBignum2(const BIGNUM* number);

  // u32; empty (nothing consumed) when fewer than 4 bytes are unread.
  [[nodiscard]] std::optional<std::uint32_t> GetInt();
  // One byte as 0 to 255; empty (nothing consumed) when no byte is unread.
  [[nodiscard]] std::optional<std::int32_t> GetChar();
  // A string: u32 length L, then L bytes, returned as a NUL-terminated copy;
  // *length receives L on success. Null when fewer than 4 bytes are unread
  // (nothing consumed), or when L is over kBufferMaxString or more than what
  // follows (the 4 length bytes stay consumed).
  [[nodiscard]] CString GetString(std::uint32_t* length = nullptr);
  // A string read as an unsigned big-endian magnitude into number. Returns its
  // length, or 0 (number set to zero) for a missing or empty string; consumes
  // as GetString.
  std::int32_t GetBignum2(BIGNUM* number);
  // SSH-1 number into number; returns 2 + magnitude bytes, or 0 with number
  // unchanged. Fewer than 2 bytes: nothing consumed; a short magnitude: the
  // 2 count bytes stay consumed.
  std::int32_t GetBignum(BIGNUM* number);
  // u32 bit count B (refused below 5, and from 2^31 on), then the magnitude;
  // returns 4 + magnitude bytes, or 0 with number unchanged. Fewer than 4
  // bytes: nothing consumed; otherwise the 4 count bytes stay consumed.
  std::int32_t GetBignumSSH(BIGNUM* number);
  // The next LF-terminated line, NUL-terminated in place, without its LF and
  // one CR before it. Null, nothing consumed, when no LF follows. The text
  // lives in the buffer's storage: valid until the next reservation, Clear or
  // destruction; the caller does not free it.
  char* GetNextLine();

  std::uint8_t* m_Data;
  std::uint32_t m_Size;
  std::uint32_t m_Start;
  std::uint32_t m_End;
};

// Reads numbers with GetBignum2, in order; false at the first one that is
// missing or empty, which is left, with the numbers after it, as it was.
bool GetBignums2(Buffer& from, std::initializer_list<BIGNUM*> numbers);

}  // namespace Farrowin::Security::Cryptography
