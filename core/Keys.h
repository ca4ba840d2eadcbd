// How the library holds a key.
//
// OpenSSL 3's RSA and DSA objects are opaque and take their numbers only in
// fixed groups (n with e, p with q, all three CRT values together), so they
// cannot hold what a key store must sometimes hold: a key imported from XML
// with only some of its private numbers, or a key from a private-key blob
// that stopped early, whose later numbers are zero. A held key is therefore
// our own record of BIGNUMs, one owned pointer per number, null where the
// number is absent. OpenSSL sees a key only at its edges: a PEM key is taken
// apart into such a record on load, and a complete record is turned into an
// EVP_PKEY when it is written (core/OpenSsl.h). The deprecated low-level RSA
// and DSA calls are never used, so the build needs no compatibility setting.
#pragma once

#include <memory>

#include "core/Owned.h"

namespace Farrowin::Security::Cryptography {

struct RsaKey {
  BnPtr n, e, d, p, q, dmp1, dmq1, iqmp;

  // Every number present: what a generated, loaded or reader-made key has.
  bool Complete() const { return n && e && d && p && q && dmp1 && dmq1 && iqmp; }
  // A key whose eight numbers are all present and zero, ready to be read into.
  static std::unique_ptr<RsaKey> NewZeroed();
};

struct DsaKey {
  BnPtr p, q, g, pub_key, priv_key;

  bool Complete() const { return p && q && g && pub_key && priv_key; }
  static std::unique_ptr<DsaKey> NewZeroed();
};

using RsaKeyPtr = std::unique_ptr<RsaKey>;
using DsaKeyPtr = std::unique_ptr<DsaKey>;

// dmq1 = d mod (q - 1) and dmp1 = d mod (p - 1), the CRT exponents that the
// foreign key files do not store, divided in constant time on d and the
// primes. Returns false when OpenSSL cannot allocate.
bool ComputeCrtExponents(RsaKey& key);

// A view of a secret number that shares its storage and carries
// BN_FLG_CONSTTIME, so that OpenSSL divides and exponentiates without
// branching on its value (what OpenSSL's own RSA and DSA code does with d,
// the primes and x). Null when OpenSSL cannot allocate; freeing the view
// leaves the number alone.
BnPtr ConstTimeView(const BIGNUM* secret);

}  // namespace Farrowin::Security::Cryptography
