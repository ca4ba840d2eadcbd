// A direct decoder for the PEM private keys that Load meets most: traditional
// RSA and DSA keys, plain or encrypted as OpenSSL writes them (Proc-Type and
// DEK-Info headers), and PKCS#8 RSA and DSA keys, plain or encrypted with
// PBES2. OpenSSL 3's generic PEM reader spends most of its time looking for a
// decoder; these forms need none.
//
// It takes only inputs it recognises completely, in a strict form (the BEGIN
// line first, canonical base64 lines, minimal DER with nothing after it) for
// which OpenSSL's reader gives exactly the same numbers. Everything else is
// declined unchanged, and the caller hands it to OpenSSL's reader; so is an
// encrypted key that does not decrypt with the pass phrase given. A key read
// in full whose numbers do not belong together (core/KeyCheck.h) is refused:
// OpenSSL would read the same numbers, and Load would refuse them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Keys.h"
#include "core/Limits.h"

namespace Farrowin::Security::Cryptography {

// kRefused: a form this decoder knows holds numbers that do not belong
// together, or asks for more than the library's bounds allow (core/Limits.h:
// a key too large, or too many PBKDF2 iterations). Nothing is left for
// OpenSSL's reader to try: the input gives no key.
enum class PemDirect { kDeclined, kRsa, kDsa, kRefused };

// OpenSSL's PEM reader hands a pass phrase on through a 1024-byte buffer, and
// its readers differ in what they make of one that nearly fills it; pass
// phrases of this length or more, and empty ones, are declined so that
// OpenSSL's own handling of them applies unchanged.
constexpr std::size_t kPemPassphraseLimit = kMaxPassphraseLength;

// password is a NUL-terminated pass phrase, never null; plain keys ignore it.
// On kRsa or kDsa the key is in rsa or dsa, complete and consistent; on
// kDeclined and kRefused both stay empty.
PemDirect DecodePemDirect(const std::uint8_t* data, std::size_t length, const char* password, RsaKeyPtr& rsa,
                          DsaKeyPtr& dsa);

}  // namespace Farrowin::Security::Cryptography
