// How Load and FromXmlString scale: time per input byte for inputs from
// 4 KiB to the largest key file Load reads (kMaxKeyFileSize, a byte under
// 10 MiB), each foreign format made large in the ways real files are (a long
// comment, many header lines, many body lines), PEM keys after a long
// preface or before a long trailer (which the PEM step hands to OpenSSL's
// reader), and FromXmlString of texts of the same sizes. A shape whose
// format ends below the largest size (an SSH-1 file above one reservation,
// a string above 256 KiB, an SSH2 body or an XML element above 1 MiB) is
// timed as the refusal it then gets; "refused" marks those runs.
//
// Each benchmark times the input in alternation with the shape's smallest
// input (the key file as it is, "base") and reports "ns_per_byte", the plain
// time per byte, and "marginal", the time per byte beyond base:
// (T(n) - T(base)) / (n - base). The marginal figure leaves out the fixed
// cost of a Load, which would otherwise hide how the cost of the bytes
// grows.
//
// "peak_kib" is the growth of the resident set over the one call, measured
// once in a fresh child process (the high-water mark reset through
// /proc/self/clear_refs, then VmHWM against VmRSS), and "peak_x" that over
// the input size. A table at the end gives, for each shape, the marginal
// time per byte at each size and the largest over the smallest: near 1
// means linear, and a path that is quadratic in the input shows as figures
// that grow with the size. Run with --benchmark_repetitions=N to have the
// table keep the least of N runs of each.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/KeyFile.h"
#include "tessaril/Tessaril.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;
using bench::kPass;

constexpr std::size_t kSizes[] = {4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20, tc::kMaxKeyFileSize};

struct Shape {
  const char* name;
  bool xml;              // FromXmlString of the text, else Load of the file
  const char* password;  // for Load
  std::function<std::string(std::size_t)> make;  // bigger with its parameter
};

// The largest input of the shape that is at most size bytes.
std::string Fit(const Shape& shape, std::size_t size) {
  std::size_t low = 0, high = size;
  while (low < high) {
    const std::size_t mid = low + (high - low + 1) / 2;
    if (shape.make(mid).size() <= size)
      low = mid;
    else
      high = mid - 1;
  }
  return shape.make(low);
}

std::vector<Shape> Shapes() {
  using bench::DataPath;
  const bench::RsaBytes key = bench::RsaFromPem(DataPath("pem/rsa2048.pem"));
  const std::string ppk = bench::ReadFile(DataPath("putty/rsa2048.ppk"));
  const std::string ppkEnc = bench::ReadFile(DataPath("putty/rsa2048-enc.ppk"));
  const std::string sshcom = bench::ReadFile(DataPath("sshcom/rsa2048.sshcom"));
  const std::string pem = bench::ReadFile(DataPath("pem/rsa2048.pem"));
  // Lines of text of the kind that precede a key in a mail or a log.
  const auto text = [](std::size_t n) {
    std::string lines;
    lines.reserve(n * 64);
    for (std::size_t i = 0; i < n; ++i) lines += "Some text before or after the key, line " + std::to_string(i % 1000000) + ".\n";
    return lines;
  };
  std::string xml;
  {
    tc::Tessaril ks;
    ks.Load(DataPath("pem/rsa2048.pem"));
    xml = ks.ToXmlString(tc::SSHKeyTypes::RSAKey, true);
  }
  const std::string root = "<RSAKeyValue>", rootEnd = "</RSAKeyValue>";
  const std::string children = xml.substr(root.size(), xml.size() - root.size() - rootEnd.size());
  return {
      {"Ssh1/Padding", false, "", [=](std::size_t n) { return bench::Ssh1File(key, nullptr, n); }},
      {"Ssh1/Comment", false, "", [=](std::size_t n) { return bench::Ssh1File(key, nullptr, 0, std::string(n, 'c')); }},
      {"Ssh1Encrypted/Padding", false, kPass, [=](std::size_t n) { return bench::Ssh1File(key, kPass, n); }},
      {"Putty/Comment", false, "", [=](std::size_t n) { return bench::GrowPutty(ppk, n + 1, 0); }},
      {"Putty/Lines", false, "", [=](std::size_t n) { return bench::GrowPutty(ppk, 0, n); }},
      {"PuttyEncrypted/Lines", false, kPass, [=](std::size_t n) { return bench::GrowPutty(ppkEnc, 0, n); }},
      {"VanDyke/Header", false, "", [=](std::size_t n) { return bench::VanDykeFile(key, nullptr, n, 0); }},
      {"VanDyke/Lines", false, "", [=](std::size_t n) { return bench::VanDykeFile(key, nullptr, 0, n); }},
      {"SshCom/Header", false, "", [=](std::size_t n) { return bench::GrowSshCom(sshcom, n, 0); }},
      {"SshCom/Lines", false, "", [=](std::size_t n) { return bench::GrowSshCom(sshcom, 0, n); }},
      // The PEM step: a key after or before lines of text, which the direct
      // decoder leaves to the look before OpenSSL's reader and to that reader
      // (one line at least, so that the base takes the same path).
      {"Pem/Preface", false, "", [=](std::size_t n) { return text(n + 1) + pem; }},
      {"Pem/Trailer", false, "", [=](std::size_t n) { return pem + text(n + 1); }},
      // White space between the elements, which the reader filters out.
      {"Xml/Spaces", true, "",
       [=](std::size_t n) { return root + std::string(n, ' ') + children + std::string(n, '\n') + rootEnd; }},
      // Many elements of a name the reader skips.
      {"Xml/Elements", true, "",
       [=](std::size_t n) {
         std::string text = root;
         for (std::size_t i = 0; i < n; ++i) text += "<Note>QUFB</Note>";
         return text + children + rootEnd;
       }},
      // One long element the reader skips.
      {"Xml/LongElement", true, "",
       [=](std::size_t n) { return root + "<Note>" + std::string(n + 4, 'Q') + "</Note>" + children + rootEnd; }},
  };
}

