// A direct decoder for the plain PEM private keys that Load meets most:
// unencrypted traditional RSA and DSA keys and unencrypted PKCS#8 RSA and DSA
// keys. OpenSSL 3's generic PEM reader spends most of its time looking for a
// decoder; these forms need none.
//
// It takes only inputs it recognises completely, in a strict form (the BEGIN
// line first, canonical base64 lines, minimal DER with nothing after it) for
// which OpenSSL's reader gives exactly the same numbers. Everything else is
// declined unchanged, and the caller hands it to OpenSSL's reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "keystore/Keys.h"

namespace Farrowin::Security::Cryptography {

enum class PemDirect { kDeclined, kRsa, kDsa };

// On kRsa or kDsa the key is in rsa or dsa, complete; on kDeclined both stay empty.
PemDirect DecodePemDirect(const std::uint8_t* data, std::size_t length, RsaKeyPtr& rsa, DsaKeyPtr& dsa);

}  // namespace Farrowin::Security::Cryptography
