// Test-only access to Buffer's storage. No production file includes this
// header but Buffer.cpp, which defines the hook.
#pragma once

#include <cstdint>

namespace Farrowin::Security::Cryptography {

// When set, called with the storage just before it is released, after it
// was wiped, so that a test can see that nothing secret was left there.
using BufferReleaseHook = void (*)(const std::uint8_t* storage, std::uint32_t size);
void SetBufferReleaseHookForTesting(BufferReleaseHook hook);

}  // namespace Farrowin::Security::Cryptography
