// XML key values: RSAKeyValue and DSAKeyValue.
#include "keystore/Keys.h"
#include "keystore/Tessaril.h"

namespace Farrowin::Security::Cryptography {

std::string Tessaril::ToXmlString(SSHKeyTypes, bool) { throw Exception("Invalid key type."); }
void Tessaril::FromXmlString(const Text&) { throw Exception("Invalid key type."); }

}  // namespace Farrowin::Security::Cryptography
