// The one error type of the library. Every public operation that fails throws
// it; its message is a fixed English text and never carries key material or
// a pass phrase.
#pragma once

#include <stdexcept>
#include <string>

#include <tessaril/Export.h>

namespace Farrowin::Platform {

class TESSARIL_API Exception : public std::runtime_error {
 public:
  explicit Exception(const char* message) : std::runtime_error(message) {}
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace Farrowin::Platform
