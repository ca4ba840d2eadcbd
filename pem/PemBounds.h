// What the PEM step looks at before it hands bytes to OpenSSL's PEM reader,
// which reads a key of any size and runs a key derivation of any cost: a
// PKCS#8 DSA (or DH) key makes it compute g^x mod p, which for a p of 65,536
// bits takes minutes, and an encrypted key names its own iteration count.
#pragma once

#include "core/KeyFile.h"

namespace Farrowin::Security::Cryptography {

// False when a PEM block of bytes that OpenSSL's reader would take holds a
// number above the key-size bounds (an RSA key's above kMaxRsaModulusBits,
// any other key's above kMaxDsaPrimeBits), or an encrypted key whose
// derivation asks for more than kMaxPbkdf2Iterations iterations or
// kMaxScryptWork. An encrypted PKCS#8 key is decrypted with password to see
// the key inside; one that does not decrypt here does not decrypt in
// OpenSSL's reader either. The sizes of traditional encrypted keys are left
// to the check of the key OpenSSL returns: nothing is computed from them.
bool WithinPemBounds(KeyFileBytes bytes, const char* password);

}  // namespace Farrowin::Security::Cryptography
