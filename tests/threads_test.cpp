// Separate objects on separate threads at once: every thread loads every
// format, saves, generates and makes the texts on objects of its own, from
// the very first call of the process, so that the library context, the
// legacy provider and the kept ciphers are first made while others race for
// them. Built with -DTESSARIL_SANITIZE=thread in CI, where a data race is a
// failure; without the sanitizer it checks that every thread sees the same
// results.
#include <string>
#include <thread>
#include <vector>

#include "support/Harness.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

constexpr char kPass[] = "fixture-pass";
constexpr int kThreads = 8;

struct Fixture {
  const char* file;
  const char* password;
};
// One of each reader and of each PEM path: direct, OpenSSL's reader, a
// legacy cipher (the SSH-1 DES file) and a derivation.
constexpr Fixture kFixtures[] = {
    {"pem/rsa2048.pem", ""},
    {"pem/dsa1024-pkcs8-enc.pem", kPass},
    {"pem/rsa1024-pkcs8-v1.pem", kPass},
    {"pem/rsa1024-pkcs8-scrypt.pem", kPass},
    {"ssh1/rsa1024-des.key", kPass},
    {"putty/rsa2048-enc.ppk", kPass},
    {"putty/dsa1024.ppk", ""},
    {"sshcom/rsa2048-3des.sshcom", kPass},
};

// No tool writes VanDyke files: one is made from a PEM key's numbers.
std::string VanDykeFixture(const std::string& path) {
  std::vector<std::string> numbers;
  for (const std::string& hex : PemNumbers(DataPath("pem/rsa1024.pem")))
    numbers.push_back(tessaril_fuzz::Magnitude(BnFromHex(hex).get()));
  // In the clear: making it touches nothing of the library's own.
  WriteFile(path, tessaril_fuzz::VanDykeKeyFile(false, numbers, ""));
  return path;
}

// What one thread saw, in order, as text; on a failure, up to the step that
// failed.
void Work(const std::string& scratch, const std::string& vandyke, std::vector<std::string>& seen) {
  Tessaril ks;
  std::vector<Fixture> fixtures(std::begin(kFixtures), std::end(kFixtures));
  fixtures.push_back({vandyke.c_str(), ""});
  for (const Fixture& f : fixtures) {
    const std::string file = f.file == vandyke.c_str() ? vandyke : DataPath(f.file);
    seen.push_back(f.file);
    const SSHKeyTypes kind = ks.Load(file, f.password);
    seen.push_back(ks.PublicKeyOpenSSH(kind));
    seen.push_back(ks.PublicKeySSH(kind));
    const std::string xml = ks.ToXmlString(kind, true);
    const std::vector<std::uint8_t> blob = ks.PrivateKey(kind);
    Tessaril other;
    other.FromXmlString(xml);
    other.PrivateKey(kind, blob);
    seen.push_back(other.ToXmlString(kind, true));
    other.Save(kind, scratch, "saved-pass");
    seen.push_back("saved");
    Tessaril back;
    back.Load(scratch, "saved-pass");
    seen.push_back(back.PublicKeyOpenSSH(kind));
  }
  // Fresh keys differ from thread to thread: only their shape is compared.
  Tessaril made;
  made.Generate(SSHKeyTypes::RSAKey, 1024);
  made.Generate(SSHKeyTypes::DSAKey, 1024);
  made.Save(SSHKeyTypes::DSAKey, scratch);
  Tessaril back;
  seen.push_back(std::to_string(static_cast<int>(back.Load(scratch))));
  seen.push_back(std::to_string(back.PublicKeyOpenSSH(SSHKeyTypes::DSAKey) == made.PublicKeyOpenSSH(SSHKeyTypes::DSAKey)));
  seen.push_back(made.PublicKeyOpenSSH(SSHKeyTypes::RSAKey).substr(0, 8));
}

TEST(Threads, SeparateObjectsOnSeparateThreadsAgree) {
  TempDir dir;
  const std::string vandyke = VanDykeFixture(dir.Path("rsa1024.vdk"));
  std::vector<std::vector<std::string>> results(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      try {
        Work(dir.Path("saved-" + std::to_string(i)), vandyke, results[i]);
      } catch (const tc::Exception& error) {
        failures[i] = std::string(error.what()) + " after " + (results[i].empty() ? "nothing" : results[i].back());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], "");
    EXPECT_EQ(results[i], results[0]);
  }
  ASSERT_FALSE(results[0].empty());
  EXPECT_EQ(results[0].back(), "ssh-rsa ");
}

}  // namespace
