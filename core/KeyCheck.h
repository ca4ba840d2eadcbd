// Whether the numbers of a key belong together: what Load asks of every key
// it reads from a file and Save of every key it writes. A changed byte in a
// prime, d, y or the CRT values, a cut file whose missing numbers stayed
// zero, or a wrong pass phrase that got past a format's only test all leave
// numbers that fail here, where they would otherwise load as success and
// save as a key no one can use.
//
// No primality tests: these are the cheap identities a real key satisfies.
// Sizes beyond core/Limits.h are refused before any arithmetic, so a file
// cannot make the check itself slow.
#pragma once

#include <openssl/bn.h>

#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

// Complete, no negative number, n within kMaxRsaModulusBits (and no other
// number larger), p, q > 1 with p q = n, e d = 1 mod p - 1 and mod q - 1,
// dmp1 = d mod (p - 1), dmq1 = d mod (q - 1), iqmp < p with q iqmp = 1 mod p.
bool Consistent(const RsaKey& key);

// Complete, no negative number, p odd and within kMaxDsaPrimeBits, q < p,
// 1 < g < p, 0 < x < q and y = g^x mod p (computed in constant time).
bool Consistent(const DsaKey& key);

// For a key that stores only x (PKCS#8): the same tests of p, q, g and x,
// then y = g^x mod p into key.pub_key, so that the key is consistent by
// construction. False, key.pub_key unchanged, when a test fails.
bool DerivePublicValue(DsaKey& key);

}  // namespace Farrowin::Security::Cryptography
