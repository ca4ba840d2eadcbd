// The few services of the host runtime and of the Windows C runtime that the
// library relies on, written over POSIX and OpenSSL for this platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Farrowin::Platform {

// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks) of a byte
// range, as the host's Convert.ToBase64String gives it.
std::string ToBase64String(const std::uint8_t* data, std::size_t length);

// File descriptors for reading key files: always binary (no newline
// translation), read-only, never created, and closed on exec so that a child
// of the host never inherits a key file. Opened without blocking, so that a
// FIFO no one writes, or a device that waits, cannot hold the caller in
// open; a regular file reads as usual.
int _open(const char* filename);
// Bytes read (0 at the end), or -1 on error; retries reads cut short by signals.
int _read(int fd, void* buffer, unsigned int count);
// New offset, or -1.
long _lseek(int fd, long offset, int origin);
// 1 at the end of the file, 0 when data remains, -1 on error.
int _eof(int fd);
int _close(int fd);

// Owns a descriptor from _open and closes it on every return.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : m_Fd(fd) {}
  ~FileDescriptor() { Close(); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return m_Fd; }
  void Close() {
    if (m_Fd >= 0) _close(m_Fd);
    m_Fd = -1;
  }

 private:
  int m_Fd;
};

// Case-insensitive comparison of ASCII letters, byte-exact otherwise,
// independent of the process locale.
int _stricmp(const char* a, const char* b);

}  // namespace Farrowin::Platform
