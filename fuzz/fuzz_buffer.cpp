// Buffer operations driven by the input, checked against a model.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzBuffer(data, size);
  return 0;
}
