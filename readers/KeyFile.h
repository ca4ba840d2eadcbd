// Reading a text key file whole before it is parsed, as the PuTTY, VanDyke
// and SSH2 encrypted readers take their files in.
#pragma once

#include "keystore/Buffer.h"

namespace Farrowin::Security::Cryptography {

// Appends the whole file to file in reads of 200 bytes while _eof reports
// more data, and closes it before returning. False when it cannot be opened
// or read, or when the buffer refuses to take it in whole.
bool ReadKeyFile(const char* filename, Buffer& file);

}  // namespace Farrowin::Security::Cryptography
