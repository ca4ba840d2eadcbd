// cryptoAES CBC decryption beside OpenSSL's AES-256-CBC on the same 64 KiB,
// in the same run, and the ratio of the two ("vs_openssl", cryptoAES's
// throughput over OpenSSL's). Run with OPENSSL_ia32cap="~0x200000200000000"
// to keep OpenSSL off the AES-NI instructions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "readers/cryptoAES.h"

namespace {

using Farrowin::Security::Cryptography::cryptoAES;

constexpr int kDataSize = 64 * 1024;

struct Data {
  std::uint8_t key[32];
  std::uint8_t iv[16];
  std::vector<std::uint8_t> cipher = std::vector<std::uint8_t>(kDataSize);
  std::vector<std::uint8_t> plain = std::vector<std::uint8_t>(kDataSize);
  Data() {
    if (RAND_bytes(key, sizeof key) != 1 || RAND_bytes(iv, sizeof iv) != 1 ||
        RAND_bytes(cipher.data(), kDataSize) != 1)
      std::abort();
  }
};

Data& Shared() {
  static Data data;
  return data;
}

void OpenSslOnce(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, Data& d) {
  int outLen = 0;
  if (EVP_DecryptInit_ex2(ctx, cipher, d.key, d.iv, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1 ||
      EVP_DecryptUpdate(ctx, d.plain.data(), &outLen, d.cipher.data(), kDataSize) != 1 || outLen != kDataSize)
    std::abort();
}

void CryptoAesOnce(Data& d) {
  cryptoAES aes;
  aes.SessionKey(d.key);
  aes.SessionIV(d.iv);
  aes.Decrypt(d.plain.data(), d.cipher.data(), kDataSize);
}

void BM_OpenSslAes256CbcDecrypt(benchmark::State& state) {
  Data& d = Shared();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!cipher || !ctx) std::abort();
  for (auto _ : state) {
    OpenSslOnce(ctx, cipher, d);
    benchmark::DoNotOptimize(d.plain.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kDataSize);
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_OpenSslAes256CbcDecrypt);

void BM_CryptoAesCbcDecrypt(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state) {
    CryptoAesOnce(d);
    benchmark::DoNotOptimize(d.plain.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_CryptoAesCbcDecrypt);

template <typename F>
double Seconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Both decrypt the same 64 KiB in alternation, so that they see the same
// machine state; vs_openssl is cryptoAES's throughput over OpenSSL's.
void BM_CryptoAesVsOpenSsl(benchmark::State& state) {
  Data& d = Shared();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!cipher || !ctx) std::abort();
  // A ratio means nothing unless both give the same plaintext.
  OpenSslOnce(ctx, cipher, d);
  const std::vector<std::uint8_t> expected = d.plain;
  CryptoAesOnce(d);
  if (d.plain != expected) state.SkipWithError("cryptoAES and OpenSSL disagree");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    theirs += Seconds([&] { OpenSslOnce(ctx, cipher, d); });
    ours += Seconds([&] { CryptoAesOnce(d); });
    benchmark::DoNotOptimize(d.plain.data());
  }
  state.counters["vs_openssl"] = theirs / ours;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_CryptoAesVsOpenSsl);

}  // namespace

BENCHMARK_MAIN();
