// A user's program: generate a key, keep stores in a vector, read through a
// const reference, and catch the library's error by its type (across the
// shared library's boundary too).
#include <tessaril/Tessaril.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace Farrowin::Security::Cryptography;

int main() {
  std::vector<Tessaril> stores(1);
  stores[0].Generate(SSHKeyTypes::RSAKey);
  stores.emplace_back();
  const Tessaril& view = stores[0];
  if (view.PublicKeyOpenSSH(SSHKeyTypes::RSAKey).rfind("ssh-rsa AAAA", 0) != 0) return 1;
  try {
    (void)stores[1].Load(std::filesystem::path("/no/such/key"));
    return 1;
  } catch (const Exception& error) {
    if (std::strcmp(error.what(), "Failed to import key from file.") != 0) return 1;
  }
  std::printf("installed Tessaril %s works\n", Tessaril::Version().c_str());
  return 0;
}
