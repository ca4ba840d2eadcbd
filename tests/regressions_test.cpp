// Every input the fuzzers found a fault with, kept under fuzz/regressions/
// <target>/, run through the same harness code as the fuzz target <target>:
// each must end in a clean failure or a key, with every promise the harness
// checks kept (and, in the sanitizer build, no report and no leak).
#include <filesystem>
#include <string>
#include <vector>

#include "support/Harness.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string>& Findings() {
  static std::vector<std::string> findings;
  return findings;
}
void Record(const std::string& what) { Findings().push_back(what); }

fs::path RegressionsDir() { return fs::path(testing_support::DataPath("")) / ".." / ".." / "fuzz" / "regressions"; }

TEST(Regressions, EveryKeptInputEndsCleanly) {
  const fs::path root = RegressionsDir();
  ASSERT_TRUE(fs::is_directory(root)) << root;
  tessaril_fuzz::FindingHandler() = Record;
  int inputs = 0;
  for (const tessaril_fuzz::Target& target : tessaril_fuzz::Targets()) {
    const fs::path dir = root / target.name;
    if (!fs::is_directory(dir)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string bytes = testing_support::ReadFile(file.string());
      Findings().clear();
      target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      for (const std::string& finding : Findings()) ADD_FAILURE() << file.string() << ": " << finding;
      ++inputs;
    }
  }
  // Every directory names a target, so that no kept input is silently skipped.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    bool known = false;
    for (const tessaril_fuzz::Target& target : tessaril_fuzz::Targets()) known = known || entry.path().filename() == target.name;
    EXPECT_TRUE(known) << "no fuzz target named " << entry.path().filename();
  }
  tessaril_fuzz::FindingHandler() = tessaril_fuzz::AbortOnFinding;
  std::cout << inputs << " kept inputs run\n";
}

}  // namespace
