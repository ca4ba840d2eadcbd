// The direct PEM decoder must agree with OpenSSL's reader on everything it
// accepts, and must accept the plain forms OpenSSL and ssh-keygen write.
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <random>

#include "keystore/OpenSsl.h"
#include "keystore/PemDirect.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using namespace testing_support;

namespace {

struct Decoded {
  tc::PemDirect kind = tc::PemDirect::kDeclined;
  std::vector<std::string> numbers;
};

Decoded Direct(const std::string& text) {
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  Decoded d;
  d.kind = tc::DecodePemDirect(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), rsa, dsa);
  d.numbers = rsa ? Numbers(rsa.get()) : Numbers(dsa.get());
  return d;
}

// What OpenSSL's own reader makes of the same bytes.
Decoded ByOpenSsl(const std::string& text) {
  Decoded d;
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, const_cast<char*>(""),
                                              tc::LibraryContext(), nullptr);
  BIO_free(bio);
  if (!pkey) return d;
  tc::PkeyPtr owned(pkey);
  if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA) {
    d.kind = tc::PemDirect::kRsa;
    d.numbers = Numbers(tc::RsaFromPkey(pkey).get());
  } else if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_DSA) {
    d.kind = tc::PemDirect::kDsa;
    d.numbers = Numbers(tc::DsaFromPkey(pkey).get());
  }
  return d;
}

void ExpectAgreement(const std::string& text, const std::string& what) {
  const Decoded direct = Direct(text);
  if (direct.kind == tc::PemDirect::kDeclined) return;
  const Decoded openssl = ByOpenSsl(text);
  EXPECT_EQ(direct.kind, openssl.kind) << what;
  EXPECT_EQ(direct.numbers, openssl.numbers) << what;
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

const char* kPlain[] = {"rsa2048.pem", "rsa1024.pem", "rsa2048-pkcs8.pem", "dsa1024.pem", "dsa1024-pkcs8.pem"};

TEST(PemDirect, DecodesThePlainFormsAsOpenSslDoes) {
  for (const char* name : kPlain) {
    SCOPED_TRACE(name);
    const std::string text = ReadFile(DataPath(std::string("pem/") + name));
    for (const std::string& form : {text, Crlf(text), text.substr(0, text.size() - 1), text + "trailing\n"}) {
      const Decoded direct = Direct(form);
      ASSERT_NE(direct.kind, tc::PemDirect::kDeclined);
      const Decoded openssl = ByOpenSsl(form);
      EXPECT_EQ(direct.kind, openssl.kind);
      EXPECT_EQ(direct.numbers, openssl.numbers);
    }
  }
}

TEST(PemDirect, DeclinesWhatItDoesNotKnowCompletely) {
  const std::string rsa = ReadFile(DataPath("pem/rsa2048.pem"));
  const std::string cases[] = {
      ReadFile(DataPath("pem/rsa2048-enc.pem")),
      ReadFile(DataPath("pem/rsa2048-pkcs8-enc.pem")),
      ReadFile(DataPath("pem/ec256.pem")),
      ReadFile(DataPath("pem/ed25519.pem")),
      "leading text\n" + rsa,
      "\n" + rsa,
      rsa.substr(0, 32) + "\n" + rsa.substr(32),    // a blank line after BEGIN
      rsa.substr(0, 32) + "X" + rsa.substr(32),      // a ragged line
      rsa.substr(0, rsa.size() - 30),                // no END line
  };
  for (const std::string& text : cases) EXPECT_EQ(Direct(text).kind, tc::PemDirect::kDeclined) << text.substr(0, 60);
}

// Random damage to every plain fixture: whatever the direct decoder still
// accepts, OpenSSL must read as the same key.
TEST(PemDirect, AgreesWithOpenSslOnDamagedInput) {
  std::mt19937 random(20261226);
  for (const char* name : kPlain) {
    const std::string text = ReadFile(DataPath(std::string("pem/") + name));
    for (int round = 0; round < 400; ++round) {
      std::string damaged = text;
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int i = 0; i < edits; ++i) {
        const std::size_t at = random() % damaged.size();
        switch (random() % 4) {
          case 0:
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << (random() % 8)));
            break;
          case 1:
            damaged[at] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="[random() % 65];
            break;
          case 2:
            damaged.erase(at, 1 + random() % 4);
            break;
          default:
            damaged.insert(at, 1, "A=\n\r -"[random() % 6]);
            break;
        }
        if (damaged.empty()) damaged.push_back('x');
      }
      ExpectAgreement(damaged, std::string(name) + " round " + std::to_string(round));
    }
  }
}

}  // namespace
