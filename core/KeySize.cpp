/*
 * Bounds a key's numbers by bit length alone; sign, completeness and how they relate are for
 * Consistent to test.
 */
#include "core/KeySize.h"

#include <initializer_list>

#include "core/Limits.h"

namespace Farrowin::Security::Cryptography {
namespace {

// Absent numbers pass, and the limit is inclusive: with 16384, a 16385-bit number fails.
bool AllWithin(std::initializer_list<const BnPtr*> numbers, int bits) {
  for (const BnPtr* number : numbers)
    if (*number && BN_num_bits(number->get()) > bits) return false;
  return true;
}

}  // namespace

bool WithinSizeBounds(const RsaKey& key) {
  return AllWithin({&key.n, &key.e, &key.d, &key.p, &key.q, &key.dmp1, &key.dmq1, &key.iqmp}, kMaxRsaModulusBits);
}

bool WithinSizeBounds(const DsaKey& key) {
  // One limit serves all five, so a q longer than p can pass here.
  return AllWithin({&key.p, &key.q, &key.g, &key.pub_key, &key.priv_key}, kMaxDsaPrimeBits);
}

}  // namespace Farrowin::Security::Cryptography
