// The private-key blob, the public-key blob, the OpenSSH public-key line and
// the SSH2 public-key block.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using tc::TessarilTestPeer;
using testing_support::DataPath;
using testing_support::HeldDsa;
using testing_support::HeldRsa;
using testing_support::Hex;
using testing_support::ReadFile;

namespace {

constexpr auto kRsa = SSHKeyTypes::RSAKey;
constexpr auto kDsa = SSHKeyTypes::DSAKey;
// A kind that the setter and all four readers must refuse with "Invalid key type.", whether or not
// keys are held.
const auto kBadKind = static_cast<SSHKeyTypes>(2);

using Bytes = std::vector<std::uint8_t>;

// The most that the setter takes in.
constexpr std::size_t kLargestBlob = 1048576;

// Big-endian, as SSH length fields are: U32(0x40001) is 00 04 00 01. The string is built from a
// list of characters, not from a C string, so zero bytes stay in it.
std::string U32(std::uint32_t v) {
  return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

std::string Field(const std::string& bytes) { return U32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// A blob as the key store lays it out: the name, then each number as a
// length and its bytes, all taken as given.
Bytes MakeBlob(const std::string& name, const std::vector<std::string>& numbers, const std::string& tail = "") {
  std::string s = Field(name);
  for (const auto& n : numbers) s += Field(n);
  s += tail;
  return Bytes(s.begin(), s.end());
}

// Splits a sequence of u32-length-prefixed fields; nullopt when the bytes do
// not divide into whole fields.
std::optional<std::vector<std::string>> Fields(const std::string& bytes) {
  std::vector<std::string> fields;
  // at never passes the end, so bytes.size() - at cannot wrap, and comparing that rest with len
  // avoids a sum at + len. Empty input gives an empty list, not nullopt.
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < 4) return std::nullopt;
    // Each character goes through uint8_t first. Where char is signed, a byte such as 0x81 in the
    // length 129 would otherwise be sign-extended and set the upper bits of len.
    std::uint32_t len = (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
                        (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]);
    at += 4;
    if (bytes.size() - at < len) return std::nullopt;
    fields.push_back(bytes.substr(at, len));
    at += len;
  }
  return fields;
}

std::string AsString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Going through a BIGNUM drops leading zero bytes, so magnitudes of different lengths compare
// equal when their value is the same, in the same hex form that HeldRsa and HeldDsa give.
std::string HexOf(const std::string& magnitude) {
  tc::BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()), int(magnitude.size()), nullptr));
  return Hex(bn.get());
}

std::string DecodeBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                          int(text.size()));
  EXPECT_GE(n, 0) << "not base64: " << text;
  out.resize(n < 0 ? 0 : std::size_t(n));
  // EVP_DecodeBlock counts three bytes for every four characters and turns pads into zero bytes.
  // One byte is dropped for each trailing "=": 200 characters with one pad give 150 bytes, then
  // 149.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Only text closed by a line feed becomes a line. A rest without one is not returned, and then
  // at stops short of the end and the check below fails.
  for (std::size_t lf; (lf = text.find('\n', at)) != std::string::npos; at = lf + 1) lines.push_back(text.substr(at, lf - at));
  EXPECT_EQ(at, text.size()) << "text does not end with a line feed";
  return lines;
}

// The key and base64 fields of an OpenSSH public-key line, without a comment.
std::string WithoutComment(const std::string& line) {
  std::istringstream in(line);
  std::string type, key;
  in >> type >> key;
  return type + " " + key;
}

// SSH blob of the line that PublicKeyOpenSSH gives.
std::vector<std::string> SshBlobFields(Tessaril& ks, SSHKeyTypes kind) {
  std::string line = ks.PublicKeyOpenSSH(kind);
  // Both "ssh-rsa " and "ssh-dss " are eight characters long, so the base64 text starts at 8 for
  // either kind.
  auto fields = Fields(DecodeBase64(line.substr(8)));
  EXPECT_TRUE(fields.has_value());
  // On malformed bytes the caller gets an empty list, so its size check fails instead of an empty
  // optional being read.
  return fields.value_or(std::vector<std::string>{});
}

