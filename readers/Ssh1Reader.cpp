#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {

// Not written yet: reads no file.
RsaKeyPtr TryLoadMore(const char*, const char*) { return nullptr; }

}  // namespace Farrowin::Security::Cryptography
