// The check of a key's numbers: toy keys with each identity broken in turn,
// and the size limits, which come before any arithmetic.
#include <functional>

#include "core/KeyCheck.h"
#include "core/Limits.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using namespace testing_support;

namespace {

// n = 3233 = 61 * 53, e = 17, d = 2753; dmp1 = d mod 60, dmq1 = d mod 52,
// iqmp = 53^-1 mod 61.
tc::RsaKey ToyRsa() {
  tc::RsaKey k;
  const char* hex[] = {"ca1", "11", "ac1", "3d", "35", "35", "31", "26"};
  int i = 0;
  for (tc::BnPtr* n : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp}) *n = BnFromHex(hex[i++]);
  return k;
}

// p = 23, q = 11, g = 4 (of order 11), x = 3, y = 4^3 mod 23 = 18.
tc::DsaKey ToyDsa() {
  tc::DsaKey k;
  const char* hex[] = {"17", "b", "4", "12", "3"};
  int i = 0;
  for (tc::BnPtr* n : {&k.p, &k.q, &k.g, &k.pub_key, &k.priv_key}) *n = BnFromHex(hex[i++]);
  return k;
}

void Set(tc::BnPtr& number, const char* hex) { number = BnFromHex(hex); }

TEST(KeyCheck, ToyRsaKeyAndEachIdentityBroken) {
  struct Case {
    const char* name;
    std::function<void(tc::RsaKey&)> edit;
    bool consistent;
  } cases[] = {
      {"as made", [](tc::RsaKey&) {}, true},
      {"n not p q", [](tc::RsaKey& k) { Set(k.n, "ca3"); }, false},
      {"e d not 1 mod p - 1", [](tc::RsaKey& k) { Set(k.e, "13"); }, false},
      {"another d, its CRT values to match", [](tc::RsaKey& k) {
         // d + 1560 (the lcm of 60 and 52) is as good a private exponent.
         Set(k.d, "10d9");
       }, true},
      {"dmp1 not d mod p - 1", [](tc::RsaKey& k) { Set(k.dmp1, "36"); }, false},
      {"dmp1 one p - 1 above", [](tc::RsaKey& k) { Set(k.dmp1, "71"); }, false},
      {"dmq1 not d mod q - 1", [](tc::RsaKey& k) { Set(k.dmq1, "32"); }, false},
      {"iqmp not q^-1 mod p", [](tc::RsaKey& k) { Set(k.iqmp, "27"); }, false},
      {"iqmp not reduced", [](tc::RsaKey& k) { Set(k.iqmp, "63"); }, false},
      {"p and q swapped", [](tc::RsaKey& k) { std::swap(k.p, k.q); }, false},
      {"p = 1, q = n", [](tc::RsaKey& k) {
         Set(k.p, "1");
         Set(k.q, "ca1");
       }, false},
      {"d zero", [](tc::RsaKey& k) { Set(k.d, "0"); }, false},
      {"negative iqmp", [](tc::RsaKey& k) { BN_set_negative(k.iqmp.get(), 1); }, false},
      {"a number missing", [](tc::RsaKey& k) { k.dmq1.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tc::RsaKey key = ToyRsa();
    c.edit(key);
    EXPECT_EQ(tc::Consistent(key), c.consistent);
  }
}

TEST(KeyCheck, ToyDsaKeyAndEachIdentityBroken) {
  struct Case {
    const char* name;
    std::function<void(tc::DsaKey&)> edit;
    bool consistent;
  } cases[] = {
      {"as made", [](tc::DsaKey&) {}, true},
      {"y not g^x", [](tc::DsaKey& k) { Set(k.pub_key, "13"); }, false},
      {"y one p above", [](tc::DsaKey& k) { Set(k.pub_key, "29"); }, false},
      {"x = 0, y = 1", [](tc::DsaKey& k) {
         Set(k.priv_key, "0");
         Set(k.pub_key, "1");
       }, false},
      // 4^11 = 1 mod 23: the same y.
      {"x = q + 3", [](tc::DsaKey& k) { Set(k.priv_key, "e"); }, false},
      {"g = 1, y = 1", [](tc::DsaKey& k) {
         Set(k.g, "1");
         Set(k.pub_key, "1");
       }, false},
      {"g = p + 4", [](tc::DsaKey& k) { Set(k.g, "1b"); }, false},
      {"q = p", [](tc::DsaKey& k) { Set(k.q, "17"); }, false},
      {"even p", [](tc::DsaKey& k) { Set(k.p, "18"); }, false},
      {"negative x", [](tc::DsaKey& k) { BN_set_negative(k.priv_key.get(), 1); }, false},
      {"no y", [](tc::DsaKey& k) { k.pub_key.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tc::DsaKey key = ToyDsa();
    c.edit(key);
    EXPECT_EQ(tc::Consistent(key), c.consistent);
  }

  // A key that stores x alone gets the y of x.
  tc::DsaKey stored = ToyDsa();
  stored.pub_key.reset();
  ASSERT_TRUE(tc::DerivePublicValue(stored));
  EXPECT_EQ(Hex(stored.pub_key.get()), "12");
  stored.priv_key = BnFromHex("b");  // x = q
  EXPECT_FALSE(tc::DerivePublicValue(stored));
  EXPECT_EQ(Hex(stored.pub_key.get()), "12") << "y changed on a refusal";
}

// Keys whose numbers belong together (no primes needed for that) at the
// largest sizes allowed and one bit beyond.
TEST(KeyCheck, SizesUpToTheLimits) {
  EXPECT_TRUE(tc::Consistent(ConsistentRsa(tc::kMaxRsaModulusBits)));
  EXPECT_FALSE(tc::Consistent(ConsistentRsa(tc::kMaxRsaModulusBits + 1)));

  EXPECT_TRUE(tc::Consistent(ConsistentDsa(tc::kMaxDsaPrimeBits)));
  EXPECT_FALSE(tc::Consistent(ConsistentDsa(tc::kMaxDsaPrimeBits + 1)));

  // Numbers of a million bits, with an x as long as q: were any arithmetic
  // done before the sizes are looked at, this would not end.
  tc::DsaKey huge;
  for (tc::BnPtr* n : {&huge.p, &huge.q, &huge.g, &huge.pub_key, &huge.priv_key}) n->reset(BN_new());
  BN_set_bit(huge.p.get(), 1 << 20);
  BN_set_bit(huge.p.get(), 0);
  BN_sub(huge.q.get(), huge.p.get(), BN_value_one());
  BN_sub(huge.priv_key.get(), huge.q.get(), BN_value_one());
  BN_set_word(huge.g.get(), 3);
  BN_set_word(huge.pub_key.get(), 5);
  EXPECT_FALSE(tc::Consistent(huge));
  EXPECT_FALSE(tc::DerivePublicValue(huge));
  tc::RsaKey hugeRsa = ConsistentRsa(64);
  BN_lshift(hugeRsa.d.get(), hugeRsa.d.get(), 1 << 20);
  EXPECT_FALSE(tc::Consistent(hugeRsa));
}

}  // namespace