// False when the call was refused: inputs above what a format can hold are
// timed as their refusal.
bool RunOnce(tc::Tessaril& ks, bool xml, const std::string& input, const tc::Text& text, const char* password) {
  try {
    if (xml)
      ks.FromXmlString(text);
    else
      ks.Load(input, password);
    return true;
  } catch (const tc::Exception&) {
    return false;
  }
}

long StatusKib(const char* field) {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return -1;
  char line[256];
  long kib = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, status))
    if (std::strncmp(line, field, length) == 0) kib = std::strtol(line + length, nullptr, 10);
  std::fclose(status);
  return kib;
}

// The child process: the resident set's growth over one call, in KiB. The
// same kind of call on small inputs first, so that OpenSSL's lazy set-up is
// not counted.
int Peak(int argc, char** argv) {
  if (argc != 5) return 2;
  const bool xml = std::strcmp(argv[2], "xml") == 0;
  const std::string input = argv[3];
  const char* password = argv[4];
  tc::Tessaril ks;
  try {
    if (xml) {
      tc::Tessaril warm;
      warm.Load(bench::DataPath("pem/rsa2048.pem"));
      ks.FromXmlString(warm.ToXmlString(tc::SSHKeyTypes::RSAKey, true));
    } else {
      ks.Load(bench::DataPath("putty/rsa2048-enc.ppk"), kPass);
      ks.Load(bench::DataPath("sshcom/rsa2048-3des.sshcom"), kPass);
      ks.Load(bench::DataPath("pem/rsa2048-pkcs8.pem"));
      RunOnce(ks, false, bench::DataPath("pem/ec256.pem"), tc::Text(), "");
    }
    const std::string bytes = xml ? bench::ReadFile(input) : "";
    const tc::Text text(bytes);
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) return 3;
    const long before = StatusKib("VmRSS:");
    RunOnce(ks, xml, input, text, password);
    const long peak = StatusKib("VmHWM:");
    if (before < 0 || peak < 0) return 3;
    std::printf("%ld\n", peak - before);
  } catch (const tc::Exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

std::string SelfPath() {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

long MeasurePeak(const Shape& shape, const std::string& path) {
  static const std::string self = SelfPath();
  const std::string command = "'" + self + "' --peak " + std::string(shape.xml ? "xml" : "load") + " '" + path +
                              "' '" + shape.password + "'";
  FILE* child = popen(command.c_str(), "r");
  if (!child) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  return pclose(child) == 0 ? kib : -1;
}

struct Input {
  std::string path;
  std::string bytes;  // the XML text; empty for files
  std::size_t size;
  long peakKib;
};

void BM_Growth(benchmark::State& state, const Shape& shape, const Input& base, const Input& input) {
  tc::Tessaril ks;
  const tc::Text baseText(base.bytes), text(input.bytes);
  if (!RunOnce(ks, shape.xml, base.path, baseText, shape.password)) {
    state.SkipWithError("the base input does not load");
    for (auto _ : state) {
    }
    return;
  }
  const bool refused = !RunOnce(ks, shape.xml, input.path, text, shape.password);
  double baseSeconds = 0, seconds = 0;
  for (auto _ : state) {
    baseSeconds += bench::Seconds([&] { RunOnce(ks, shape.xml, base.path, baseText, shape.password); });
    seconds += bench::Seconds([&] { RunOnce(ks, shape.xml, input.path, text, shape.password); });
  }
  const double n = static_cast<double>(state.iterations());
  const double size = static_cast<double>(input.size);
  state.counters["bytes"] = size;
  state.counters["ns_per_byte"] = seconds * 1e9 / n / size;
  state.counters["marginal"] = (seconds - baseSeconds) * 1e9 / n / (size - static_cast<double>(base.size));
  state.counters["peak_kib"] = static_cast<double>(input.peakKib);
  state.counters["peak_x"] = static_cast<double>(input.peakKib) * 1024 / size;
  state.counters["refused"] = refused;
}

// Collects every run for the table at the end.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      const auto cut = name.rfind('/');
      if (cut == std::string::npos || run.counters.count("marginal") == 0) continue;
      const auto value = [&](const char* counter) { return run.counters.at(counter).value; };
      const Point point{value("bytes"), value("ns_per_byte"), value("marginal"), value("peak_kib"),
                        value("refused") != 0};
      // With --benchmark_repetitions the least of the runs is kept: the
      // machine's other work only ever adds time.
      auto [at, added] = m_Rows[name.substr(0, cut)].try_emplace(std::stoul(name.substr(cut + 1)), point);
      if (!added && point.marginal < at->second.marginal) at->second = point;
    }
  }

  // Per shape: the marginal time per byte at each size, the largest over the
  // smallest of those, the plain time per byte at the two ends, and the
  // resident-set growth of the largest input.
  void Summary() const {
    std::printf("\nMarginal ns per byte, (T(n) - T(base)) / (n - base); * the input was refused:\n%-26s", "shape");
    for (std::size_t size : kSizes) std::printf("%8zuK", size >> 10);
    std::printf("%9s%9s%9s%10s%9s\n", "max/min", "raw 4K", "raw max", "peak KiB", "peak/in");
    for (const auto& [name, row] : m_Rows) {
      std::printf("%-26s", name.c_str());
      double low = 0, high = 0;
      bool first = true;
      for (std::size_t size : kSizes) {
        const auto at = row.find(size);
        if (at == row.end()) {
          std::printf("%9s", "-");
          continue;
        }
        if (at->second.refused)
          std::printf("%8.2f*", at->second.marginal);
        else
          std::printf("%9.2f", at->second.marginal);
        // A refusal costs less than a load: only loads are compared.
        if (at->second.refused) continue;
        low = first ? at->second.marginal : std::min(low, at->second.marginal);
        first = false;
        high = std::max(high, at->second.marginal);
      }
      const Point& small = row.begin()->second;
      const Point& large = row.rbegin()->second;
      // A marginal time at or below zero is noise over the fixed cost.
      if (low > 0)
        std::printf("%9.2f", high / low);
      else
        std::printf("%9s", "noise");
      std::printf("%9.1f%9.2f%10.0f%9.2f\n", small.nsPerByte, large.nsPerByte, large.peakKib,
                  large.peakKib * 1024 / large.bytes);
    }
  }

 private:
  struct Point {
    double bytes, nsPerByte, marginal, peakKib;
    bool refused;
  };
  std::map<std::string, std::map<std::size_t, Point>> m_Rows;
};

}  // namespace

