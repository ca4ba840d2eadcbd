// The plaintext key data of an SSH2 encrypted private key, encrypted with 3DES-CBC by the harness.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzSshComPlain(data, size);
  return 0;
}