struct RealKey {
  const char* pem;
  SSHKeyTypes kind;
};
// The pem member is a bare stem: the tests add .pem, .pub or .ssh2 to it for the key and its
// reference texts.
const RealKey kRealKeys[] = {{"rsa2048", kRsa}, {"rsa1024", kRsa}, {"dsa1024", kDsa}};

TEST(KeyBlobsTest, Sizes1024BitExponent35) {
  Tessaril ks;
  ks.Generate(kRsa, 1024);
  // The sizes below hold only for a one-byte exponent, so the test stops here if e is not 35
  // (0x23).
  ASSERT_EQ(Hex(TessarilTestPeer::Rsa(ks)->e.get()), "23");

  // The name field takes 4 + 7 bytes, n 4 + 128 and e 4 + 1, which makes 148.
  EXPECT_EQ(ks.PublicKey(kRsa).size(), 148u);
  const std::string line = ks.PublicKeyOpenSSH(kRsa);
  // The SSH blob has one byte more than the public blob, the zero in front of n, so 149. That is
  // 50 base64 groups or 200 characters, plus 8 for "ssh-rsa ". As 149 leaves a remainder of 2 when
  // divided by 3, the last group has a single pad.
  EXPECT_EQ(line.size(), 208u);
  const std::string base64 = line.substr(8);
  ASSERT_EQ(base64.size(), 200u);
  EXPECT_EQ(base64.back(), '=');  // one "=" only
  EXPECT_NE(base64[198], '=');

  const std::string blob = DecodeBase64(base64);
  ASSERT_EQ(blob.size(), 149u);
  EXPECT_EQ(blob.substr(0, 11), U32(7) + "ssh-rsa");
  EXPECT_EQ(blob.substr(11, 5), U32(1) + "\x23");
  EXPECT_EQ(blob.substr(16, 5), U32(129) + std::string(1, '\0'));  // n: 1024 bits, top bit set

  const std::string block = ks.PublicKeySSH(kRsa);
  EXPECT_EQ(block.size(), 265u);
  const auto lines = Lines(block);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "---- BEGIN SSH2 PUBLIC KEY ----");
  EXPECT_EQ(lines[1].size(), 70u);
  EXPECT_EQ(lines[2].size(), 70u);
  EXPECT_EQ(lines[3].size(), 60u);
  EXPECT_EQ(lines[1] + lines[2] + lines[3], base64);
  EXPECT_EQ(lines[4], "---- END SSH2 PUBLIC KEY ----");
}

TEST(KeyBlobsTest, TextsOfRealKeysMatchSshKeygen) {
  for (const auto& k : kRealKeys) {
    SCOPED_TRACE(k.pem);
    Tessaril ks;
    ASSERT_EQ(ks.Load(DataPath(std::string("pem/") + k.pem + ".pem")), k.kind);
    // What `ssh-keygen -y` and `ssh-keygen -e` print for the same PEM file.
    EXPECT_EQ(ks.PublicKeyOpenSSH(k.kind), WithoutComment(ReadFile(DataPath(std::string("pem/") + k.pem + ".pub"))));
    // Compared as a whole text, so the line width and the final line feed count as well as the
    // base64.
    EXPECT_EQ(ks.PublicKeySSH(k.kind), ReadFile(DataPath(std::string("blobs/") + k.pem + ".ssh2")));
  }
}

