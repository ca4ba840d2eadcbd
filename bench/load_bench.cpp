// Tessaril::Load of one 2048-bit RSA key in each form it reads, plain and
// encrypted, each beside OpenSSL's PEM_read_bio_PrivateKey of the same key
// as PEM (from memory) in the same run. "speedup" is OpenSSL's time over
// Load's; above 1, Load is faster.
//
// The PEM, PuTTY and SSH2 encrypted inputs are the committed fixtures (made
// from tests/data/pem/rsa2048.pem, see the READMEs there); the SSH-1 and
// VanDyke files, which no tool here writes, are built from its numbers.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "core/Keys.h"
#include "tessaril/Tessaril.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;
using bench::kPass;

struct Form {
  const char* name;
  std::string path;      // what Load reads
  const char* password;  // for both readers; "" for the plain forms
  std::string pem;       // what OpenSSL reads: the same key as PEM
  tc::SSHKeyTypes kind;
};

std::vector<Form> Forms() {
  using bench::DataPath;
  const bench::RsaBytes key = bench::RsaFromPem(DataPath("pem/rsa2048.pem"));
  auto built = [](const char* name, const std::string& bytes) {
    const std::string path = bench::ScratchPath(name);
    bench::WriteFile(path, bytes);
    return path;
  };
  const std::string plainPem = DataPath("pem/rsa2048.pem"), encPem = DataPath("pem/rsa2048-enc.pem");
  const auto rsa = tc::SSHKeyTypes::RSAKey, dsa = tc::SSHKeyTypes::DSAKey;
  return {
      {"PemTraditional", plainPem, "", plainPem, rsa},
      {"PemPkcs8", DataPath("pem/rsa2048-pkcs8.pem"), "", DataPath("pem/rsa2048-pkcs8.pem"), rsa},
      {"DsaPemTraditional", DataPath("pem/dsa1024.pem"), "", DataPath("pem/dsa1024.pem"), dsa},
      {"DsaPemPkcs8", DataPath("pem/dsa1024-pkcs8.pem"), "", DataPath("pem/dsa1024-pkcs8.pem"), dsa},
      {"Ssh1", built("rsa2048.ssh1", bench::Ssh1File(key, nullptr)), "", plainPem, rsa},
      {"Putty", DataPath("putty/rsa2048.ppk"), "", plainPem, rsa},
      {"VanDyke", built("rsa2048.vandyke", bench::VanDykeFile(key, nullptr)), "", plainPem, rsa},
      {"SshCom", DataPath("sshcom/rsa2048.sshcom"), "", plainPem, rsa},
      {"PemTraditionalEncrypted", encPem, kPass, encPem, rsa},
      {"PemPkcs8Encrypted", DataPath("pem/rsa2048-pkcs8-enc.pem"), kPass, DataPath("pem/rsa2048-pkcs8-enc.pem"), rsa},
      {"Ssh1Encrypted", built("rsa2048-des.ssh1", bench::Ssh1File(key, kPass)), kPass, encPem, rsa},
      {"PuttyEncrypted", DataPath("putty/rsa2048-enc.ppk"), kPass, encPem, rsa},
      {"VanDykeEncrypted", built("rsa2048-aes.vandyke", bench::VanDykeFile(key, kPass)), kPass, encPem, rsa},
      {"SshComEncrypted", DataPath("sshcom/rsa2048-3des.sshcom"), kPass, encPem, rsa},
  };
}

void BM_Load(benchmark::State& state, const Form& form) {
  const std::string pem = bench::ReadFile(form.pem);
  tc::Tessaril ks;
  try {
    if (ks.Load(form.path, form.password) != form.kind) state.SkipWithError("Load gave the other kind");
  } catch (const tc::Exception& error) {
    state.SkipWithError(error.what());
  }
  if (state.error_occurred()) {
    for (auto _ : state) {
    }
    return;
  }
  bool failed = false;
  bench::SideBySide(
      state, [&] { ks.Load(form.path, form.password); },
      [&] {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, const_cast<char*>(form.password));
        failed |= pkey == nullptr;
        EVP_PKEY_free(pkey);
        BIO_free(bio);
      });
  if (failed) state.SkipWithError("PEM_read_bio_PrivateKey failed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static const std::vector<Form> forms = Forms();
  for (const Form& form : forms)
    benchmark::RegisterBenchmark((std::string("BM_Load/") + form.name).c_str(), BM_Load, form);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
