// The plaintext of a PuTTY private part, encrypted with AES-256-CBC by the harness.
#include "support/Harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tessaril_fuzz::FuzzPuttyPlain(data, size);
  return 0;
}
