// The dispose interface of the host runtime: an object that holds resources
// releases them on Dispose and stays usable afterwards.
#pragma once

#include <tessaril/Export.h>

namespace Farrowin::Platform {

class TESSARIL_API IDisposable {
 public:
  virtual ~IDisposable() = default;
  virtual void Dispose() = 0;
};

}  // namespace Farrowin::Platform
