#include "core/KeyFile.h"

#include <sys/stat.h>

#include "platform/Runtime.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

constexpr unsigned kReadChunk = 200;

// Grows the storage once to the file's size, so that taking a large file in
// 200-byte pieces does not copy it again at every growth step. The buffer
// grows by its own rule and is left empty; a file too large for one
// reservation is left to the piecewise appends, which refuse it as before.
void Reserve(int fd, Buffer& file) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return;
  if (static_cast<unsigned long long>(st.st_size) > kBufferMaxReservation) return;
  const auto size = static_cast<std::uint32_t>(st.st_size);
  std::uint8_t* space = nullptr;
  if (file.AppendSpace(&space, size)) file.ConsumeEnd(size);
}

}  // namespace

std::optional<Platform::SecureBytes> ReadSmallFile(const char* name, bool* opened) {
  const int fd = Platform::_open(name);
  *opened = fd >= 0;
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Platform::SecureBytes> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kSmallFileLimit) {
    bytes.emplace(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
      const int n = Platform::_read(fd, bytes->data() + done, static_cast<unsigned>(bytes->size() - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that changed under us is left to OpenSSL's own reading.
    if (done != bytes->size() || Platform::_read(fd, &st, 1) != 0) bytes.reset();
  }
  Platform::_close(fd);
  return bytes;
}

bool ReadKeyFile(const char* filename, Buffer& file) {
  Platform::FileDescriptor fd(Platform::_open(filename));
  if (fd.get() < 0) return false;
  Reserve(fd.get(), file);
  // A key file in the clear is the private key itself.
  Platform::SecureArray<kReadChunk> chunk;
  for (;;) {
    const int atEnd = Platform::_eof(fd.get());
    if (atEnd == 1) return true;
    if (atEnd != 0) return false;
    const int got = Platform::_read(fd.get(), chunk.data, kReadChunk);
    if (got < 0) return false;
    // A file cut short while it is read: keep what was there rather than
    // ask again forever.
    if (got == 0) return true;
    if (!file.Append(chunk.data, static_cast<std::uint32_t>(got))) return false;
  }
}

}  // namespace Farrowin::Security::Cryptography
