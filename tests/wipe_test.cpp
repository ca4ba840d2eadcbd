// The buffers that hold decrypted key bytes are zero when they are released:
// Load of every encrypted fixture, with the right and a wrong pass phrase,
// watched through the Buffer release hook.
#include <filesystem>
#include <string>
#include <vector>

#include "core/Buffer.h"
#include "core/BufferTesting.h"
#include "support/Harness.h"
#include "support/TestSupport.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;
namespace fs = std::filesystem;

struct Release {
  std::uint32_t size;
  bool zero;
};
std::vector<Release>& Releases() {
  static std::vector<Release> releases;
  return releases;
}
void Watch(const std::uint8_t* storage, std::uint32_t size) {
  bool zero = true;
  for (std::uint32_t i = 0; i < size && zero; ++i) zero = storage[i] == 0;
  Releases().push_back({size, zero});
}

// No tool writes VanDyke files: the encrypted ones are made here from the
// numbers of the PEM fixtures.
std::vector<std::string> MadeVanDykeFiles() {
  static testing_support::TempDir dir;
  std::vector<std::string> made;
  for (const char* name : {"rsa2048", "dsa1024"}) {
    std::vector<std::string> magnitudes;
    const std::string pem = testing_support::DataPath("pem/" + std::string(name) + ".pem");
    for (const std::string& hex : testing_support::PemNumbers(pem)) {
      tc::BnPtr bn = testing_support::BnFromHex(hex);
      magnitudes.push_back(tessaril_fuzz::Magnitude(bn.get()));
    }
    const std::string path = dir.Path(std::string(name) + "-enc.vdk");
    testing_support::WriteFile(path, tessaril_fuzz::VanDykeKeyFile(name[0] == 'd', magnitudes, "fixture-pass"));
    made.push_back(path);
  }
  return made;
}

// The fixtures stored under a pass phrase, by the marks in their names.
std::vector<std::string> EncryptedFixtures(const char* folder) {
  if (std::string(folder) == "vandyke") return MadeVanDykeFiles();
  std::vector<std::string> found;
  const fs::path dir = testing_support::DataPath(folder);
  if (!fs::is_directory(dir)) return found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".md" || entry.path().extension() == ".dump") continue;
    for (const char* mark : {"-enc", "-des", "-3des", "-aes"})
      if (name.find(mark) != std::string::npos) {
        found.push_back(entry.path().string());
        break;
      }
  }
  std::sort(found.begin(), found.end());
  return found;
}

class Wipe : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { tc::SetBufferReleaseHookForTesting(Watch); }
  void TearDown() override { tc::SetBufferReleaseHookForTesting(nullptr); }
};

TEST_P(Wipe, BuffersAreZeroWhenReleased) {
  const std::vector<std::string> files = EncryptedFixtures(GetParam());
  if (files.empty()) GTEST_SKIP() << "no encrypted fixture in tests/data/" << GetParam() << " yet";
  int loaded = 0;
  for (const std::string& file : files) {
    for (const char* password : {"fixture-pass", "not-the-pass"}) {
      SCOPED_TRACE(file + " with \"" + password + "\"");
      Releases().clear();
      bool ok = true;
      {
        tc::Tessaril ks;
        try {
          ks.Load(tc::Text(file), tc::Text(password));
        } catch (const tc::Exception&) {
          ok = false;
        }
      }
      if (ok && std::string(password) == "fixture-pass") ++loaded;
      EXPECT_FALSE(Releases().empty()) << "no buffer was released";
      for (const Release& r : Releases()) EXPECT_TRUE(r.zero) << "a buffer of " << r.size << " bytes was released unwiped";
    }
  }
  // The reader read at least one of them, so the decrypted bytes went through its buffers.
  if (loaded == 0) GTEST_SKIP() << "no encrypted fixture of tests/data/" << GetParam() << " loads yet";
}

INSTANTIATE_TEST_SUITE_P(Formats, Wipe, testing::Values("ssh1", "putty", "vandyke", "sshcom"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
