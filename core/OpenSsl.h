// The edges where a held key meets OpenSSL 3: the library context the system
// works in, and conversion between our key records and EVP_PKEY.
#pragma once

#include <openssl/evp.h>
#include <openssl/types.h>

#include "core/Keys.h"
#include "core/Owned.h"

namespace Farrowin::Security::Cryptography {

// A library context of our own with OpenSSL's default and legacy providers.
// DES-CBC (SSH-1 key files) and the old PKCS#8 ciphers live in the legacy provider,
// which a host's default context does not load; loading it here keeps those
// formats readable without changing what the host's own context offers.
// Made once and kept for the life of the process.
OSSL_LIB_CTX* LibraryContext();

// Takes the numbers out of an RSA or DSA EVP_PKEY; null when one is missing,
// and for an RSA key of more than two primes.
RsaKeyPtr RsaFromPkey(const EVP_PKEY* pkey);
DsaKeyPtr DsaFromPkey(const EVP_PKEY* pkey);

// Builds an EVP_PKEY from a complete key; null when OpenSSL refuses it.
PkeyPtr PkeyFromRsa(const RsaKey& key);
PkeyPtr PkeyFromDsa(const DsaKey& key);

// Key generation with OpenSSL's default random generator. Null when OpenSSL
// refuses the bit count or fails.
RsaKeyPtr GenerateRsaKey(int bits, unsigned long exponent);
DsaKeyPtr GenerateDsaKey(int bits);

}  // namespace Farrowin::Security::Cryptography
