#include <tessaril/Tessaril.h>

#include <cstdio>

int main() {
  Farrowin::Security::Cryptography::Tessaril store;
  store.Generate(Farrowin::Security::Cryptography::SSHKeyTypes::RSAKey);
  std::printf("installed Tessaril %s works\n", Farrowin::Security::Cryptography::Tessaril::Version().c_str());
  return 0;
}
