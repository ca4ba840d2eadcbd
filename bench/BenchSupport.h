// What the benchmarks share: fixture paths, a scratch directory, timing of
// two operations side by side, and the key files the library reads, built at
// run time from the numbers of tests/data/pem/rsa2048.pem.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

// The pass phrase of the encrypted fixtures and of every file built here.
inline constexpr char kPass[] = "fixture-pass";

std::string DataPath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// One directory for the whole run, removed at exit.
std::string ScratchPath(const std::string& name);

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs both in alternation, so that they see the same machine state, each
// first every other time (what ran just before changes what is in the
// caches), and reports each one's mean time and "speedup", OpenSSL's time
// over ours.
template <typename Ours, typename Theirs>
void SideBySide(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  double oursTotal = 0, theirsTotal = 0;
  bool oursFirst = false;
  for (auto _ : state) {
    if (oursFirst) oursTotal += Seconds(ours);
    theirsTotal += Seconds(theirs);
    if (!oursFirst) oursTotal += Seconds(ours);
    oursFirst = !oursFirst;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_us"] = oursTotal / n * 1e6;
  state.counters["openssl_us"] = theirsTotal / n * 1e6;
  state.counters["speedup"] = theirsTotal / oursTotal;
}

// The numbers of an RSA key as big-endian magnitudes, no leading zero.
struct RsaBytes {
  std::string n, e, d, p, q, dmp1, dmq1, iqmp;
};
RsaBytes RsaFromPem(const std::string& path);

// An SSH-1 RSA key file: cipher 0 when pass is null, else DES-CBC (cipher 2)
// under the first 8 bytes of MD5(pass). The private part is padded with
// padding zero bytes (rounded up to whole DES blocks).
std::string Ssh1File(const RsaBytes& key, const char* pass, std::size_t padding = 0,
                     const std::string& comment = "bench");

// A VanDyke SSH2 private key: cipher "none" when pass is null, else
// "aes128-cbc" under the first 16 bytes of SHA-1(pass). headerLines extra
// "Comment:" lines of 64 characters follow the BEGIN line; tailBytes zero
// bytes follow the private section inside the blob (more body lines).
std::string VanDykeFile(const RsaBytes& key, const char* pass, std::size_t headerLines = 0,
                        std::size_t tailBytes = 0);

// A puttygen-written PuTTY file with its comment made commentLength long and
// extraLines full base64 lines (48 zero bytes each, three AES blocks) added
// to its private part; the reader ignores bytes after the numbers.
std::string GrowPutty(const std::string& ppk, std::size_t commentLength, std::size_t extraLines);

// A puttygen-written SSH2 encrypted private key with headerLines extra
// header lines of 64 characters and extraBytes zero bytes appended to its
// blob after the key data (more body lines of 70 characters).
std::string GrowSshCom(const std::string& file, std::size_t headerLines, std::size_t extraBytes);

}  // namespace bench
