// Shared helpers of the tests: fixture paths, temporary directories, access
// to the keys an object holds, and number comparison in hex.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Keys.h"
#include "support/TestPeer.h"
#include "tessaril/Tessaril.h"

namespace testing_support {

namespace tc = Farrowin::Security::Cryptography;

std::string DataPath(const std::string& name);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return (m_Path / name).string(); }
  const std::filesystem::path& path() const { return m_Path; }

 private:
  std::filesystem::path m_Path;
};

// Lower-case hex of a number, "absent" for null, "-..." for a negative one.
std::string Hex(const BIGNUM* bn);
tc::BnPtr BnFromHex(const std::string& hex);

// Every number of a key in its fixed order, as hex; empty for no key.
std::vector<std::string> Numbers(const tc::RsaKey* key);
std::vector<std::string> Numbers(const tc::DsaKey* key);
std::vector<std::string> HeldRsa(tc::Tessaril& ks);
std::vector<std::string> HeldDsa(tc::Tessaril& ks);

// Keys whose numbers belong together (no primes needed for that), made in
// moments at any size: RSA n = p q of two random odd halves with e = 65537;
// DSA an odd p of pBits bits, q = p - 2, g = 2 and a 160-bit x.
tc::RsaKey ConsistentRsa(int bits);
tc::DsaKey ConsistentDsa(int pBits);

// Numbers printed by `puttygen --dump` ("name=hex" lines), by name.
std::vector<std::pair<std::string, std::string>> ReadDump(const std::string& path);

// Loads a key file as OpenSSL reads it and returns its numbers, RSA order
// n e d p q dmp1 dmq1 iqmp or DSA order p q g pub priv.
std::vector<std::string> PemNumbers(const std::string& path, const char* password = "");

bool HaveTool(const char* name);
// Runs a shell command; returns its exit status and puts its stdout in *out.
int RunCommand(const std::string& command, std::string* out = nullptr);

}  // namespace testing_support

// Expects statement to throw the library's error with exactly this message.
#define EXPECT_THROW_MESSAGE(statement, message)                                  \
  do {                                                                            \
    try {                                                                         \
      static_cast<void>(statement);                                               \
      ADD_FAILURE() << "no exception; expected \"" << (message) << "\"";          \
    } catch (const ::Farrowin::Platform::Exception& error) {                      \
      EXPECT_STREQ(error.what(), (message));                                      \
    }                                                                             \
  } while (0)
