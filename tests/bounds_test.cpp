// Hostile inputs: each bound on what a key file may make Load do, shown by
// how the input is built (a file too large that is never read, a FIFO no one
// writes, a number whose exponentiation would take minutes, a derivation
// that would take hours), not by timing.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "core/KeyFile.h"
#include "core/Limits.h"
#include "core/OpenSsl.h"
#include "pem/PemBounds.h"
#include "pem/PemDirect.h"
#include "pem/PemReader.h"
#include "readers/Readers.h"
#include "support/Harness.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

constexpr char kFailed[] = "Failed to import key from file.";

// Bytes this process has read through read(2) and its kin so far.
long long BytesRead() {
  FILE* io = std::fopen("/proc/self/io", "r");
  if (io == nullptr) return -1;
  long long value = -1;
  char line[128];
  while (std::fgets(line, sizeof line, io))
    if (std::sscanf(line, "rchar: %lld", &value) == 1) break;
  std::fclose(io);
  return value;
}

// A sparse file: its size costs no disk, and reading it would show in rchar.
void MakeSparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(Bounds, FileSizeIsJudgedBeforeAnyByteIsRead) {
  TempDir dir;
  struct Case {
    const char* name;
    off_t size;
    bool read;
  } cases[] = {
      {"at the cap", static_cast<off_t>(tc::kMaxKeyFileSize), true},
      {"one byte over", static_cast<off_t>(tc::kMaxKeyFileSize) + 1, false},
      {"11 MiB", off_t{11} << 20, false},
      {"2 GiB", off_t{2} << 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("sparse");
    MakeSparse(path, c.size);
    const long long before = BytesRead();
    ASSERT_GE(before, 0);
    Tessaril ks;
    EXPECT_THROW_MESSAGE(ks.Load(path), kFailed);
    const long long read = BytesRead() - before;
    // The /proc reads themselves count a few hundred bytes.
    if (c.read)
      EXPECT_GE(read, static_cast<long long>(c.size));
    else
      EXPECT_LT(read, 64 << 10);
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    EXPECT_EQ(tc::TryLoadPutty(path.c_str(), "", rsa, dsa), 0u);
  }
}

// Loads name on another thread; a name that blocked Load would show as a
// timeout here, not as a hung test: opening the FIFO for writing then
// releases it.
void ExpectPromptRefusal(const std::string& name, const std::string& fifo = "") {
  auto load = std::async(std::launch::async, [name] {
    Tessaril ks;
    try {
      ks.Load(name);
    } catch (const tc::Exception& error) {
      return std::string(error.what());
    }
    return std::string("loaded");
  });
  if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << name << " held Load up";
    if (!fifo.empty()) ::close(::open(fifo.c_str(), O_RDWR));
  }
  EXPECT_EQ(load.get(), kFailed) << name;
}

TEST(Bounds, NamesThatAreNotRegularFilesAreRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  SCOPED_TRACE("FIFO without a writer");
  ExpectPromptRefusal(fifo, fifo);

  // A pipe that never ends, as a process substitution gives one. Its writer
  // stops when the reading end goes.
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string endless = "/proc/self/fd/" + std::to_string(ends[0]);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const std::string line(4096, 'y');
    while (!stop && ::write(ends[1], line.data(), line.size()) > 0) {
    }
  });
  ExpectPromptRefusal(endless);
  stop = true;
  ::close(ends[0]);
  writer.join();
  ::close(ends[1]);

  for (const char* device : {"/dev/zero", "/dev/null"}) ExpectPromptRefusal(device);
  ExpectPromptRefusal(dir.path().string());

  Tessaril ks;
  EXPECT_THROW_MESSAGE(ks.Load(fifo), kFailed);
  EXPECT_TRUE(HeldRsa(ks).empty());
}

// ---- Numbers ---------------------------------------------------------------

// A number of exactly bits bits, odd.
tc::BnPtr Bits(int bits) {
  tc::BnPtr n(BN_new());
  BN_set_bit(n.get(), bits - 1);
  BN_set_bit(n.get(), 0);
  return n;
}
tc::BnPtr Word(unsigned long value) {
  tc::BnPtr n(BN_new());
  BN_set_word(n.get(), value);
  return n;
}

