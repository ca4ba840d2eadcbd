// What a process pays before its first key: OpenSSL's legacy provider is
// loaded only when a legacy cipher is first needed. Each case runs in a
// fresh process of its own (a "threadsafe" death test runs the test binary
// again), since what it looks at is loaded once per process.
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <cstdlib>

#include "core/OpenSsl.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

constexpr char kPass[] = "fixture-pass";

// Everything that needs no legacy cipher, in every reader and PEM path.
void LoadWithoutLegacy() {
  struct Fixture {
    const char* file;
    const char* password;
  } fixtures[] = {
      {"pem/rsa2048.pem", ""},          {"pem/rsa2048-pkcs8-enc.pem", kPass},   {"pem/rsa1024-pkcs8-v1.pem", kPass},
      {"pem/rsa1024-pkcs8-scrypt.pem", kPass}, {"pem/rsa1024-des3.pem", kPass}, {"ssh1/rsa1024.key", ""},
      {"putty/rsa2048-enc.ppk", kPass}, {"sshcom/rsa2048-3des.sshcom", kPass},
  };
  for (const Fixture& f : fixtures) {
    Tessaril ks;
    ks.Load(DataPath(f.file), f.password);
    if (tc::LegacyProviderLoaded()) {
      std::fprintf(stderr, "%s loaded the legacy provider\n", f.file);
      std::exit(1);
    }
  }
}

// A PKCS#8 key under PBES2 with DES-CBC, written through the default context
// with the legacy provider loaded there for the while: OpenSSL's reader
// falls back on the default context for a cipher its own lacks, so a host
// that keeps the legacy provider loaded would hide what is looked at here.
// The default provider stays loaded there (without it the default context,
// which some readers use, would have none); the caller unloads it.
OSSL_PROVIDER* LegacyPkcs8(const std::string& path) {
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  if (!legacy || !base) std::exit(2);
  FILE* in = std::fopen(DataPath("pem/rsa1024.pem").c_str(), "r");
  EVP_PKEY* pkey = in ? PEM_read_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
  if (in) std::fclose(in);
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  FILE* out = std::fopen(path.c_str(), "w");
  const bool written = pkey && des && out &&
                       PEM_write_PKCS8PrivateKey(out, pkey, des, nullptr, 0, nullptr, const_cast<char*>(kPass)) == 1;
  if (out) std::fclose(out);
  EVP_CIPHER_free(des);
  EVP_PKEY_free(pkey);
  OSSL_PROVIDER_unload(legacy);
  if (!written) std::exit(2);
  return base;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The bodies of the fresh processes; each exits 0 when all went as it should.
[[noreturn]] void Ssh1DesFile() {
  LoadWithoutLegacy();
  Tessaril ks;
  ks.Load(DataPath("ssh1/rsa1024-des.key"), kPass);
  std::exit(tc::LegacyProviderLoaded() ? 0 : 3);
}

[[noreturn]] void Pkcs8UnderLegacyCipher(const std::string& path) {
  OSSL_PROVIDER* base = LegacyPkcs8(path);
  LoadWithoutLegacy();
  bool loaded = false;
  {
    Tessaril ks;
    Tessaril plain;
    plain.Load(DataPath("pem/rsa1024.pem"));
    loaded = ks.Load(path, kPass) == SSHKeyTypes::RSAKey && HeldRsa(ks) == HeldRsa(plain);
  }
  OSSL_PROVIDER_unload(base);
  std::exit(loaded && tc::LegacyProviderLoaded() ? 0 : 3);
}

TEST_F(Startup, LegacyProviderWaitsForTheSsh1DesFile) {
  EXPECT_EXIT(Ssh1DesFile(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Startup, LegacyProviderWaitsForAPkcs8KeyUnderALegacyCipher) {
  TempDir dir;
  EXPECT_EXIT(Pkcs8UnderLegacyCipher(dir.Path("des.pem")), ::testing::ExitedWithCode(0), "");
}

}  // namespace