TEST(KeyBlobsTest, SshKeygenReadsTheSsh2Block) {
  if (!testing_support::HaveTool("ssh-keygen")) GTEST_SKIP() << "ssh-keygen not installed";
  testing_support::TempDir dir;
  std::vector<std::pair<std::string, std::unique_ptr<Tessaril>>> keys;
  for (const auto& k : kRealKeys) {
    auto ks = std::make_unique<Tessaril>();
    ks->Load(DataPath(std::string("pem/") + k.pem + ".pem"));
    keys.emplace_back(k.pem, std::move(ks));
  }
  // Generated keys have no reference files; here ssh-keygen itself is the judge, for keys that are
  // new on each run.
  auto generated = std::make_unique<Tessaril>();
  generated->Generate(kRsa, 1024);
  keys.emplace_back("generated", std::move(generated));
  auto dsa = std::make_unique<Tessaril>();
  dsa->Generate(kDsa, 1024);
  keys.emplace_back("generated-dsa", std::move(dsa));

  for (auto& [name, ks] : keys) {
    SCOPED_TRACE(name);
    // Each store here holds exactly one key, so a null RSA pointer means that the key is a DSA
    // one.
    const SSHKeyTypes kind = TessarilTestPeer::Rsa(*ks) ? kRsa : kDsa;
    const std::string path = dir.Path(name + ".ssh2");
    testing_support::WriteFile(path, ks->PublicKeySSH(kind));
    std::string out;
    // Standard error is merged into out, so a refusal by ssh-keygen appears in the failure
    // message.
    ASSERT_EQ(testing_support::RunCommand("ssh-keygen -i -f '" + path + "' 2>&1", &out), 0) << out;
    // ssh-keygen turns the SSH2 block back into an OpenSSH line, so equality shows that both texts
    // carry the same blob.
    EXPECT_EQ(out, ks->PublicKeyOpenSSH(kind) + "\n");
  }
}

TEST(KeyBlobsTest, BlobLayoutOfRealKeys) {
  for (const auto& k : kRealKeys) {
    SCOPED_TRACE(k.pem);
    const std::string pem = DataPath(std::string("pem/") + k.pem + ".pem");
    Tessaril ks;
    ks.Load(pem);
    const std::string priv = AsString(ks.PrivateKey(k.kind));
    const std::string pub = AsString(ks.PublicKey(k.kind));

    auto fields = Fields(priv);
    ASSERT_TRUE(fields.has_value());
    const std::vector<std::string> expected = testing_support::PemNumbers(pem);
    // One field more than the numbers in the PEM file, because the name comes first.
    ASSERT_EQ(fields->size(), expected.size() + 1);
    EXPECT_EQ((*fields)[0], k.kind == kRsa ? "ssh-rsa" : "ssh-dss");
    // The name field alone: a four-byte length and seven letters.
    std::size_t size = 11;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string& magnitude = (*fields)[i + 1];
      EXPECT_EQ(HexOf(magnitude), expected[i]) << "number " << i;
      // Unsigned and minimal: no zero byte in front, even before a top bit.
      EXPECT_NE(magnitude[0], '\0') << "number " << i;
      size += 4 + magnitude.size();
    }
    EXPECT_EQ(priv.size(), size);

    // The public blob is the head of the private one: the public numbers.
    const std::size_t publicCount = k.kind == kRsa ? 2 : 4;
    // Counts the same way as size but stops after the public numbers, n and e for RSA and four
    // numbers for DSA, to find where the public blob must end.
    std::size_t publicSize = 11;
    for (std::size_t i = 1; i <= publicCount; ++i) publicSize += 4 + (*fields)[i].size();
    EXPECT_EQ(pub, priv.substr(0, publicSize));

    // The SSH blob: mpints, so a top bit gets a zero byte; RSA e before n.
    const auto ssh = SshBlobFields(ks, k.kind);
    ASSERT_EQ(ssh.size(), publicCount + 1);
    for (std::size_t i = 1; i <= publicCount; ++i) {
      // For RSA 3 - i swaps the two: i = 1 reads field 2, which is e, and i = 2 reads field 1,
      // which is n. DSA keeps the same order in both blobs.
      const std::string& magnitude = (*fields)[k.kind == kRsa ? 3 - i : i];
      // An mpint is signed, so a first byte of 0x80 or more would read as negative without a zero
      // byte in front.
      const bool top = std::uint8_t(magnitude[0]) & 0x80;
      EXPECT_EQ(ssh[i], top ? std::string(1, '\0') + magnitude : magnitude) << "number " << i;
    }
  }
  // The edge case of a top bit is present: a 2048-bit modulus starts with one.
  Tessaril ks;
  ks.Load(DataPath("pem/rsa2048.pem"));
  // n begins at byte 15, after the 11 bytes of the name field and its own four-byte length.
  EXPECT_TRUE(ks.PrivateKey(kRsa)[15] & 0x80);
}

