// The private-key blob, the public-key blob and the public-key texts.
#include "keystore/Keys.h"
#include "keystore/Tessaril.h"

namespace Farrowin::Security::Cryptography {

std::vector<std::uint8_t> Tessaril::PrivateKey(SSHKeyTypes) { throw Exception("Invalid key type."); }
void Tessaril::PrivateKey(SSHKeyTypes, const std::vector<std::uint8_t>&) { throw Exception("Invalid key type."); }
std::vector<std::uint8_t> Tessaril::PublicKey(SSHKeyTypes) { throw Exception("Invalid key type."); }
std::string Tessaril::_PublicKey(SSHKeyTypes) { throw Exception("Invalid key type."); }
std::string Tessaril::PublicKeyOpenSSH(SSHKeyTypes Type) { return _PublicKey(Type); }
std::string Tessaril::PublicKeySSH(SSHKeyTypes Type) { return _PublicKey(Type); }
int Tessaril::WriteLen(std::uint32_t, std::uint8_t*) { return 4; }

}  // namespace Farrowin::Security::Cryptography