int main(int argc, char** argv) {
  // glibc raises its mmap threshold each time a large block is freed, so
  // that how the heap serves an input would depend on the shapes run before
  // it. Set once where it ends up in a process that has loaded large files
  // (large blocks come from the heap and stay there), every input meets the
  // same heap.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) return Peak(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  static const std::vector<Shape> shapes = Shapes();
  static std::vector<Input> inputs;
  inputs.reserve(std::size(shapes) * (std::size(kSizes) + 1));
  for (const Shape& shape : shapes) {
    std::string name = shape.name;
    std::replace(name.begin(), name.end(), '/', '-');
    auto add = [&](const std::string& label, const std::string& bytes) -> const Input& {
      const std::string path = bench::ScratchPath(name + "-" + label);
      bench::WriteFile(path, bytes);
      inputs.push_back({path, shape.xml ? bytes : std::string(), bytes.size(), MeasurePeak(shape, path)});
      return inputs.back();
    };
    const Input& base = add("base", shape.make(0));
    for (std::size_t size : kSizes) {
      const Input& input = add(std::to_string(size), Fit(shape, size));
      benchmark::RegisterBenchmark((std::string("Growth/") + shape.name + "/" + std::to_string(size)).c_str(),
                                   BM_Growth, shape, base, input);
    }
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  collector.Summary();
  benchmark::Shutdown();
  return 0;
}
