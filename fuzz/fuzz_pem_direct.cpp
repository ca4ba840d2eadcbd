// The direct PEM decoder against OpenSSL's PEM reader (differential).
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzPemDirect(data, size);
  return 0;
}
