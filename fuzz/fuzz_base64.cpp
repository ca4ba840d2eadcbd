// B64_pton, uudecode and b64_ntop.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzBase64(data, size);
  return 0;
}