TEST(KeyBlobsTest, RoundTripGivesTheSameBytes) {
  for (const auto& k : kRealKeys) {
    SCOPED_TRACE(k.pem);
    Tessaril source;
    source.Load(DataPath(std::string("pem/") + k.pem + ".pem"));
    const Bytes blob = source.PrivateKey(k.kind);

    // Into an object that holds keys of both kinds: only its key of this kind changes.
    Tessaril target;
    target.Load(DataPath("pem/rsa1024.pem"));
    target.Load(DataPath("pem/dsa1024.pem"));
    // Taken before the call, so that a setter that disturbs the key of the other kind is noticed.
    const auto otherBefore = k.kind == kRsa ? HeldDsa(target) : HeldRsa(target);
    // With a second argument PrivateKey installs a blob; with the kind alone it returns one.
    target.PrivateKey(k.kind, blob);
    EXPECT_EQ(target.PrivateKey(k.kind), blob);
    // The numbers are compared with the source too, because equal blobs alone would not show that
    // each number reached its own member.
    EXPECT_EQ(k.kind == kRsa ? HeldRsa(target) : HeldDsa(target), k.kind == kRsa ? HeldRsa(source) : HeldDsa(source));
    EXPECT_EQ(k.kind == kRsa ? HeldDsa(target) : HeldRsa(target), otherBefore);
  }
}

TEST(KeyBlobsTest, LeadingZeroBytesInstallTheSameNumbers) {
  for (const auto& k : kRealKeys) {
    SCOPED_TRACE(k.pem);
    Tessaril source;
    source.Load(DataPath(std::string("pem/") + k.pem + ".pem"));
    const Bytes blob = source.PrivateKey(k.kind);
    auto fields = Fields(AsString(blob));
    ASSERT_TRUE(fields.has_value());
    std::vector<std::string> padded;
    // Number i gets i zero bytes in front, so each number has a different amount of padding. The
    // name is left as it is, since it must match exactly.
    for (std::size_t i = 1; i < fields->size(); ++i) padded.push_back(std::string(i, '\0') + (*fields)[i]);

    Tessaril target;
    target.PrivateKey(k.kind, MakeBlob((*fields)[0], padded));
    EXPECT_EQ(k.kind == kRsa ? HeldRsa(target) : HeldDsa(target), k.kind == kRsa ? HeldRsa(source) : HeldDsa(source));
    // The padding is not kept: the getter writes the minimal form again.
    EXPECT_EQ(target.PrivateKey(k.kind), blob);
  }
}

// Small numbers, one byte each, all different; d has its top bit set.
const std::vector<std::string> kRsaNumbers = {"\xc1", "\x23", "\xd3", "\x45", "\x56", "\x67", "\x78", "\x19"};
const std::vector<std::string> kDsaNumbers = {"\xa1", "\x12", "\x23", "\x34", "\x45"};

// Gives what a setter that stopped after readCount numbers leaves behind: those numbers, then "0"
// for each one not reached. For RSA and 2 that is c1, 23 and six times 0.
std::vector<std::string> HexList(const std::vector<std::string>& magnitudes, std::size_t readCount) {
  std::vector<std::string> hex;
  for (std::size_t i = 0; i < magnitudes.size(); ++i) hex.push_back(i < readCount ? HexOf(magnitudes[i]) : "0");
  return hex;
}

