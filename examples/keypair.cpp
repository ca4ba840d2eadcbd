// The library's main job: generate a key pair, save it under a pass phrase,
// load it back, and print its OpenSSH public-key line.
#include <cstdio>
#include <filesystem>
#include <string>

#include <tessaril/Tessaril.h>

using Farrowin::Security::Cryptography::SSHKeyTypes;
using Farrowin::Security::Cryptography::Tessaril;

int main(int argc, char** argv) {
  const std::string path =
      argc > 1 ? argv[1] : (std::filesystem::temp_directory_path() / "tessaril-example-id_rsa").string();
  const char* passphrase = "correct horse battery staple";
  try {
    std::printf("Tessaril %s\n", Tessaril::Version().c_str());

    Tessaril store;
    store.Generate(SSHKeyTypes::RSAKey, 2048);
    store.Save(path, passphrase);
    std::printf("saved a new 2048-bit RSA key to %s (DES-EDE3-CBC, mode 0600)\n", path.c_str());

    Tessaril loaded;
    SSHKeyTypes kind = loaded.Load(path, passphrase);
    std::printf("loaded it back as %s\n", kind == SSHKeyTypes::RSAKey ? "an RSA key" : "a DSA key");
    std::printf("%s\n", loaded.PublicKeyOpenSSH(kind).c_str());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keypair: %s\n", error.what());
    return 1;
  }
}
