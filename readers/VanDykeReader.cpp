#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {

// Not written yet: reads no file.
std::uint32_t TryLoadVanDyke(const char*, const char*, RsaKeyPtr&, DsaKeyPtr&) { return 0; }

}  // namespace Farrowin::Security::Cryptography