std::string PemOf(EVP_PKEY* pkey, bool traditional) {
  tc::BioPtr out(BIO_new(BIO_s_mem()));
  const int written = traditional
                          ? PEM_write_bio_PrivateKey_traditional(out.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr)
                          : PEM_write_bio_PrivateKey(out.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(written, 1);
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// A DSA key as PKCS#8, which stores x only: reading it computes g^x mod p.
std::string Pkcs8Dsa(int pBits, int xBits) {
  tc::DsaKey key;
  key.p = Bits(pBits);
  key.q = Bits(160);
  key.g = Word(2);
  key.pub_key = Word(4);
  key.priv_key = Bits(xBits);
  tc::PkeyPtr pkey = tc::PkeyFromDsa(key);
  EXPECT_TRUE(pkey);
  return pkey ? PemOf(pkey.get(), false) : "";
}

// A key whose numbers belong together, so that only its size decides.
std::string TraditionalRsa(int nBits) {
  const tc::RsaKey key = ConsistentRsa(nBits);
  tc::PkeyPtr pkey = tc::PkeyFromRsa(key);
  EXPECT_TRUE(pkey);
  return pkey ? PemOf(pkey.get(), true) : "";
}

// The same PEM with its base64 in lines of 76 characters: a form the direct
// decoder leaves to OpenSSL's reader.
std::string Rewrapped(const std::string& pem) {
  const std::size_t bodyStart = pem.find('\n') + 1;
  const std::size_t bodyEnd = pem.rfind("-----END");
  std::string base64;
  for (std::size_t i = bodyStart; i < bodyEnd; ++i)
    if (pem[i] != '\n') base64 += pem[i];
  std::string out = pem.substr(0, bodyStart);
  for (std::size_t at = 0; at < base64.size(); at += 76) out += base64.substr(at, 76) + "\n";
  return out + pem.substr(bodyEnd);
}

tc::KeyFileBytes BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct Outcome {
  tc::PemDirect direct;
  bool withinBounds;
  bool loaded;
};

Outcome Try(const std::string& text, const char* password = "") {
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  Outcome outcome{tc::DecodePemDirect(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), password, rsa,
                                      dsa),
                  tc::WithinPemBounds(BytesOf(text), password), false};
  TempDir dir;
  const std::string path = dir.Path("key.pem");
  WriteFile(path, text);
  Tessaril ks;
  try {
    ks.Load(path, password);
    outcome.loaded = true;
  } catch (const tc::Exception& error) {
    EXPECT_STREQ(error.what(), kFailed);
  }
  return outcome;
}

TEST(Bounds, KeySizesAreRefusedBeforeAnythingIsComputed) {
  using tc::PemDirect;
  struct Case {
    const char* name;
    std::string pem;
    PemDirect direct;  // what the direct decoder makes of the canonical form
    bool loads;
  } cases[] = {
      {"DSA p of 10,000 bits", Pkcs8Dsa(tc::kMaxDsaPrimeBits, 64), PemDirect::kDsa, true},
      {"DSA p of 10,001 bits", Pkcs8Dsa(tc::kMaxDsaPrimeBits + 1, 64), PemDirect::kRefused, false},
      // Minutes of exponentiation had it been computed.
      {"DSA p and x of 65,536 bits", Pkcs8Dsa(65536, 65536), PemDirect::kRefused, false},
      {"DSA x of 65,536 bits", Pkcs8Dsa(1024, 65536), PemDirect::kRefused, false},
      {"RSA n of 16,384 bits", TraditionalRsa(tc::kMaxRsaModulusBits), PemDirect::kRsa, true},
      {"RSA n of 16,385 bits", TraditionalRsa(tc::kMaxRsaModulusBits + 1), PemDirect::kRefused, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome canonical = Try(c.pem);
    EXPECT_EQ(canonical.direct, c.direct);
    EXPECT_EQ(canonical.loaded, c.loads);
    // Declined by the direct decoder, the same key meets the look taken
    // before OpenSSL's reader.
    const Outcome rewrapped = Try(Rewrapped(c.pem));
    EXPECT_EQ(rewrapped.direct, PemDirect::kDeclined);
    EXPECT_EQ(rewrapped.withinBounds, c.loads);
    EXPECT_EQ(rewrapped.loaded, c.loads);
  }
}

TEST(Bounds, ReadersRefuseKeysAboveTheBounds) {
  using tessaril_fuzz::Magnitude;
  const auto magnitude = [](int bits) { return Magnitude(Bits(bits).get()); };
  const std::string small = magnitude(64);
  // Keys whose numbers belong together, so that only the sizes decide.
  auto numbers = [](const tc::RsaKey& k) {
    std::vector<std::string> out;
    for (const tc::BnPtr* n : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp}) out.push_back(Magnitude(n->get()));
    return out;
  };
  auto dsaNumbers = [](const tc::DsaKey& k) {
    std::vector<std::string> out;
    for (const tc::BnPtr* n : {&k.p, &k.q, &k.g, &k.pub_key, &k.priv_key}) out.push_back(Magnitude(n->get()));
    return out;
  };
  struct Case {
    const char* name;
    bool dsa;
    std::vector<std::string> numbers;
    bool loads;
  } cases[] = {
      {"RSA n of 16,384 bits", false, numbers(ConsistentRsa(tc::kMaxRsaModulusBits)), true},
      {"RSA n of 16,385 bits", false, numbers(ConsistentRsa(tc::kMaxRsaModulusBits + 1)), false},
      {"RSA d longer than the bound", false,
       {small, "\x01\x01", magnitude(tc::kMaxRsaModulusBits + 1), small, small, small, small, small}, false},
      {"DSA p of 10,000 bits", true, dsaNumbers(ConsistentDsa(tc::kMaxDsaPrimeBits)), true},
      {"DSA p of 10,001 bits", true, dsaNumbers(ConsistentDsa(tc::kMaxDsaPrimeBits + 1)), false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key.vdk");
    WriteFile(path, tessaril_fuzz::VanDykeKeyFile(c.dsa, c.numbers, ""));
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    EXPECT_EQ(tc::TryLoadVanDyke(path.c_str(), "", rsa, dsa), c.loads ? 1u : 0u);
    Tessaril ks;
    if (c.loads)
      EXPECT_EQ(ks.Load(path), c.dsa ? SSHKeyTypes::DSAKey : SSHKeyTypes::RSAKey);
    else
      EXPECT_THROW_MESSAGE(ks.Load(path), kFailed);
  }
}

// ---- Key derivation ----------------------------------------------------------

// An EncryptedPrivateKeyInfo under the given algorithm, with bytes that are
// never decrypted: each case is refused before its derivation would run.
std::string Encrypted(X509_ALGOR* algorithm) {
  EXPECT_NE(algorithm, nullptr);
  tc::Owned<X509_SIG, X509_SIG_free> sig(X509_SIG_new());
  X509_ALGOR* into = nullptr;
  ASN1_OCTET_STRING* data = nullptr;
  X509_SIG_getm(sig.get(), &into, &data);
  EXPECT_EQ(X509_ALGOR_copy(into, algorithm), 1);
  X509_ALGOR_free(algorithm);
  const unsigned char garbage[64] = {1, 2, 3};
  EXPECT_EQ(ASN1_OCTET_STRING_set(data, garbage, sizeof garbage), 1);
  tc::BioPtr out(BIO_new(BIO_s_mem()));
  EXPECT_EQ(PEM_write_bio_PKCS8(out.get(), sig.get()), 1);
  char* text = nullptr;
  const long length = BIO_get_mem_data(out.get(), &text);
  return std::string(text, static_cast<std::size_t>(length));
}

TEST(Bounds, KeyDerivationsAboveTheBoundsAreRefusedBeforeDeriving) {
  unsigned char salt[8] = {9, 8, 7, 6, 5, 4, 3, 2}, iv[16] = {};
  const auto pbkdf2 = [&](int iterations) {
    return Encrypted(PKCS5_pbe2_set_iv_ex(EVP_aes_256_cbc(), iterations, salt, sizeof salt, iv, NID_hmacWithSHA256,
                                          nullptr));
  };
  const auto pbes1 = [&](int iterations) {
    return Encrypted(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, iterations, salt, sizeof salt));
  };
  const int over = static_cast<int>(tc::kMaxPbkdf2Iterations) + 1;
  struct Case {
    const char* name;
    std::string pem;
    bool direct;  // the direct decoder knows the form
  } cases[] = {
      {"PBKDF2, 2^31 - 1 iterations", pbkdf2(0x7fffffff), true},
      {"PBKDF2, one over the bound", pbkdf2(over), true},
      {"PKCS#12 PBE, 2^31 - 1 iterations", pbes1(0x7fffffff), false},
      // 64 times OpenSSL's default work; the memory stays at 16 MiB.
      {"scrypt, N 16384, r 8, p 64",
       Encrypted(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), salt, sizeof salt, iv, 16384, 8, 64)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* password : {"pass phrase", ""}) {
      SCOPED_TRACE(password);
      const Outcome outcome = Try(c.pem, password);
      // The direct decoder takes no empty pass phrase: then only the look
      // before OpenSSL's reader stands between the file and the derivation.
      EXPECT_EQ(outcome.direct, c.direct && *password ? tc::PemDirect::kRefused : tc::PemDirect::kDeclined);
      EXPECT_FALSE(outcome.withinBounds);
      EXPECT_FALSE(outcome.loaded);
    }
  }
  // Within the bounds the look lets the file through to a decryption that
  // fails on its garbage.
  EXPECT_TRUE(tc::WithinPemBounds(BytesOf(pbkdf2(2048)), ""));
  EXPECT_TRUE(tc::WithinPemBounds(BytesOf(pbes1(2048)), ""));
}

}  // namespace
