// The SSH-1 RSA key file reader and the SSH-1 cipher table.
#include <openssl/evp.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "core/OpenSsl.h"
#include "readers/Ciphers.h"
#include "readers/Readers.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

// The rejection tests that go through Load expect this same text whether the cipher number is
// refused or the pass phrase is wrong.
const char kFailed[] = "Failed to import key from file.";
// The explicit length 33 takes in the literal's terminating zero after 32 visible characters. The
// cipher number therefore sits at offset 33, which DesFile and the tests index directly.
const std::string kIdentification("SSH PRIVATE KEY FILE FORMAT 1.1\n", 33);  // with its zero byte

std::string Ssh1(const char* name) { return DataPath(std::string("ssh1/") + name); }

// The numbers of rsa1024.key as `puttygen --dump` printed them, in key order
// n e d p q dmp1 dmq1 iqmp; the CRT exponents, which neither file holds, are
// computed here.
std::vector<std::string> DumpedKey() {
  std::map<std::string, std::string> dump;
  for (const auto& [name, value] : ReadDump(Ssh1("rsa1024.dump"))) dump[name] = value;
  tc::BnPtr d = BnFromHex(dump["private_exponent"]);
  // Reduces d modulo prime - 1. With the toy key, 2753 mod 60 = 53 (hex 35) for p = 61 and 2753
  // mod 52 = 49 (hex 31) for q = 53, as kToyKey lists.
  auto crt = [&](const std::string& prime) {
    tc::BnPtr r(BN_new()), pm1 = BnFromHex(prime);
    tc::BnCtxPtr ctx(BN_CTX_new());
    BN_sub_word(pm1.get(), 1);
    BN_mod(r.get(), d.get(), pm1.get(), ctx.get());
    return Hex(r.get());
  };
  return {dump["public_modulus"], dump["public_exponent"], dump["private_exponent"], dump["private_p"],
          dump["private_q"],      crt(dump["private_p"]),  crt(dump["private_q"]),   dump["private_inverse_q_mod_p"]};
}

// Big-endian. The braces build the string from four chars, so zero bytes are kept and the result
// is four bytes long for any value.
std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// An SSH-1 number: 16-bit bit count, then the minimal magnitude.
std::string Mp1(unsigned long value) {
  // Bytes are put in front, lowest first, which leaves them big-endian without leading zeros. 3233
  // is 0x0ca1 with 12 bits, giving 00 0c 0c a1; zero gives a count of 0 and no magnitude bytes.
  std::string magnitude;
  for (unsigned long v = value; v; v >>= 8) magnitude.insert(magnitude.begin(), static_cast<char>(v & 0xff));
  unsigned bits = 0;
  for (unsigned long v = value; v; v >>= 1) ++bits;
  return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits)} + magnitude;
}

// A file around a toy key, n = 3233 = 61 * 53, e = 17.
std::string FileOf(int cipher, const std::string& privatePart, const std::string& comment = "toy") {
  // The parts before the modulus take 33 + 1 + 4 + 4 = 42 bytes, the offset where DesFile starts
  // walking. The 12 is the bit count of 3233, so it has to change along with the modulus.
  return kIdentification + static_cast<char>(cipher) + U32(0) + U32(12) + Mp1(3233) + Mp1(17) +
         U32(static_cast<std::uint32_t>(comment.size())) + comment + privatePart;
}
// The second pair of bytes repeats the first. A part decrypted under a wrong key is unlikely to
// keep that equality, and the layout test breaks it on purpose with 5b in the last place.
const std::string kCheck("\x9b\x5a\x9b\x5a", 4);
// d, u = 53^-1 mod 61, then the primes 53 and 61, then padding to 24 bytes.
const std::string kToyPrivate = kCheck + Mp1(2753) + Mp1(38) + Mp1(53) + Mp1(61) + std::string("\xde\xad\xbe\xef\x01\x02\x03", 7);
// n e d p q dmp1 dmq1 iqmp: p = 61 is the second stored prime, q = 53 the first.
const std::vector<std::string> kToyKey = {"ca1", "11", "ac1", "3d", "35", "35", "31", "26"};

