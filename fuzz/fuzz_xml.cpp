// FromXmlString over arbitrary text.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzXml(data, size);
  return 0;
}
