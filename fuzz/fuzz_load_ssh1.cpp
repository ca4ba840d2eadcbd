// One reader over arbitrary file bytes, and Load of every file it takes; the
// seed corpus holds files of that format.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzLoadSsh1(data, size);
  return 0;
}
