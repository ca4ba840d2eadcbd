// The key store's per-operation costs on a held 2048-bit RSA key and a
// 1024-bit DSA key, each beside the nearest OpenSSL operation on the same
// key in the same run. "speedup" is OpenSSL's time over ours.
//
//   PublicKeyOpenSSH  beside i2d_PUBKEY and EVP_EncodeBlock (the public key
//                     as base64 DER)
//   PublicKeySSH      beside PEM_write_bio_PUBKEY (an armoured public key)
//   ToXmlString + FromXmlString, and the PrivateKey getter + setter, beside
//                     i2d_PrivateKey + d2i_PrivateKey (OpenSSL's own private
//                     key round trip)
//   KeyCheck          the check Load and Save make of a key's numbers
//                     (core/KeyCheck.h), beside PEM_read_bio_PrivateKey of
//                     the same key, the reader Load is measured against:
//                     ours_us is what the check adds to a Load
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/KeyCheck.h"
#include "core/Keys.h"
#include "core/OpenSsl.h"
#include "tessaril/Tessaril.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;

struct Held {
  tc::Tessaril ks;
  tc::PkeyPtr pkey;
  SSHKeyTypes kind;
  int baseId;
  explicit Held(const char* fixture) {
    const std::string path = bench::DataPath(fixture);
    kind = ks.Load(path);
    const std::string pem = bench::ReadFile(path);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    pkey.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    baseId = pkey ? EVP_PKEY_get_base_id(pkey.get()) : 0;
  }
};

Held& Key(SSHKeyTypes kind) {
  static Held rsa("pem/rsa2048.pem"), dsa("pem/dsa1024.pem");
  return kind == SSHKeyTypes::RSAKey ? rsa : dsa;
}

void OpenSslBase64Der(EVP_PKEY* pkey) {
  unsigned char* der = nullptr;
  const int n = i2d_PUBKEY(pkey, &der);
  std::string text(4 * ((static_cast<std::size_t>(n) + 2) / 3) + 1, '\0');
  benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), der, n));
  OPENSSL_free(der);
}

void OpenSslPemPublic(EVP_PKEY* pkey) {
  BIO* out = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(out, pkey);
  char* data = nullptr;
  benchmark::DoNotOptimize(std::string(data, static_cast<std::size_t>(BIO_get_mem_data(out, &data))));
  BIO_free(out);
}

void OpenSslRoundTrip(EVP_PKEY* pkey, int baseId) {
  unsigned char* der = nullptr;
  const int n = i2d_PrivateKey(pkey, &der);
  const unsigned char* p = der;
  EVP_PKEY* back = d2i_PrivateKey(baseId, nullptr, &p, n);
  benchmark::DoNotOptimize(back);
  EVP_PKEY_free(back);
  OPENSSL_clear_free(der, static_cast<std::size_t>(n));
}

// Ours and OpenSSL's must both work once before they are timed.
template <typename Ours>
void Run(benchmark::State& state, SSHKeyTypes kind, Ours&& ours, const std::function<void(Held&)>& theirs) {
  Held& held = Key(kind);
  if (held.kind != kind || !held.pkey) {
    state.SkipWithError("fixture did not load");
    for (auto _ : state) {
    }
    return;
  }
  bench::SideBySide(state, [&] { ours(held); }, [&] { theirs(held); });
}

void BM_PublicKeyOpenSSH(benchmark::State& state, SSHKeyTypes kind) {
  Run(
      state, kind, [&](Held& h) { benchmark::DoNotOptimize(h.ks.PublicKeyOpenSSH(kind)); },
      [](Held& h) { OpenSslBase64Der(h.pkey.get()); });
}

void BM_PublicKeySSH(benchmark::State& state, SSHKeyTypes kind) {
  Run(
      state, kind, [&](Held& h) { benchmark::DoNotOptimize(h.ks.PublicKeySSH(kind)); },
      [](Held& h) { OpenSslPemPublic(h.pkey.get()); });
}

void BM_XmlRoundTrip(benchmark::State& state, SSHKeyTypes kind) {
  tc::Tessaril other;
  Run(
      state, kind, [&](Held& h) { other.FromXmlString(h.ks.ToXmlString(kind, true)); },
      [](Held& h) { OpenSslRoundTrip(h.pkey.get(), h.baseId); });
}

void BM_PrivateKeyRoundTrip(benchmark::State& state, SSHKeyTypes kind) {
  tc::Tessaril other;
  Run(
      state, kind, [&](Held& h) { other.PrivateKey(kind, h.ks.PrivateKey(kind)); },
      [](Held& h) { OpenSslRoundTrip(h.pkey.get(), h.baseId); });
}

void BM_KeyCheck(benchmark::State& state, SSHKeyTypes kind) {
  const bool rsa = kind == SSHKeyTypes::RSAKey;
  const std::string pem = bench::ReadFile(bench::DataPath(rsa ? "pem/rsa2048.pem" : "pem/dsa1024.pem"));
  Held& held = Key(kind);
  const tc::RsaKeyPtr rsaKey = rsa && held.pkey ? tc::RsaFromPkey(held.pkey.get()) : nullptr;
  const tc::DsaKeyPtr dsaKey = !rsa && held.pkey ? tc::DsaFromPkey(held.pkey.get()) : nullptr;
  auto check = [&] { return rsaKey ? tc::Consistent(*rsaKey) : dsaKey && tc::Consistent(*dsaKey); };
  if (!check()) {
    state.SkipWithError("the fixture's key does not pass the check");
    for (auto _ : state) {
    }
    return;
  }
  bench::SideBySide(
      state, [&] { benchmark::DoNotOptimize(check()); },
      [&] {
        tc::BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        tc::PkeyPtr read(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        benchmark::DoNotOptimize(read.get());
      });
}

BENCHMARK_CAPTURE(BM_PublicKeyOpenSSH, Rsa2048, SSHKeyTypes::RSAKey);
BENCHMARK_CAPTURE(BM_PublicKeyOpenSSH, Dsa1024, SSHKeyTypes::DSAKey);
BENCHMARK_CAPTURE(BM_PublicKeySSH, Rsa2048, SSHKeyTypes::RSAKey);
BENCHMARK_CAPTURE(BM_PublicKeySSH, Dsa1024, SSHKeyTypes::DSAKey);
BENCHMARK_CAPTURE(BM_XmlRoundTrip, Rsa2048, SSHKeyTypes::RSAKey);
BENCHMARK_CAPTURE(BM_XmlRoundTrip, Dsa1024, SSHKeyTypes::DSAKey);
BENCHMARK_CAPTURE(BM_PrivateKeyRoundTrip, Rsa2048, SSHKeyTypes::RSAKey);
BENCHMARK_CAPTURE(BM_PrivateKeyRoundTrip, Dsa1024, SSHKeyTypes::DSAKey);
BENCHMARK_CAPTURE(BM_KeyCheck, Rsa2048, SSHKeyTypes::RSAKey);
BENCHMARK_CAPTURE(BM_KeyCheck, Dsa1024, SSHKeyTypes::DSAKey);

}  // namespace

BENCHMARK_MAIN();
