// Reading a key file whole before it is parsed: the PEM step takes small
// files into memory at once, the PuTTY, VanDyke and SSH2 encrypted readers
// take their files into a Buffer.
#pragma once

#include <optional>

#include "core/Buffer.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {

// Appends the whole file to file in reads of 200 bytes while _eof reports
// more data, and closes it before returning. False when it cannot be opened
// or read, or when the buffer refuses to take it in whole.
bool ReadKeyFile(const char* filename, Buffer& file);

// Files up to this size are read into memory at once, so that the common
// plain PEM forms can be decoded directly; larger ones go to OpenSSL as they are.
inline constexpr long kSmallFileLimit = 1 << 20;

// The bytes of a regular file of at most kSmallFileLimit bytes. Empty when
// the file does not open (*opened false), is not such a file, or changed
// while it was read.
std::optional<Platform::SecureBytes> ReadSmallFile(const char* name, bool* opened);

}  // namespace Farrowin::Security::Cryptography
