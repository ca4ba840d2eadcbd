// The key kinds an operation accepts: a caller may cast any integer to
// SSHKeyTypes, and only the two named values select a key.
#pragma once

#include "tessaril/Tessaril.h"

namespace Farrowin::Security::Cryptography {

inline bool ValidKind(SSHKeyTypes type) { return type == SSHKeyTypes::RSAKey || type == SSHKeyTypes::DSAKey; }

}  // namespace Farrowin::Security::Cryptography
