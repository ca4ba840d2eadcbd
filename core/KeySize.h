// The key-size bounds of core/Limits.h applied to a key's numbers, early:
// before anything is computed from them, so that a file with huge numbers
// is refused in the time it takes to read it.
#pragma once

#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

// Every number present has at most kMaxRsaModulusBits (RSA) or
// kMaxDsaPrimeBits (DSA) bits. In a real key every other number is below the
// modulus or the prime, so this takes every key within the bound and no
// number that would make the arithmetic on it costly.
bool WithinSizeBounds(const RsaKey& key);
bool WithinSizeBounds(const DsaKey& key);

}  // namespace Farrowin::Security::Cryptography
