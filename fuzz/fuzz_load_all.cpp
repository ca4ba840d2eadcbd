// Load over arbitrary file bytes: PEM and every foreign format.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzLoad(data, size);
  return 0;
}