// n must not exceed v.size(), or the end iterator would lie past the vector.
std::vector<std::string> Take(const std::vector<std::string>& v, std::size_t n) { return {v.begin(), v.begin() + n}; }

// What the store holds for the given kind after the call: the key from before, no key at all, or
// the key from the blob, which may be only partly filled.
enum class After { Old, None, New };

struct SetterCase {
  const char* name;
  SSHKeyTypes kind;
  Bytes blob;
  const char* message;  // null: accepted
  After after;
  std::vector<std::string> numbers;  // the key held afterwards, for After::New
};

// The cases follow the stages of the setter. A wrong kind or a blob that is empty or over the size
// limit is refused before the old key is touched. After that the old key is gone, and a bad name
// leaves none in its place. Once the name fits, a new key is installed, and a number that cannot
// be read ends the call but leaves the numbers before it in place.
TEST(KeyBlobsTest, SetterOutcomes) {
  const Bytes rsaBlob = MakeBlob("ssh-rsa", kRsaNumbers);
  const Bytes dsaBlob = MakeBlob("ssh-dss", kDsaNumbers);
  const auto rsaAll = HexList(kRsaNumbers, 8);
  // Both are a valid blob filled up with 0xee, one to the limit exactly and one a byte beyond it,
  // so that only the size can make the difference.
  Bytes largest = rsaBlob, tooLarge = rsaBlob;
  largest.resize(kLargestBlob, 0xee);
  tooLarge.resize(kLargestBlob + 1, 0xee);
  // Keeps the first at numbers intact and puts raw bytes where the next one would start.
  // rsaWith(3, U32(3) + "\x45\x56") thus announces three bytes where two are left.
  auto rsaWith = [&](std::size_t at, const std::string& field) {
    std::string s = AsString(MakeBlob("ssh-rsa", Take(kRsaNumbers, at))) + field;
    return Bytes(s.begin(), s.end());
  };
  const char* kShort = "Key data too short.";
  const char* kInvalid = "Invalid key type.";

  // A number of length 0 counts as missing and gives "Key data too short.", while one zero byte is
  // a valid number with the value 0. A NUL at the end of the name is tolerated, but another letter
  // or upper case is not.
  const SetterCase cases[] = {
      {"kind 2", kBadKind, rsaBlob, kInvalid, After::Old, {}},
      {"empty blob", kRsa, {}, kInvalid, After::Old, {}},
      {"one byte over the largest append", kRsa, tooLarge, kInvalid, After::Old, {}},
      {"largest append, trailing bytes ignored", kRsa, largest, nullptr, After::New, rsaAll},
      {"one byte", kRsa, {0}, kInvalid, After::None, {}},
      {"three bytes", kRsa, {0, 0, 0}, kInvalid, After::None, {}},
      {"name length over the string limit", kRsa, Bytes{0, 4, 0, 1, 's'}, kInvalid, After::None, {}},
      {"name longer than the blob", kRsa, Bytes{0, 0, 0, 8, 's', 's', 'h'}, kInvalid, After::None, {}},
      {"DSA name for an RSA key", kRsa, dsaBlob, kInvalid, After::None, {}},
      {"RSA name for a DSA key", kDsa, rsaBlob, kInvalid, After::None, {}},
      {"name with one more letter", kRsa, MakeBlob("ssh-rsax", kRsaNumbers), kInvalid, After::None, {}},
      {"name in upper case", kRsa, MakeBlob("SSH-RSA", kRsaNumbers), kInvalid, After::None, {}},
      {"empty name", kRsa, MakeBlob("", kRsaNumbers), kInvalid, After::None, {}},
      {"name ended by a NUL", kRsa, MakeBlob(std::string("ssh-rsa\0", 8), kRsaNumbers), nullptr, After::New, rsaAll},
      {"name only", kRsa, MakeBlob("ssh-rsa", {}), kShort, After::New, HexList(kRsaNumbers, 0)},
      {"ends after n", kRsa, rsaWith(1, ""), kShort, After::New, HexList(kRsaNumbers, 1)},
      {"third number empty", kRsa, rsaWith(2, U32(0) + "\xd3"), kShort, After::New, HexList(kRsaNumbers, 2)},
      {"fourth number longer than the rest", kRsa, rsaWith(3, U32(3) + "\x45\x56"), kShort, After::New,
       HexList(kRsaNumbers, 3)},
      {"length field cut short", kRsa, rsaWith(7, std::string(3, '\0')), kShort, After::New, HexList(kRsaNumbers, 7)},
      {"length over the string limit", kRsa, rsaWith(4, U32(0x40001) + "\x56"), kShort, After::New,
       HexList(kRsaNumbers, 4)},
      {"a number of one zero byte", kRsa,
       MakeBlob("ssh-rsa", {"\xc1", "\x23", std::string(1, '\0'), "\x45", "\x56", "\x67", "\x78", "\x19"}), nullptr,
       After::New, {"c1", "23", "0", "45", "56", "67", "78", "19"}},
      {"trailing bytes ignored", kRsa, MakeBlob("ssh-rsa", kRsaNumbers, "junk"), nullptr, After::New, rsaAll},
      {"DSA key", kDsa, dsaBlob, nullptr, After::New, HexList(kDsaNumbers, 5)},
      {"DSA key, last number empty", kDsa, MakeBlob("ssh-dss", {"\xa1", "\x12", "\x23", "\x34", ""}), kShort,
       After::New, HexList(kDsaNumbers, 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tessaril ks;
    // Both kinds are loaded for each case, so Old can be told from None and a change to the other
    // key is visible.
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
    const auto rsaBefore = HeldRsa(ks), dsaBefore = HeldDsa(ks);
    if (c.message)
      EXPECT_THROW_MESSAGE(ks.PrivateKey(c.kind, c.blob), c.message);
    else
      EXPECT_NO_THROW(ks.PrivateKey(c.kind, c.blob));

    const bool rsa = c.kind == kRsa;
    // Stays empty for After::None, which is what HeldRsa and HeldDsa give when no key is held.
    std::vector<std::string> expected;
    if (c.after == After::New) expected = c.numbers;
    if (c.after == After::Old) expected = rsa ? rsaBefore : dsaBefore;
    // This kind selects neither key, so both are compared with their former numbers and the checks
    // by kind are skipped.
    if (c.kind == kBadKind) {
      EXPECT_EQ(HeldRsa(ks), rsaBefore);
      EXPECT_EQ(HeldDsa(ks), dsaBefore);
      continue;
    }
    EXPECT_EQ(rsa ? HeldRsa(ks) : HeldDsa(ks), expected);
    EXPECT_EQ(rsa ? HeldDsa(ks) : HeldRsa(ks), rsa ? dsaBefore : rsaBefore);  // never touched
  }
}

TEST(KeyBlobsTest, PartlyFilledKeys) {
  {
    SCOPED_TRACE("stopped at the third number: n and e are held");
    Tessaril ks;
    std::string s = AsString(MakeBlob("ssh-rsa", Take(kRsaNumbers, 2))) + U32(0);
    EXPECT_THROW_MESSAGE(ks.PrivateKey(kRsa, Bytes(s.begin(), s.end())), "Key data too short.");
    // The private getter refuses a key with numbers still at zero, while the public one needs only
    // n and e, which were read before the stop.
    EXPECT_THROW_MESSAGE(ks.PrivateKey(kRsa), "RSA private key not valid.");
    EXPECT_EQ(ks.PublicKey(kRsa), MakeBlob("ssh-rsa", Take(kRsaNumbers, 2)));
  }
  {
    SCOPED_TRACE("stopped after n: e is zero");
    Tessaril ks;
    EXPECT_THROW_MESSAGE(ks.PrivateKey(kRsa, MakeBlob("ssh-rsa", Take(kRsaNumbers, 1))), "Key data too short.");
    EXPECT_THROW_MESSAGE(ks.PublicKey(kRsa), "RSA public key not valid.");
    // The texts test no number: e goes out as an mpint of length 0; n (0xc1)
    // gets its zero byte.
    EXPECT_EQ(SshBlobFields(ks, kRsa), (std::vector<std::string>{"ssh-rsa", "", std::string("\0\xc1", 2)}));
    EXPECT_NO_THROW(ks.PublicKeySSH(kRsa));
  }
  for (SSHKeyTypes kind : {kRsa, kDsa}) {
    SCOPED_TRACE("a number read as zero");
    Tessaril ks;
    // A copy, because the last number is overwritten below and the shared lists must stay as they
    // are.
    auto numbers = kind == kRsa ? kRsaNumbers : kDsaNumbers;
    // The last number is a private one for both kinds. The setter accepts the zero, the private
    // getter then refuses the key, and the public getter is not affected.
    numbers.back() = std::string(1, '\0');
    ks.PrivateKey(kind, MakeBlob(kind == kRsa ? "ssh-rsa" : "ssh-dss", numbers));
    EXPECT_THROW_MESSAGE(ks.PrivateKey(kind), kind == kRsa ? "RSA private key not valid." : "DSA private key not valid.");
    EXPECT_NO_THROW(ks.PublicKey(kind));
  }
}

// Every reading operation, by name.
struct Reader {
  const char* name;
  // A plain function pointer, which works because the lambdas in the table capture nothing.
  void (*call)(Tessaril&, SSHKeyTypes);
};
const Reader kReaders[] = {
    {"PrivateKey", [](Tessaril& ks, SSHKeyTypes t) { (void)ks.PrivateKey(t); }},
    {"PublicKey", [](Tessaril& ks, SSHKeyTypes t) { (void)ks.PublicKey(t); }},
    {"PublicKeyOpenSSH", [](Tessaril& ks, SSHKeyTypes t) { (void)ks.PublicKeyOpenSSH(t); }},
    {"PublicKeySSH", [](Tessaril& ks, SSHKeyTypes t) { (void)ks.PublicKeySSH(t); }},
};

TEST(KeyBlobsTest, ReaderFailures) {
  struct Case {
    const char* name;
    void (*setup)(Tessaril&);
    SSHKeyTypes kind;
    const char* messages[4];  // per reader, in kReaders order; null: succeeds
  };
  auto none = [](Tessaril&) {};
  auto both = [](Tessaril& ks) {
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
  };
  // As a key imported without its private part holds it.
  auto publicOnly = [](Tessaril& ks) {
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
    auto& r = *TessarilTestPeer::Rsa(ks);
    // The private numbers become null pointers here, not zeros, so the readers of public data must
    // manage without them.
    r.d.reset(), r.p.reset(), r.q.reset(), r.dmp1.reset(), r.dmq1.reset(), r.iqmp.reset();
    TessarilTestPeer::Dsa(ks)->priv_key.reset();
  };
  auto onePrivateMissing = [](Tessaril& ks) {
    ks.Load(DataPath("pem/rsa1024.pem"));
    TessarilTestPeer::Rsa(ks)->iqmp.reset();
  };
  auto zeroPublic = [](Tessaril& ks) {
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
    // The number stays allocated but has the value zero. The two blob getters refuse that, while
    // the two text getters write it out.
    BN_zero(TessarilTestPeer::Rsa(ks)->e.get());
    BN_zero(TessarilTestPeer::Dsa(ks)->g.get());
  };
  const char* kInvalid = "Invalid key type.";
  const char* kNoRsa = "RSA key not loaded or generated.";
  const char* kNoDsa = "DSA key not loaded or generated.";
  // The kind is tested before the presence of a key: kind 2 gives "Invalid key type." even on an
  // empty store. The missing key comes next, and only then the numbers.
  const Case cases[] = {
      {"kind 2, keys held", both, kBadKind, {kInvalid, kInvalid, kInvalid, kInvalid}},
      {"kind 2, no key", none, kBadKind, {kInvalid, kInvalid, kInvalid, kInvalid}},
      {"no RSA key", none, kRsa, {kNoRsa, kNoRsa, kNoRsa, kNoRsa}},
      {"no DSA key", none, kDsa, {kNoDsa, kNoDsa, kNoDsa, kNoDsa}},
      {"RSA public numbers only", publicOnly, kRsa, {"RSA private key not valid.", nullptr, nullptr, nullptr}},
      {"DSA public numbers only", publicOnly, kDsa, {"DSA private key not valid.", nullptr, nullptr, nullptr}},
      {"RSA without its last number", onePrivateMissing, kRsa, {"RSA private key not valid.", nullptr, nullptr, nullptr}},
      {"RSA e zero", zeroPublic, kRsa, {"RSA private key not valid.", "RSA public key not valid.", nullptr, nullptr}},
      {"DSA g zero", zeroPublic, kDsa, {"DSA private key not valid.", "DSA public key not valid.", nullptr, nullptr}},
  };
  for (const auto& c : cases) {
    for (std::size_t r = 0; r < std::size(kReaders); ++r) {
      SCOPED_TRACE(std::string(c.name) + ", " + kReaders[r].name);
      // A new store for each reader, so that one call cannot influence the result of the next.
      Tessaril ks;
      c.setup(ks);
      const auto rsaBefore = HeldRsa(ks), dsaBefore = HeldDsa(ks);
      if (c.messages[r])
        EXPECT_THROW_MESSAGE(kReaders[r].call(ks, c.kind), c.messages[r]);
      else
        EXPECT_NO_THROW(kReaders[r].call(ks, c.kind));
      // A reader must leave both keys as they were, whether it throws or succeeds.
      EXPECT_EQ(HeldRsa(ks), rsaBefore);
      EXPECT_EQ(HeldDsa(ks), dsaBefore);
    }
  }
}

TEST(KeyBlobsTest, Ssh2BlockLines) {
  // The SSH blob of an RSA key with e = 35 and an n of L bytes (top bit
  // clear) is 20 + L bytes long.
  struct Case {
    std::size_t nLength;
    std::vector<std::size_t> lines;  // lengths of the base64 lines
  };
  // The 20 fixed bytes are 11 for the name, 5 for e and 4 for the length of n. With L = 34 the
  // blob has 54 bytes, so 72 characters, split into 70 and 2. L = 190 gives 210 bytes and 280
  // characters, four full lines.
  const Case cases[] = {
      {31, {68}},
      {34, {70, 2}},
      {85, {70, 70}},  // exactly 140 characters: no empty line
      {190, {70, 70, 70, 70}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nLength);
    Tessaril ks;
    auto key = tc::RsaKey::NewZeroed();
    // 0x11 has its top bit clear, so n gets no zero byte in front and the blob length stays at 20
    // + L.
    const std::string n(c.nLength, '\x11');
    BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), int(n.size()), key->n.get());
    BN_set_word(key->e.get(), 35);
    // Rsa() gives access to the store's own key pointer, so this assignment installs the handmade
    // key without a blob or a file.
    TessarilTestPeer::Rsa(ks) = std::move(key);

    const auto lines = Lines(ks.PublicKeySSH(kRsa));
    ASSERT_EQ(lines.size(), c.lines.size() + 2);
    EXPECT_EQ(lines.front(), "---- BEGIN SSH2 PUBLIC KEY ----");
    EXPECT_EQ(lines.back(), "---- END SSH2 PUBLIC KEY ----");
    std::string joined;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(lines[i + 1].size(), c.lines[i]);
      joined += lines[i + 1];
    }
    // The lines joined together must be the base64 text of the OpenSSH line, so breaking it
    // neither loses nor adds a character.
    EXPECT_EQ("ssh-rsa " + joined, ks.PublicKeyOpenSSH(kRsa));
  }
}

}  // namespace
