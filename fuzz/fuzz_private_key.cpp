// The PrivateKey setter over arbitrary blobs.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzPrivateKey(data, size);
  return 0;
}
