// The key store object: Load, Save, Generate, Dispose and the key state.
#include <sys/stat.h>

#include <filesystem>

#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

const SSHKeyTypes kBadKind = static_cast<SSHKeyTypes>(2);

std::string Pem(const char* name) { return DataPath(std::string("pem/") + name); }

unsigned Mode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::size_t EntriesIn(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// A store holding the RSA and DSA fixtures.
void LoadBoth(Tessaril& ks) {
  ASSERT_EQ(ks.Load(Pem("rsa2048.pem")), SSHKeyTypes::RSAKey);
  ASSERT_EQ(ks.Load(Pem("dsa1024.pem")), SSHKeyTypes::DSAKey);
}

TEST(Load, ReadsEveryPemFormOfRsaAndDsa) {
  struct Case {
    const char* file;
    const char* password;
    SSHKeyTypes kind;
    const char* reference;
  } cases[] = {
      {"rsa2048.pem", "", SSHKeyTypes::RSAKey, "rsa2048.pem"},
      {"rsa2048-pkcs8.pem", "", SSHKeyTypes::RSAKey, "rsa2048.pem"},
      {"rsa2048-enc.pem", "fixture-pass", SSHKeyTypes::RSAKey, "rsa2048.pem"},
      {"rsa2048-pkcs8-enc.pem", "fixture-pass", SSHKeyTypes::RSAKey, "rsa2048.pem"},
      {"dsa1024.pem", "", SSHKeyTypes::DSAKey, "dsa1024.pem"},
      {"dsa1024-pkcs8.pem", "", SSHKeyTypes::DSAKey, "dsa1024.pem"},
      {"dsa1024-enc.pem", "fixture-pass", SSHKeyTypes::DSAKey, "dsa1024.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Tessaril ks;
    ASSERT_EQ(ks.Load(Pem(c.file), c.password), c.kind);
    const auto held = c.kind == SSHKeyTypes::RSAKey ? HeldRsa(ks) : HeldDsa(ks);
    EXPECT_EQ(held, PemNumbers(Pem(c.reference)));
    EXPECT_TRUE(c.kind == SSHKeyTypes::RSAKey ? HeldDsa(ks).empty() : HeldRsa(ks).empty());
  }
}

TEST(Load, TakesKeyTextInPlaceOfAFileName) {
  Tessaril ks;
  EXPECT_EQ(ks.Load(ReadFile(Pem("rsa2048.pem"))), SSHKeyTypes::RSAKey);
  EXPECT_EQ(HeldRsa(ks), PemNumbers(Pem("rsa2048.pem")));
}

TEST(Load, FailuresLeaveTheHeldKeysAsTheyWere) {
  TempDir dir;
  WriteFile(dir.Path("junk"), "not a key of any kind\n");
  struct Case {
    const char* what;
    std::string name;
    const char* password;
    const char* message;
  } cases[] = {
      {"empty name", "", "", "Filename empty"},
      {"no such file", dir.Path("missing.pem"), "", "Failed to import key from file."},
      {"no format", dir.Path("junk"), "", "Failed to import key from file."},
      {"wrong pass phrase", Pem("rsa2048-enc.pem"), "wrong-pass", "Failed to import key from file."},
      {"missing pass phrase", Pem("rsa2048-pkcs8-enc.pem"), "", "Failed to import key from file."},
      {"EC key", Pem("ec256.pem"), "", "Failed to import key."},
      {"Ed25519 key", Pem("ed25519.pem"), "", "Failed to import key."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tessaril ks;
    LoadBoth(ks);
    const auto rsa = HeldRsa(ks), dsa = HeldDsa(ks);
    EXPECT_THROW_MESSAGE(ks.Load(c.name, c.password), c.message);
    EXPECT_EQ(HeldRsa(ks), rsa);
    EXPECT_EQ(HeldDsa(ks), dsa);
  }
  Tessaril ks;
  EXPECT_THROW_MESSAGE(ks.Load(nullptr), "Filename empty");
}

TEST(Load, ReplacesOnlyTheKeyOfItsKind) {
  Tessaril ks;
  ks.Generate(SSHKeyTypes::RSAKey, 1024);
  ks.Load(Pem("dsa1024.pem"));
  const auto dsa = HeldDsa(ks);
  ks.Load(Pem("rsa2048.pem"));
  EXPECT_EQ(HeldRsa(ks), PemNumbers(Pem("rsa2048.pem")));
  EXPECT_EQ(HeldDsa(ks), dsa);
}

TEST(Save, WritesTraditionalPemThatLoadsBack) {
  TempDir dir;
  struct Case {
    SSHKeyTypes kind;
    const char* password;
    const char* armour;
    bool encrypted;
  } cases[] = {
      {SSHKeyTypes::RSAKey, "", "-----BEGIN RSA PRIVATE KEY-----\n", false},
      {SSHKeyTypes::RSAKey, "four", "-----BEGIN RSA PRIVATE KEY-----\n", true},
      {SSHKeyTypes::DSAKey, "", "-----BEGIN DSA PRIVATE KEY-----\n", false},
      {SSHKeyTypes::DSAKey, "a longer pass phrase", "-----BEGIN DSA PRIVATE KEY-----\n", true},
      // Two characters that UTF-8 writes as two bytes each: 4 bytes, accepted.
      {SSHKeyTypes::RSAKey, "\xc3\xa9\xc3\xa9", "-----BEGIN RSA PRIVATE KEY-----\n", true},
  };
  Tessaril source;
  LoadBoth(source);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    const std::string path = dir.Path("saved.pem");
    source.Save(c.kind, path, c.password);
    const std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind(c.armour, 0), 0u);
    EXPECT_EQ(text.find("DEK-Info: DES-EDE3-CBC,") != std::string::npos, c.encrypted);
    EXPECT_EQ(Mode(path), 0600u);

    Tessaril loaded;
    EXPECT_EQ(loaded.Load(path, c.password), c.kind);
    if (c.kind == SSHKeyTypes::RSAKey)
      EXPECT_EQ(HeldRsa(loaded), HeldRsa(source));
    else
      EXPECT_EQ(HeldDsa(loaded), HeldDsa(source));
    if (c.encrypted) EXPECT_THROW_MESSAGE(loaded.Load(path, "not it"), "Failed to import key from file.");
  }
  EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left behind";
}

TEST(Save, WithoutAKindWritesRsaFirstThenDsa) {
  TempDir dir;
  Tessaril ks;
  ks.Load(Pem("dsa1024.pem"));
  ks.Save(dir.Path("only-dsa"));
  EXPECT_EQ(ReadFile(dir.Path("only-dsa")).rfind("-----BEGIN DSA PRIVATE KEY-----\n", 0), 0u);
  ks.Load(Pem("rsa2048.pem"));
  ks.Save(dir.Path("both"), "pass");
  Tessaril loaded;
  EXPECT_EQ(loaded.Load(dir.Path("both"), "pass"), SSHKeyTypes::RSAKey);
}

TEST(Save, FailuresTouchNoFile) {
  TempDir dir;
  const std::string existing = dir.Path("existing.pem");
  WriteFile(existing, "precious\n");
  ::chmod(existing.c_str(), 0644);

  Tessaril publicOnly;
  auto& rsa = tc::TessarilTestPeer::Rsa(publicOnly);
  rsa = std::make_unique<tc::RsaKey>();
  rsa->n = BnFromHex("c0ffee");
  rsa->e = BnFromHex("23");

  Tessaril dsaOnly;
  dsaOnly.Load(Pem("dsa1024.pem"));
  Tessaril empty;

  struct Case {
    const char* what;
    std::function<void()> save;
    const char* message;
  } cases[] = {
      {"no key at all", [&] { empty.Save(existing, "abc"); }, "Keys not loaded or generated"},
      {"short pass phrase", [&] { dsaOnly.Save(SSHKeyTypes::DSAKey, existing, "abc"); },
       "Password too short. It should be at least 4 bytes."},
      {"bad kind", [&] { dsaOnly.Save(kBadKind, existing); }, "Invalid key type"},
      {"no key of that kind", [&] { dsaOnly.Save(SSHKeyTypes::RSAKey, existing); }, "Failed to write key."},
      {"no key of that kind, encrypted", [&] { dsaOnly.Save(SSHKeyTypes::RSAKey, existing, "long enough"); },
       "Failed to write key."},
      {"public numbers only", [&] { publicOnly.Save(existing); }, "Failed to write key."},
      {"no such directory", [&] { dsaOnly.Save(dir.Path("missing/key.pem")); }, "Failed to create file on disk."},
      {"a directory as target", [&] { dsaOnly.Save(dir.path().string()); }, "Failed to create file on disk."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW_MESSAGE(c.save(), c.message);
    EXPECT_EQ(ReadFile(existing), "precious\n");
    EXPECT_EQ(Mode(existing), 0644u);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
  }
}

TEST(Save, ReplacesAnExistingFileWholeAndPrivately) {
  TempDir dir;
  const std::string path = dir.Path("id_dsa");
  WriteFile(path, "old content that is longer than nothing\n");
  ::chmod(path.c_str(), 0644);
  Tessaril ks;
  ks.Load(Pem("dsa1024.pem"));
  ks.Save(path);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(ReadFile(path).rfind("-----BEGIN DSA PRIVATE KEY-----\n", 0), 0u);
}

TEST(Save, OtherToolsReadTheFile) {
  TempDir dir;
  Tessaril ks;
  ks.Load(Pem("rsa2048.pem"));
  ks.Load(Pem("dsa1024.pem"));
  struct Case {
    SSHKeyTypes kind;
    const char* pub;
  } cases[] = {{SSHKeyTypes::RSAKey, "rsa2048.pub"}, {SSHKeyTypes::DSAKey, "dsa1024.pub"}};
  for (const Case& c : cases) {
    const std::string path = dir.Path(c.pub) + ".key";
    ks.Save(c.kind, path);
    if (HaveTool("ssh-keygen")) {
      std::string line;
      ASSERT_EQ(RunCommand("ssh-keygen -y -f '" + path + "' 2>/dev/null", &line), 0);
      EXPECT_EQ(line, ReadFile(Pem(c.pub)));
    }
    if (HaveTool("openssl")) {
      EXPECT_EQ(RunCommand("openssl pkey -in '" + path + "' -noout 2>/dev/null"), 0);
    }
  }
}

TEST(Generate, MakesKeysOfTheKindAsked) {
  Tessaril ks;
  ks.Generate(SSHKeyTypes::RSAKey);
  const auto& rsa = tc::TessarilTestPeer::Rsa(ks);
  ASSERT_TRUE(rsa && rsa->Complete());
  EXPECT_EQ(BN_num_bits(rsa->n.get()), 1024);
  EXPECT_EQ(Hex(rsa->e.get()), "23");

  ks.Generate(SSHKeyTypes::DSAKey, 1024);
  const auto& dsa = tc::TessarilTestPeer::Dsa(ks);
  ASSERT_TRUE(dsa && dsa->Complete());
  EXPECT_EQ(BN_num_bits(dsa->p.get()), 1024);
  EXPECT_EQ(BN_num_bits(dsa->q.get()), 160);
  EXPECT_EQ(HeldRsa(ks).size(), 8u) << "the RSA key stays";
}

TEST(Generate, FailureLeavesNoKeyOfThatKindAndTheOtherUntouched) {
  Tessaril ks;
  LoadBoth(ks);
  const auto rsa = HeldRsa(ks), dsa = HeldDsa(ks);
  EXPECT_THROW_MESSAGE(ks.Generate(kBadKind), "Invalid key type");
  EXPECT_EQ(HeldRsa(ks), rsa);
  EXPECT_EQ(HeldDsa(ks), dsa);

  EXPECT_THROW_MESSAGE(ks.Generate(SSHKeyTypes::DSAKey, -1), "Failed to generate new key.");
  EXPECT_TRUE(HeldDsa(ks).empty());
  EXPECT_EQ(HeldRsa(ks), rsa);

  EXPECT_THROW_MESSAGE(ks.Generate(SSHKeyTypes::RSAKey, 16), "Failed to generate new key.");
  EXPECT_TRUE(HeldRsa(ks).empty());
}

TEST(Dispose, ReleasesBothAndLeavesAUsableObject) {
  TempDir dir;
  Tessaril ks;
  LoadBoth(ks);
  ks.Dispose();
  ks.Dispose();
  EXPECT_TRUE(HeldRsa(ks).empty());
  EXPECT_TRUE(HeldDsa(ks).empty());
  EXPECT_THROW_MESSAGE(ks.Save(dir.Path("k")), "Keys not loaded or generated");
  EXPECT_EQ(ks.Load(Pem("rsa2048.pem")), SSHKeyTypes::RSAKey);
}

TEST(Version, IsFixed) { EXPECT_EQ(Tessaril::Version(), "2.0.2.19"); }

}  // namespace
