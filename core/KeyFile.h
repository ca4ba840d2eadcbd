// Reading a key file, once for the whole of Load: the PEM step and every
// reader work on the same bytes in memory.
//
// A key file may come from someone else, so the reading is bounded whatever
// the name is: a regular file larger than a Buffer can hold is refused from
// its size before a byte is read, storage is sized once from that size, and
// a name that is not a regular file (a FIFO, a device, a directory) is
// refused at once. It is opened without blocking, so a FIFO that no one
// writes does not hold Load up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Buffer.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {

// A Buffer keeps one byte of its storage spare, so this is the most it can
// hold, and so the largest key file any step of Load can take.
inline constexpr std::size_t kMaxKeyFileSize = kBufferMaxSize - 1;

// The bytes of a key file as the readers take them.
using KeyFileBytes = std::span<const std::uint8_t>;

enum class KeyFileRead {
  kRead,       // bytes holds the whole file
  kNotOpened,  // no file of that name could be opened
  kRefused,    // it opened, but is not a regular file, is too large, changed
               // while it was read or could not be read
};

// Reads the file named name whole into bytes (left empty unless kRead).
KeyFileRead ReadKeyFile(const char* name, Platform::SecureBytes& bytes);

// Copies a file's bytes into file, for a reader that parses them in place,
// growing its storage once. False when file cannot hold them.
bool ToBuffer(KeyFileBytes bytes, Buffer& file);

}  // namespace Farrowin::Security::Cryptography
