// The plaintext of a VanDyke private section, encrypted with AES-128-CBC by the harness.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzVanDykePlain(data, size);
  return 0;
}