// A file of exactly size bytes around the toy key: the comment takes up the
// odd bytes, zero padding the rest of the private part.
std::string FileOfSize(std::size_t size) {
  // The size of everything but the comment and private part, 53 bytes here. For 1,048,576 the
  // remainder gives a 3-byte comment, for 1,048,577 a 4-byte one, and both leave a private part of
  // 1,048,520 bytes, a multiple of 8. The two files thus differ in total size and not in
  // alignment. The size asked for must leave room for kToyPrivate, or the unsigned subtraction
  // wraps.
  const std::size_t fixed = FileOf(0, "", "").size();
  const std::string comment((size - fixed) % 8, 'c');
  std::string file =
      FileOf(0, kToyPrivate + std::string(size - fixed - comment.size() - kToyPrivate.size(), '\0'), comment);
  EXPECT_EQ(file.size(), size);
  return file;
}

std::size_t OpenDescriptors() {
  // The iterator holds a descriptor of its own while counting. It adds the same one to each count,
  // so comparing two counts is still exact.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Where the private part of an SSH-1 file starts: after n, e and the comment.
std::size_t PrivatePartAt(const std::string& file) {
  std::size_t at = 42;
  for (int i = 0; i < 2; ++i) {
    const unsigned bits = (static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1]);
    at += 2 + (bits + 7) / 8;
  }
  return at + 4 + ((static_cast<unsigned char>(file[at + 2]) << 8) | static_cast<unsigned char>(file[at + 3]));
}

// The DES form of a clear SSH-1 file, as the format defines it: cipher number
// 2, the private part in DES-CBC under the first 8 bytes of MD5(pass phrase),
// zero IV, no padding added.
std::string DesFile(std::string file, const std::string& password) {
  const std::size_t at = PrivatePartAt(file);
  file[33] = 2;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EXPECT_TRUE(EVP_Digest(password.data(), password.size(), digest, &digestLength, EVP_md5(), nullptr));
  const unsigned char iv[8] = {};
  EVP_CIPHER* des = tc::FetchCipher("DES-CBC").release();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  auto* part = reinterpret_cast<unsigned char*>(&file[at]);
  int outLength = 0;
  EXPECT_TRUE(des && ctx && EVP_EncryptInit_ex(ctx, des, nullptr, digest, iv) && EVP_CIPHER_CTX_set_padding(ctx, 0) &&
              EVP_EncryptUpdate(ctx, part, &outLength, part, static_cast<int>(file.size() - at)));
  EXPECT_EQ(outLength, static_cast<int>(file.size() - at));
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  return file;
}

bool HostContextHasDes() {
  // A null library context means OpenSSL's default one, which is what a host program uses unless
  // it sets up its own.
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EVP_CIPHER_free(des);
  return des != nullptr;
}

TEST(Ssh1Reader, ReadsPuttygenClearFileWithAnyPassPhrase) {
  for (const char* password : {"", "ignored in the clear"}) {
    SCOPED_TRACE(password);
    Tessaril ks;
    ASSERT_EQ(ks.Load(Ssh1("rsa1024.key"), password), SSHKeyTypes::RSAKey);
    EXPECT_EQ(HeldRsa(ks), DumpedKey());
    EXPECT_TRUE(HeldDsa(ks).empty());
  }
}

TEST(Ssh1Reader, RefusesPuttygenEncryptedFileOfCipherThree) {
  // Pins down the fixture's cipher number, so that the refusal below is tested on a file that
  // really carries 3.
  ASSERT_EQ(ReadFile(Ssh1("rsa1024-enc.key"))[33], '\x03');
  Tessaril ks;
  EXPECT_THROW_MESSAGE(ks.Load(Ssh1("rsa1024-enc.key"), "fixture-pass"), kFailed);
  EXPECT_TRUE(HeldRsa(ks).empty());
}

