// How the public class is held and called: moved, kept in a vector, read
// through a const reference, given file names as std::filesystem::path.
#include <filesystem>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

// A vector moves its elements when it reallocates; a move that cannot throw means a failed append
// leaves the stores already in it untouched.
static_assert(std::is_nothrow_move_constructible_v<Tessaril>);
static_assert(std::is_nothrow_move_assignable_v<Tessaril>);
// A copy would be a second holder of the same private key.
static_assert(!std::is_copy_constructible_v<Tessaril> && !std::is_copy_assignable_v<Tessaril>);

std::string Pem(const char* name) { return DataPath(std::string("pem/") + name); }

// Needs a moved-from object: with no key held Save throws, and a later Load must still fill it. On
// return ks is no longer empty but holds the key of rsa1024.pem.
void ExpectEmptyAndUsable(Tessaril& ks) {
  EXPECT_TRUE(HeldRsa(ks).empty());
  EXPECT_TRUE(HeldDsa(ks).empty());
  EXPECT_THROW_MESSAGE(ks.Save(Pem("unused")), "Keys not loaded or generated");
  EXPECT_EQ(ks.Load(Pem("rsa1024.pem")), SSHKeyTypes::RSAKey);
  EXPECT_EQ(HeldRsa(ks), PemNumbers(Pem("rsa1024.pem")));
}

TEST(Move, TakesBothKeysAndLeavesAnEmptyUsableObject) {
  // The expected numbers come from the files, not from a, because a has nothing left to compare
  // with after the move.
  const auto rsa = PemNumbers(Pem("rsa2048.pem"));
  const auto dsa = PemNumbers(Pem("dsa1024.pem"));
  Tessaril a;
  (void)a.Load(Pem("rsa2048.pem"));
  (void)a.Load(Pem("dsa1024.pem"));

  Tessaril b(std::move(a));
  EXPECT_EQ(HeldRsa(b), rsa);
  EXPECT_EQ(HeldDsa(b), dsa);
  ExpectEmptyAndUsable(a);

  // Assignment releases what the target held: its DSA key goes too.
  Tessaril c;
  // A fresh DSA key differs from the one in the file, so the check on c below tells a replaced key
  // from a kept one.
  c.Generate(SSHKeyTypes::DSAKey, 1024);
  c = std::move(b);
  EXPECT_EQ(HeldRsa(c), rsa);
  EXPECT_EQ(HeldDsa(c), dsa);
  ExpectEmptyAndUsable(b);
}

TEST(Move, ObjectsInAVectorKeepTheirKeysWhenItGrows) {
  const char* files[] = {"rsa1024.pem", "dsa1024.pem", "rsa2048.pem", "dsa1024-pkcs8.pem", "rsa2048-pkcs8.pem"};
  // Without a reserve() call, growth has to reallocate and move stores that already hold keys.
  std::vector<Tessaril> stores;
  for (const char* file : files) {
    stores.emplace_back();
    (void)stores.back().Load(Pem(file));
  }
  for (std::size_t i = 0; i < stores.size(); ++i) {
    SCOPED_TRACE(files[i]);
    const bool rsa = std::string(files[i]).starts_with("rsa");
    EXPECT_EQ(rsa ? HeldRsa(stores[i]) : HeldDsa(stores[i]), PemNumbers(Pem(files[i])));
  }
}

TEST(Const, GettersWorkThroughAConstReference) {
  Tessaril ks;
  (void)ks.Load(Pem("rsa2048.pem"));
  const Tessaril& view = ks;
  const std::string pub = ReadFile(Pem("rsa2048.pub"));
  // The search starts at 8, past "ssh-rsa ", so the blank or line feed it finds is the one that
  // ends the base64 text.
  EXPECT_EQ(view.PublicKeyOpenSSH(SSHKeyTypes::RSAKey), pub.substr(0, pub.find_first_of(" \n", 8)));
  EXPECT_EQ(view.PublicKeySSH(SSHKeyTypes::RSAKey).rfind("---- BEGIN SSH2 PUBLIC KEY ----\n", 0), 0u);
  const auto blob = view.PrivateKey(SSHKeyTypes::RSAKey);
  const auto publicBlob = view.PublicKey(SSHKeyTypes::RSAKey);
  // This form of std::equal reads publicBlob.size() bytes from blob, so it checks that the public
  // blob is the head of the private one.
  EXPECT_TRUE(std::equal(publicBlob.begin(), publicBlob.end(), blob.begin()));
  EXPECT_EQ(view.ToXmlString(SSHKeyTypes::RSAKey, false).rfind("<RSAKeyValue><Modulus>", 0), 0u);
  EXPECT_THROW_MESSAGE(view.PublicKey(SSHKeyTypes::DSAKey), "DSA key not loaded or generated.");
}

TEST(Path, NamesTheFileByItsBytes) {
  TempDir dir;
  // Blanks and non-ASCII bytes go through as they are.
  const std::filesystem::path file = dir.path() / "key file \xc3\xa9.pem";
  Tessaril ks;
  (void)ks.Load(std::filesystem::path(Pem("dsa1024.pem")));
  // ks holds only a DSA key, so that is the key written, and the Load below must report DSAKey.
  ks.Save(file, "pass phrase");
  ASSERT_TRUE(std::filesystem::exists(file));

  Tessaril loaded;
  EXPECT_EQ(loaded.Load(file, "pass phrase"), SSHKeyTypes::DSAKey);
  EXPECT_EQ(HeldDsa(loaded), HeldDsa(ks));
  EXPECT_STREQ(tc::Text(file).c_str(), file.c_str());
}

}  // namespace
