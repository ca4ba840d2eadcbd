// The edges where a held key meets OpenSSL 3: the library context the system
// works in, and conversion between our key records and EVP_PKEY.
#pragma once

#include <openssl/evp.h>
#include <openssl/types.h>

#include "core/Keys.h"
#include "core/Owned.h"

namespace Farrowin::Security::Cryptography {

// A library context of our own with OpenSSL's default provider, made once,
// thread-safely, on first use and kept for the life of the process; a host
// that restricts its own default context (to FIPS algorithms, say) still
// reads every key file.
OSSL_LIB_CTX* LibraryContext();

// DES-CBC (SSH-1 key files), Blowfish, CAST, RC4 and the old PKCS#8 ciphers
// live in OpenSSL's legacy provider, whose loading costs more than reading
// most key files; it is loaded into LibraryContext() the first time one of
// them is needed, once, and kept. True when it is loaded.
bool LoadLegacyProvider();
bool LegacyProviderLoaded();

// A cipher fetched from LibraryContext(), the legacy provider loaded first
// when only it has the cipher. Null when neither has it.
CipherPtr FetchCipher(const char* name);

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
