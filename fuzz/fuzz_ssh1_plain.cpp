// The plaintext of an SSH-1 private part, encrypted with DES-CBC by the harness.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzSsh1Plain(data, size);
  return 0;
}
