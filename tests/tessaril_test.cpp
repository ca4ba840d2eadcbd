// The key store object: Load, Save, Generate, Dispose and the key state.
#include <sys/stat.h>

#include <filesystem>

#include <openssl/evp.h>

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

// One base64 character of the body changed: the DER still parses, and d
// (which those bytes of a 2048-bit key hold) is another number.
std::string WithChangedNumber(std::string pem) {
  std::size_t at = 0;
  for (int line = 0; line < 10; ++line) at = pem.find('\n', at) + 1;
  pem[at + 10] = pem[at + 10] == 'A' ? 'B' : 'A';
  return pem;
}

TEST(Load, FailuresLeaveTheHeldKeysAsTheyWere) {
  TempDir dir;
  WriteFile(dir.Path("junk"), "not a key of any kind\n");
  WriteFile(dir.Path("changed"), WithChangedNumber(ReadFile(Pem("rsa2048.pem"))));
  WriteFile(dir.Path("changed-pkcs8"), WithChangedNumber(ReadFile(Pem("rsa2048-pkcs8.pem"))));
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
      {"RSA key of three primes", Pem("rsa1024-3primes.pem"), "", "Failed to import key."},
      {"RSA key of three primes, PKCS#8", Pem("rsa1024-3primes-pkcs8.pem"), "", "Failed to import key."},
      {"a changed number", dir.Path("changed"), "", "Failed to import key from file."},
      {"a changed number, PKCS#8", dir.Path("changed-pkcs8"), "", "Failed to import key from file."},
      {"a changed number, as the name text", WithChangedNumber(ReadFile(Pem("rsa2048.pem"))), "",
       "Failed to import key from file."},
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

bool HostContextHasDes() {
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EVP_CIPHER_free(des);
  return des != nullptr;
}

// Traditional PEM under the ciphers of OpenSSL's legacy provider, as the
// openssl command writes them: the numbers that `openssl pkey` with that
// provider reads, and the host's default context untouched.
TEST(Load, ReadsTraditionalPemUnderTheLegacyCiphers) {
  ASSERT_FALSE(HostContextHasDes()) << "the host's context must lack the legacy provider for this test";
  TempDir dir;
  const char* files[] = {"rsa1024-des.pem", "rsa1024-bf.pem", "rsa1024-cast.pem", "rsa1024-seed.pem",
                         "rsa1024-rc2.pem", "dsa1024-des.pem"};
  for (const char* file : files) {
    SCOPED_TRACE(file);
    const bool rsa = file[0] == 'r';
    Tessaril ks;
    ASSERT_EQ(ks.Load(Pem(file), "fixture-pass"), rsa ? SSHKeyTypes::RSAKey : SSHKeyTypes::DSAKey);
    const auto held = rsa ? HeldRsa(ks) : HeldDsa(ks);
    EXPECT_EQ(held, PemNumbers(Pem(rsa ? "rsa1024.pem" : "dsa1024.pem")));
    EXPECT_THROW_MESSAGE(ks.Load(Pem(file), "fixture-pasS"), "Failed to import key from file.");
    if (HaveTool("openssl")) {
      const std::string plain = dir.Path("plain.pem");
      ASSERT_EQ(RunCommand("openssl pkey -provider legacy -provider default -passin pass:fixture-pass -in '" +
                           Pem(file) + "' -out '" + plain + "' 2>/dev/null"),
                0);
      EXPECT_EQ(held, PemNumbers(plain));
    }
  }
  EXPECT_FALSE(HostContextHasDes()) << "Load changed the host's context";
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

  // A blob cut after n and e: the setter keeps a key whose private numbers
  // are zero.
  Tessaril cutShort;
  {
    Tessaril source;
    source.Load(Pem("rsa1024.pem"));
    std::vector<std::uint8_t> blob = source.PrivateKey(SSHKeyTypes::RSAKey);
    blob.resize(source.PublicKey(SSHKeyTypes::RSAKey).size());
    EXPECT_THROW_MESSAGE(cutShort.PrivateKey(SSHKeyTypes::RSAKey, blob), "Key data too short.");
  }
  // Every number present, d one more than it is.
  Tessaril unrelated;
  {
    unrelated.Load(Pem("rsa1024.pem"));
    BN_add_word(tc::TessarilTestPeer::Rsa(unrelated)->d.get(), 1);
  }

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
      {"key cut short", [&] { cutShort.Save(existing); }, "Failed to write key."},
      {"key cut short, encrypted", [&] { cutShort.Save(existing, "long enough"); }, "Failed to write key."},
      {"numbers that do not belong together", [&] { unrelated.Save(existing); }, "Failed to write key."},
      {"pass phrase too long", [&] { dsaOnly.Save(existing, std::string(1024, 'p')); },
       "Password too long. It should be at most 1023 bytes."},
      {"pass phrase with a NUL byte", [&] { dsaOnly.Save(existing, std::string("pass\0word", 9)); },
       "Password must not contain a NUL byte."},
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

// Every pass phrase Save takes loads the file back, all of its bytes
// counting; the longer ones OpenSSL's reader would cut are refused.
TEST(Save, PassPhrasesLoadBackUpToTheLimit) {
  TempDir dir;
  const std::string path = dir.Path("key.pem");
  Tessaril source;
  LoadBoth(source);
  auto phrase = [](std::size_t length) {
    std::string p(length, 'x');
    for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<char>('!' + (i * 7) % 90);
    return p;
  };
  for (std::size_t length : {4u, 1000u, 1022u, 1023u}) {
    for (const SSHKeyTypes kind : {SSHKeyTypes::RSAKey, SSHKeyTypes::DSAKey}) {
      SCOPED_TRACE(std::to_string(length) + (kind == SSHKeyTypes::RSAKey ? " RSA" : " DSA"));
      const std::string password = phrase(length);
      source.Save(kind, path, password);
      Tessaril loaded;
      ASSERT_EQ(loaded.Load(path, password), kind);
      EXPECT_EQ(kind == SSHKeyTypes::RSAKey ? HeldRsa(loaded) : HeldDsa(loaded),
                kind == SSHKeyTypes::RSAKey ? HeldRsa(source) : HeldDsa(source));
      EXPECT_THROW_MESSAGE(loaded.Load(path, password.substr(0, length - 1)), "Failed to import key from file.");
    }
  }
  WriteFile(path, "precious\n");
  for (std::size_t length : {1024u, 1025u, 4096u}) {
    SCOPED_TRACE(length);
    EXPECT_THROW_MESSAGE(source.Save(path, phrase(length)), "Password too long. It should be at most 1023 bytes.");
    EXPECT_EQ(ReadFile(path), "precious\n");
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