TEST(Ssh1Reader, DesHelperAgreesWithOpensslCommand) {
  // Ties the helper to a stored file byte for byte. Without this, a mistake shared by DesFile and
  // the reader would cancel out in the tests that build their own DES files.
  EXPECT_EQ(DesFile(ReadFile(Ssh1("rsa1024.key")), "fixture-pass"), ReadFile(Ssh1("rsa1024-des.key")));
}

TEST(Ssh1Reader, ReadsDesFileInAHostWithoutTheLegacyProvider) {
  // Created before the context is checked, so a change its construction made to the host's context
  // would show up in the assertion.
  Tessaril ks;
  // Otherwise this test proves nothing: the host's own context must lack DES.
  ASSERT_FALSE(HostContextHasDes()) << "the default library context offers DES-CBC in this process";
  TempDir dir;
  const std::string path = dir.Path("des.key");
  WriteFile(path, DesFile(ReadFile(Ssh1("rsa1024.key")), "a DES pass phrase"));

  ASSERT_EQ(ks.Load(path, "a DES pass phrase"), SSHKeyTypes::RSAKey);
  EXPECT_EQ(HeldRsa(ks), DumpedKey());
  EXPECT_FALSE(HostContextHasDes()) << "reading the file changed the host's context";

  // Near misses of the right phrase: another case in the last letter, nothing at all, and one
  // trailing space. A reader that folded case or trimmed the phrase would wrongly accept one of
  // them.
  for (const char* wrong : {"a DES pass phrasE", "", "a DES pass phrase "}) {
    SCOPED_TRACE(wrong);
    Tessaril other;
    EXPECT_THROW_MESSAGE(other.Load(path, wrong), kFailed);
    EXPECT_TRUE(HeldRsa(other).empty());
  }
  EXPECT_TRUE(tc::TryLoadMore(Ssh1("rsa1024-des.key").c_str(), "fixture-pass"));
}

TEST(Ssh1Reader, EdgeCasesOfTheFileLayout) {
  // Takes the file by value, so the shared toy file stays intact for the other cases.
  auto with = [](std::string file, std::size_t at, char byte) {
    file[at] = byte;
    return file;
  };
  // Together with the 4 check bytes this makes a 16-byte part: four zero bit counts use 8 of the
  // 12 bytes and the rest is padding.
  const std::string zeros(12, '\0');
  const std::string toy = FileOf(0, kToyPrivate);
  // Offsets 31 and 32 are the line feed and the zero that end the identification. The 12-byte part
  // fails on its length, not being a multiple of 8, while the part with disagreeing check bytes is
  // a full 8 bytes and so tests the check alone. In the d = 5 case, 00 08 05 is the number and one
  // byte is left over; the numbers that cannot be read come out as 0 and the key is still
  // returned.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;  // empty: no key
  } cases[] = {
      {"toy key: primes crosswise, bytes after them ignored", toy, kToyKey},
      {"identification ending in 01, not 00", with(toy, 32, '\x01'), {}},
      {"identification ending in CR, zero", with(toy, 31, '\r'), {}},
      {"only the 33 bytes of the identification", kIdentification, {}},
      {"empty file", "", {}},
      {"cipher number 1", FileOf(1, kToyPrivate), {}},
      {"cipher number 3", FileOf(3, kToyPrivate), {}},
      {"cipher number 255", FileOf(255, kToyPrivate), {}},
      {"cipher number 2 under the empty pass phrase", DesFile(toy, ""), kToyKey},
      {"cipher number 2 under another pass phrase", DesFile(toy, "other"), {}},
      {"encrypted part of 0 bytes", FileOf(0, ""), {}},
      {"encrypted part of 12 bytes", FileOf(0, kCheck + std::string(8, '\0')), {}},
      {"check bytes that disagree", FileOf(0, std::string("\x9b\x5a\x9b\x5b", 4) + std::string(4, '\0')), {}},
      {"16-byte part: four numbers of 0 bits", FileOf(0, kCheck + zeros), {"ca1", "11", "0", "0", "0", "0", "0", "0"}},
      {"8-byte part: d = 5 and nothing else", FileOf(0, kCheck + std::string("\x00\x08\x05\x00", 4)),
       {"ca1", "11", "5", "0", "0", "0", "0", "0"}},
      {"1,048,576 bytes", FileOfSize(1048576), kToyKey},
      {"1,048,577 bytes", FileOfSize(1048577), {}},
  };
  TempDir dir;
  // Taken after the temporary directory exists and compared after the missing-file call, so it
  // covers accepted, refused and absent files alike.
  const std::size_t descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key");
    WriteFile(path, c.bytes);
    // The pass phrase is empty for every case, which is why the DES file made with "other" must
    // fail. An expected empty list relies on Numbers giving one for a null key.
    EXPECT_EQ(Numbers(tc::TryLoadMore(path.c_str(), "").get()), c.expected);
  }
  EXPECT_EQ(tc::TryLoadMore(dir.Path("missing").c_str(), ""), nullptr);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a key file was left open";
}

