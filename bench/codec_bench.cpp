// b64_ntop and b64_pton on 1 MiB beside OpenSSL's EVP_EncodeBlock and
// EVP_DecodeBlock on the same bytes, in the same run. "speedup" is OpenSSL's
// time over ours; above 1, ours is faster.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/Base64.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;

constexpr std::size_t kSize = 1 << 20;

struct Data {
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kSize);
  std::string text;     // the base64 of bytes, no line breaks
  std::string wrapped;  // the same in lines of 64 characters
  Data() {
    if (RAND_bytes(bytes.data(), static_cast<int>(kSize)) != 1) std::abort();
    text.resize(4 * ((kSize + 2) / 3) + 1);
    text.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                                         static_cast<int>(kSize))));
    for (std::size_t at = 0; at < text.size(); at += 64) wrapped += text.substr(at, 64) + "\n";
  }
};

const Data& Shared() {
  static const Data data;
  return data;
}

void BM_Encode(benchmark::State& state) {
  const Data& d = Shared();
  std::vector<char> ours(d.text.size() + 1);
  std::vector<unsigned char> theirs(d.text.size() + 1);
  // A ratio means nothing unless both give the same text.
  const int n = tc::b64_ntop(d.bytes.data(), kSize, ours.data(), ours.size());
  if (n < 0 || std::string(ours.data(), static_cast<std::size_t>(n)) != d.text) {
    state.SkipWithError("b64_ntop and EVP_EncodeBlock disagree");
    for (auto _ : state) {
    }
    return;
  }
  bench::SideBySide(
      state,
      [&] {
        benchmark::DoNotOptimize(tc::b64_ntop(d.bytes.data(), kSize, ours.data(), ours.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(EVP_EncodeBlock(theirs.data(), d.bytes.data(), static_cast<int>(kSize)));
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_Encode);

void BM_Decode(benchmark::State& state) {
  const Data& d = Shared();
  // b64_pton needs one spare byte only after a padded group; give both room.
  std::vector<std::uint8_t> ours(kSize + 3), theirs(kSize + 3);
  const int n = tc::b64_pton(d.text.c_str(), ours.data(), ours.size());
  if (n != static_cast<int>(kSize) || !std::equal(d.bytes.begin(), d.bytes.end(), ours.begin())) {
    state.SkipWithError("b64_pton does not give the bytes back");
    for (auto _ : state) {
    }
    return;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(d.text.data());
  bench::SideBySide(
      state,
      [&] {
        benchmark::DoNotOptimize(tc::b64_pton(d.text.c_str(), ours.data(), ours.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        benchmark::DoNotOptimize(EVP_DecodeBlock(theirs.data(), text, static_cast<int>(d.text.size())));
        benchmark::ClobberMemory();
      });
}
BENCHMARK(BM_Decode);

// Text in 64-character lines, as key files hold it: EVP_DecodeBlock refuses
// inner line breaks, so OpenSSL's side is its streaming decoder.
void BM_DecodeLines(benchmark::State& state) {
  const Data& d = Shared();
  std::vector<std::uint8_t> ours(kSize + 3), theirs(kSize + 3);
  if (tc::b64_pton(d.wrapped.c_str(), ours.data(), ours.size()) != static_cast<int>(kSize)) {
    state.SkipWithError("b64_pton refuses the lines");
    for (auto _ : state) {
    }
    return;
  }
  EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
  const auto* text = reinterpret_cast<const unsigned char*>(d.wrapped.data());
  bench::SideBySide(
      state,
      [&] {
        benchmark::DoNotOptimize(tc::b64_pton(d.wrapped.c_str(), ours.data(), ours.size()));
        benchmark::ClobberMemory();
      },
      [&] {
        int out = 0, last = 0;
        EVP_DecodeInit(ctx);
        EVP_DecodeUpdate(ctx, theirs.data(), &out, text, static_cast<int>(d.wrapped.size()));
        EVP_DecodeFinal(ctx, theirs.data() + out, &last);
        benchmark::DoNotOptimize(out + last);
        benchmark::ClobberMemory();
      });
  EVP_ENCODE_CTX_free(ctx);
}
BENCHMARK(BM_DecodeLines);

}  // namespace

BENCHMARK_MAIN();
