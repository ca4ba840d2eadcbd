#include "platform/Runtime.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace Farrowin::Platform {

std::string ToBase64String(const std::uint8_t* data, std::size_t length) {
  std::string text;
  // EVP_EncodeBlock takes an int count; walk large inputs in whole groups.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  std::size_t done = 0;
  while (done < length) {
    std::size_t n = length - done < kChunk ? length - done : kChunk;
    std::size_t at = text.size();
    // The extra byte takes the NUL that EVP_EncodeBlock appends, and the later resize drops it: 5
    // input bytes give 4 * (7 / 3) = 8 characters, so 9 are reserved.
    text.resize(at + 4 * ((n + 2) / 3) + 1);
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[at]), data + done,
                                  static_cast<int>(n));
    text.resize(at + static_cast<std::size_t>(written));
    done += n;
  }
  return text;
}

int _open(const char* filename) {
  if (filename == nullptr) return -1;
  int fd;
  do {
    fd = ::open(filename, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int _read(int fd, void* buffer, unsigned int count) {
  // Keeps the byte count within the int returned.
  if (count > INT_MAX) count = INT_MAX;
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

long _lseek(int fd, long offset, int origin) {
  return static_cast<long>(::lseek(fd, static_cast<off_t>(offset), origin));
}

int _eof(int fd) {
  // Saved because finding the end moves the offset; unless it is restored, the next _read would
  // return 0.
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) return -1;
  if (::lseek(fd, here, SEEK_SET) < 0) return -1;
  return here >= end ? 1 : 0;
}

int _close(int fd) { return ::close(fd); }

int _stricmp(const char* a, const char* b) {
  auto lower = [](unsigned char c) -> int { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
  for (;; ++a, ++b) {
    int ca = lower(static_cast<unsigned char>(*a));
    int cb = lower(static_cast<unsigned char>(*b));
    // Stops at the first difference or shared NUL, so neither string is read past its end.
    if (ca != cb || ca == 0) return ca - cb;
  }
}

}  // namespace Farrowin::Platform