// A pass phrase other than the right one under which the first block of a
// DES file's private part decrypts to two bytes stored twice: the format's
// only test of a pass phrase passes about once in 65,536 tries.
std::string WrongPassPhrasePassingTheCheckBytes(const std::string& desFile) {
  const auto* first = reinterpret_cast<const unsigned char*>(desFile.data() + PrivatePartAt(desFile));
  EVP_CIPHER* des = EVP_CIPHER_fetch(tc::LibraryContext(), "DES-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[8] = {};
  std::string found;
  for (int i = 0; i < (1 << 22) && found.empty(); ++i) {
    const std::string candidate = "wrong " + std::to_string(i);
    unsigned char digest[EVP_MAX_MD_SIZE], plain[16];
    int length = 0;
    EVP_Digest(candidate.data(), candidate.size(), digest, nullptr, EVP_md5(), nullptr);
    if (EVP_DecryptInit_ex(ctx, des, nullptr, digest, iv) && EVP_CIPHER_CTX_set_padding(ctx, 0) &&
        EVP_DecryptUpdate(ctx, plain, &length, first, 8) && plain[0] == plain[2] && plain[1] == plain[3])
      found = candidate;
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  EXPECT_FALSE(found.empty()) << "no pass phrase passes the check bytes";
  return found;
}

// What TryLoadMore hands over, Load takes only when the numbers belong
// together: the check bytes are the format's only test.
TEST(Ssh1Load, TakesOnlyKeysWhoseNumbersBelongTogether) {
  // The toy key's private part with other numbers: d, u, then the primes.
  auto toy = [](unsigned long d, unsigned long u, unsigned long first, unsigned long second) {
    return FileOf(0, kCheck + Mp1(d) + Mp1(u) + Mp1(first) + Mp1(second) + std::string(7, '\0'));
  };
  const std::string real = DesFile(ReadFile(Ssh1("rsa1024.key")), "fixture-pass");
  struct Case {
    const char* name;
    std::string bytes;
    std::string password;
    bool loads;
  } cases[] = {
      {"toy key", FileOf(0, kToyPrivate), "", true},
      {"real key under DES", real, "fixture-pass", true},
      {"check bytes, then four numbers of 0 bits", FileOf(0, kCheck + std::string(12, '\0')), "", false},
      {"check bytes, then d = 5 alone", FileOf(0, kCheck + std::string("\x00\x08\x05\x00", 4)), "", false},
      {"changed d", toy(2755, 38, 53, 61), "", false},
      {"changed inverse", toy(2753, 39, 53, 61), "", false},
      {"changed prime", toy(2753, 38, 59, 61), "", false},
      {"primes in the other order", toy(2753, 38, 61, 53), "", false},
      {"changed n", kIdentification + '\0' + U32(0) + U32(12) + Mp1(3235) + Mp1(17) + U32(3) + "toy" + kToyPrivate,
       "", false},
      {"wrong pass phrase that passes the check bytes", real, WrongPassPhrasePassingTheCheckBytes(real), false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key");
    WriteFile(path, c.bytes);
    ASSERT_TRUE(tc::TryLoadMore(path.c_str(), c.password.c_str())) << "the reader takes the file";
    Tessaril ks;
    ks.Load(DataPath("pem/dsa1024.pem"));
    const auto dsa = HeldDsa(ks);
    if (c.loads) {
      EXPECT_EQ(ks.Load(path, c.password), SSHKeyTypes::RSAKey);
    } else {
      EXPECT_THROW_MESSAGE(ks.Load(path, c.password), kFailed);
      EXPECT_TRUE(HeldRsa(ks).empty());
    }
    EXPECT_EQ(HeldDsa(ks), dsa);
  }
}

// Every cut of a real file, clear and under DES: Load gives the whole key
// (a cut through the padding after the last number) or nothing.
TEST(Ssh1Load, ACutFileGivesTheKeyOrNothing) {
  const std::string clear = ReadFile(Ssh1("rsa1024.key"));
  const std::vector<std::string> key = DumpedKey();
  TempDir dir;
  for (const std::string& file : {clear, DesFile(clear, "fixture-pass")}) {
    for (std::size_t length = 0; length < file.size(); ++length) {
      const std::string path = dir.Path("cut");
      WriteFile(path, file.substr(0, length));
      Tessaril ks;
      try {
        ks.Load(path, "fixture-pass");
        EXPECT_EQ(HeldRsa(ks), key) << "cut to " << length << " bytes";
      } catch (const tc::Exception& e) {
        EXPECT_STREQ(e.what(), kFailed) << "cut to " << length << " bytes";
      }
    }
  }
}

TEST(Ssh1Ciphers, TableRowsAsListedAndEachCipherRoundTrips) {
  struct Row {
    const char* name;
    std::int32_t number;
    std::uint32_t block, key;
    bool changes;  // false for the null cipher
  } rows[] = {
      {"none", 0, 8, 0, false},          {"des", 2, 8, 8, true},
      {"3des-cbc", -3, 8, 24, true},     {"blowfish-cbc", -3, 8, 16, true},
      {"cast128-cbc", -3, 8, 16, true},  {"arcfour", -3, 8, 16, true},
      {"aes128-cbc", -3, 16, 16, true},  {"aes192-cbc", -3, 16, 24, true},
      {"aes256-cbc", -3, 16, 32, true},  {"rijndael-cbc@lysator.liu.se", -3, 16, 32, true},
  };
  // Must stop the test on failure, since the loop below indexes the table by the positions in
  // rows. The extra entry is the end row.
  ASSERT_EQ(std::size(tc::ciphers), std::size(rows) + 1);
  const tc::Cipher& end = tc::ciphers[std::size(rows)];
  EXPECT_EQ(end.cipher_name, nullptr);
  EXPECT_EQ(end.number, -2);
  EXPECT_EQ(end.get_evp, nullptr);

  // The key and IV buffers fit the largest row, and 48 bytes is a whole number of blocks for both
  // sizes: six of 8 or three of 16.
  std::uint8_t key[32], iv[16], plain[48];
  for (std::size_t i = 0; i < sizeof key; ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
  for (std::size_t i = 0; i < sizeof iv; ++i) iv[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < sizeof plain; ++i) plain[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t r = 0; r < std::size(rows); ++r) {
    const Row& want = rows[r];
    const tc::Cipher& row = tc::ciphers[r];
    SCOPED_TRACE(want.name);
    EXPECT_STREQ(row.cipher_name, want.name);
    EXPECT_EQ(row.number, want.number);
    EXPECT_EQ(row.block_length, want.block);
    EXPECT_EQ(row.key_length, want.key);
    ASSERT_NE(row.get_evp(), nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(EVP_CIPHER_get_key_length(row.get_evp())), want.key);

    // The null cipher lists a key length of 0, so it is handed 16 bytes; the other rows get
    // exactly the length they list.
    const std::uint32_t keylen = want.key ? want.key : 16;
    std::uint8_t sealed[48], opened[48];
    // Separate contexts, because chaining and the arcfour key stream advance with use: decryption
    // has to start from the initial state.
    tc::CipherContext enc, dec;
    ASSERT_TRUE(tc::cipher_init(&enc, &row, key, keylen, iv, want.block, 1));
    ASSERT_TRUE(tc::cipher_crypt(&enc, sealed, plain, sizeof plain));
    ASSERT_TRUE(tc::cipher_init(&dec, &row, key, keylen, iv, want.block, 0));
    ASSERT_TRUE(tc::cipher_crypt(&dec, opened, sealed, sizeof sealed));
    EXPECT_EQ(std::memcmp(opened, plain, sizeof plain), 0);
    // A cipher that did nothing would pass the round trip above, so the sealed bytes must differ,
    // except for the null cipher, where they must not.
    EXPECT_EQ(std::memcmp(sealed, plain, sizeof plain) != 0, want.changes);
  }
}

TEST(Ssh1Ciphers, CipherByNumber) {
  struct Case {
    std::int32_t id;
    const char* row;  // null: no row
  } cases[] = {{0, "none"}, {2, "des"}, {-3, "3des-cbc"}, {1, nullptr},
               {3, nullptr}, {255, nullptr}, {-2, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Eight rows share -3 and the lookup gives the first in table order, 3des-cbc. The number -2
    // belongs to the end row, which must not be returned as a cipher.
    const tc::Cipher* row = tc::cipher_by_number(c.id);
    if (c.row == nullptr) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->cipher_name, c.row);
    }
  }
}

TEST(Ssh1Ciphers, ContextNotSetUpTransformsNothing) {
  const tc::Cipher* des = tc::cipher_by_number(2);
  // Index 6 is aes128-cbc, and index 10 below is the end row. Both depend on the table order
  // checked in the round-trip test.
  const tc::Cipher* aes = &tc::ciphers[6];
  const std::uint8_t key[32] = {1, 2, 3}, iv[16] = {};
  // Each refused set-up has one thing wrong: the short IV comes with a full 16-byte key, and the
  // short keys come with no IV.
  struct Case {
    const char* name;
    const tc::Cipher* row;
    std::uint32_t keylen;
    const std::uint8_t* iv;
    std::uint32_t ivlen;
  } refused[] = {
      {"DES key of 7 bytes", des, 7, nullptr, 0},
      {"AES IV of 15 bytes", aes, 16, iv, 15},
      {"AES-128 key of 15 bytes", aes, 15, nullptr, 0},
      {"no row", nullptr, 16, nullptr, 0},
      {"end row", &tc::ciphers[10], 16, nullptr, 0},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    tc::CipherContext cc;
    EXPECT_FALSE(tc::cipher_init(&cc, c.row, key, c.keylen, c.iv, c.ivlen, 0));
    // The marker bytes show that a refused context neither reports success nor touches the buffer,
    // so a caller cannot take untransformed data for a result.
    std::uint8_t data[16] = {7, 7, 7};
    EXPECT_FALSE(tc::cipher_crypt(&cc, data, data, sizeof data));
    EXPECT_EQ(data[0], 7);
  }

  // A length that is not a whole number of blocks leaves dest as it was.
  tc::CipherContext cc;
  ASSERT_TRUE(tc::cipher_set_key_string(&cc, des, "pass", 0));
  // 12 bytes is one and a half DES blocks. The first bytes differ, so a plain copy or a
  // transformed first block would be noticed in dest.
  std::uint8_t src[12] = {1}, dest[12] = {9};
  EXPECT_FALSE(tc::cipher_crypt(&cc, dest, src, sizeof src));
  EXPECT_EQ(dest[0], 9);
  tc::cipher_cleanup(&cc);
  EXPECT_EQ(cc.evp_ctx, nullptr);
  // Uses 8 bytes, a whole block, so the refusal comes from the cleaned-up context and not from the
  // length.
  EXPECT_FALSE(tc::cipher_crypt(&cc, dest, src, 8));
}

}  // namespace
