// The library's main job in a few lines: generate a key pair, save it under a
// pass phrase, load it back, and print what was done, so that
//   ssh-keygen -y -f FILE -P 'PASS PHRASE'
// can check the file. The file goes into the current directory unless a path
// is given.
#include <cstdio>
#include <exception>
#include <string>

#include <tessaril/Tessaril.h>

using Farrowin::Security::Cryptography::SSHKeyTypes;
using Farrowin::Security::Cryptography::Tessaril;

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: keypair [FILE]\n");
    return 2;
  }
  const std::string path = argc > 1 ? argv[1] : "tessaril-example-id_rsa";
  // A made-up pass phrase, printed so that the file can be checked; a real
  // program asks its user and never prints one.
  const char* passphrase = "correct horse battery staple";
  try {
    std::printf("Tessaril %s\n", Tessaril::Version().c_str());

    Tessaril store;
    store.Generate(SSHKeyTypes::RSAKey, 2048);
    store.Save(path, passphrase);
    std::printf("file:        %s (a new 2048-bit RSA key, traditional PEM, DES-EDE3-CBC, mode 0600)\n",
                path.c_str());
    std::printf("pass phrase: %s\n", passphrase);

    Tessaril loaded;
    const SSHKeyTypes kind = loaded.Load(path, passphrase);
    std::printf("loaded back: %s\n", kind == SSHKeyTypes::RSAKey ? "an RSA key" : "a DSA key");
    std::printf("%s\n", loaded.PublicKeyOpenSSH(kind).c_str());
    std::printf("check:       ssh-keygen -y -f '%s' -P '%s'\n", path.c_str(), passphrase);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "keypair: %s: %s\n", path.c_str(), error.what());
    return 1;
  }
}
