// The VanDyke SSH2 private-key file reader.
//
// No tool here writes this format, so each file is built below from the
// numbers of a PEM fixture: the decoded blob, its base64 body wrapped into
// lines, the header lines around it, and for encrypted files the private
// section put through OpenSSL's own AES-128-CBC (not the library's cipher).
#include <openssl/evp.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "readers/Readers.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

constexpr char kBegin[] = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----";
constexpr char kEnd[] = "---- END VAN DYKE SSH2 PRIVATE KEY ----";
constexpr char kPass[] = "correct horse";
// Index of the first body line: BEGIN and two header lines come before it.
constexpr std::size_t kFirstBody = 3;

std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string Str(const std::string& bytes) { return U32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// The magnitude of a hex number as an RFC 4251 mpint payload.
std::string Mpint(const std::string& hex) {
  tc::BnPtr bn = BnFromHex(hex);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  if (!bytes.empty() && (static_cast<unsigned char>(bytes[0]) & 0x80)) bytes.insert(0, 1, '\0');
  return bytes;
}

std::string HexOf(const std::string& payload) {
  tc::BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(payload.data()), static_cast<int>(payload.size()),
                         nullptr));
  return Hex(bn.get());
}

// AES-128-CBC, zero IV, no padding, under the first 16 bytes of SHA-1(pass).
std::string Encrypt(const std::string& plain, const char* pass) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  EXPECT_EQ(EVP_Digest(pass, std::strlen(pass), digest, nullptr, EVP_sha1(), nullptr), 1);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const unsigned char iv[16] = {};
  std::string out(plain.size(), '\0');
  int n = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, digest, iv), 1);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())),
            1);
  EXPECT_EQ(static_cast<std::size_t>(n), plain.size());
  return out;
}

// What goes into the decoded blob; the cases change it before it is built.
struct Blob {
  bool firstWord = true;
  std::string type = {};
  std::vector<std::string> pub = {};  // RSA e, n; DSA p, q, g, y (mpint payloads)
  std::string cipher = "none";
  std::vector<std::string> skipped = {};
  std::vector<std::string> priv = {};  // RSA d, p, q, dmp1, dmq1, iqmp; DSA x
  std::string privTail = {};      // after the last private number
  std::string tail = {};          // after the private section
  const char* pass = kPass;       // encrypts the section when cipher is aes128-cbc
  std::optional<std::string> section = {};  // stored as is in place of the built one

  static Blob Rsa() {
    const auto k = PemNumbers(DataPath("pem/rsa2048.pem"));  // n e d p q dmp1 dmq1 iqmp
    return {.type = "ssh-rsa",
            .pub = {Mpint(k[1]), Mpint(k[0])},
            .skipped = {"first", "", "third"},
            .priv = {Mpint(k[2]), Mpint(k[3]), Mpint(k[4]), Mpint(k[5]), Mpint(k[6]), Mpint(k[7])}};
  }
  static Blob Dsa() {
    const auto k = PemNumbers(DataPath("pem/dsa1024.pem"));  // p q g y x
    return {.type = "ssh-dss",
            .pub = {Mpint(k[0]), Mpint(k[1]), Mpint(k[2]), Mpint(k[3])},
            .skipped = {"one", "two", "", "four"},
            .priv = {Mpint(k[4])}};
  }

  bool IsRsa() const { return type == "ssh-rsa"; }

  // The numbers a reader should hand back, in the order of Numbers().
  std::vector<std::string> Expected() const {
    std::vector<std::string> hex;
    if (IsRsa()) {
      hex = {HexOf(pub[1]), HexOf(pub[0])};
    } else {
      for (const auto& p : pub) hex.push_back(HexOf(p));
    }
    for (const auto& p : priv) hex.push_back(HexOf(p));
    return hex;
  }

  std::string Section() const {
    if (section) return *section;
    std::string plain;
    for (const auto& s : skipped) plain += Str(s);
    for (const auto& p : priv) plain += Str(p);
    plain += privTail;
    if (cipher != "aes128-cbc") return plain;
    // Filler that is not zero, to show the reader ignores it.
    while (plain.size() % 16) plain += '\xa5';
    return Encrypt(plain, pass);
  }

  std::string Bytes() const {
    std::string blob = firstWord ? U32(0x3f6ff9eb) : "";
    blob += U32(0xffffffff) + Str(type);
    for (const auto& p : pub) blob += Str(p);
    return blob + Str(cipher) + Str(Section()) + tail;
  }
};

// The file's lines, without their line ends.
std::vector<std::string> Lines(const std::string& blob, std::size_t wrap) {
  const std::string body = Farrowin::Platform::ToBase64String(reinterpret_cast<const std::uint8_t*>(blob.data()),
                                                              blob.size());
  std::vector<std::string> lines = {kBegin, "Subject: fixture", "Comment: \"made by vandyke_test\""};
  if (wrap == 0) wrap = body.size();
  for (std::size_t at = 0; at < body.size(); at += wrap) lines.push_back(body.substr(at, wrap));
  lines.push_back(kEnd);
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

struct Loaded {
  std::uint32_t result;
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
};

Loaded Read(const std::string& path, const char* password) {
  Loaded out{};
  out.result = tc::TryLoadVanDyke(path.c_str(), password, out.rsa, out.dsa);
  return out;
}

// Reads the file both ways and checks the outcome: the blob's own numbers,
// or no key at all. A key whose numbers do not belong together (not sound)
// is the reader's to return and Load's to refuse.
void ExpectRead(const std::string& path, const char* password, const std::optional<Blob>& loads, bool sound = true) {
  Loaded got = Read(path, password);
  Tessaril ks;
  if (!loads) {
    EXPECT_EQ(got.result, 0u);
    EXPECT_FALSE(got.rsa);
    EXPECT_FALSE(got.dsa);
    EXPECT_THROW_MESSAGE(ks.Load(path, password), "Failed to import key from file.");
    EXPECT_TRUE(HeldRsa(ks).empty() && HeldDsa(ks).empty());
    return;
  }
  ASSERT_EQ(got.result, 1u);
  const bool rsa = loads->IsRsa();
  EXPECT_EQ(rsa ? Numbers(got.rsa.get()) : Numbers(got.dsa.get()), loads->Expected());
  EXPECT_FALSE(rsa ? static_cast<bool>(got.dsa) : static_cast<bool>(got.rsa));

  if (!sound) {
    EXPECT_THROW_MESSAGE(ks.Load(path, password), "Failed to import key from file.");
    EXPECT_TRUE(HeldRsa(ks).empty() && HeldDsa(ks).empty());
    return;
  }
  ASSERT_EQ(ks.Load(path, password), rsa ? SSHKeyTypes::RSAKey : SSHKeyTypes::DSAKey);
  EXPECT_EQ(rsa ? HeldRsa(ks) : HeldDsa(ks), loads->Expected());
  EXPECT_TRUE(rsa ? HeldDsa(ks).empty() : HeldRsa(ks).empty());
}

TEST(TryLoadVanDyke, ReadsRsaAndDsaInTheClearAndEncrypted) {
  struct Case {
    const char* name;
    Blob blob;
    const char* password;
  } cases[] = {
      {"rsa in the clear", Blob::Rsa(), ""},
      {"dsa in the clear", Blob::Dsa(), ""},
      {"rsa encrypted", [] { Blob b = Blob::Rsa(); b.cipher = "aes128-cbc"; return b; }(), kPass},
      {"dsa encrypted", [] { Blob b = Blob::Dsa(); b.cipher = "aes128-cbc"; return b; }(), kPass},
      {"encrypted under the empty pass phrase",
       [] { Blob b = Blob::Rsa(); b.cipher = "aes128-cbc"; b.pass = ""; return b; }(), ""},
      {"a pass phrase for a file in the clear is ignored", Blob::Dsa(), "unused"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key");
    WriteFile(path, Join(Lines(c.blob.Bytes(), 64)));
    ExpectRead(path, c.password, c.blob);
  }
  // The numbers of the base files are those of the PEM fixtures.
  EXPECT_EQ(Blob::Rsa().Expected(), PemNumbers(DataPath("pem/rsa2048.pem")));
  EXPECT_EQ(Blob::Dsa().Expected(), PemNumbers(DataPath("pem/dsa1024.pem")));
}

TEST(TryLoadVanDyke, VariationsOfAValidFile) {
  using BlobEdit = std::function<void(Blob&)>;
  using LineEdit = std::function<void(std::vector<std::string>&)>;
  using TextEdit = std::function<void(std::string&)>;  // also edits the blob's bytes
  auto withCipher = [](const char* name) -> BlobEdit { return [=](Blob& b) { b.cipher = name; }; };
  auto encryptedSection = [](std::size_t size) -> BlobEdit {
    return [=](Blob& b) {
      b.cipher = "aes128-cbc";
      b.section = std::string(size, '\x5a');
    };
  };
  // One byte of a stored number changed: the reader takes it, Load does not.
  auto changed = [](std::size_t number) -> BlobEdit {
    return [=](Blob& b) { b.priv[number][b.priv[number].size() / 2] ^= 0x10; };
  };
  struct Case {
    const char* name;
    bool loads;
    bool dsa = false;
    bool sound = true;  // Load takes what the reader gives
    BlobEdit blob = nullptr;
    TextEdit bytes = nullptr;
    LineEdit lines = nullptr;
    TextEdit text = nullptr;
    std::size_t wrap = 64;
    const char* password = kPass;
  } cases[] = {
      // Text level.
      {.name = "BEGIN line with trailing text", .loads = true,
       .lines = [](auto& l) { l[0] += " (comment)"; }},
      {.name = "BEGIN line cut short", .loads = false,
       .lines = [](auto& l) { l[0].pop_back(); }},
      {.name = "empty line before BEGIN", .loads = false,
       .lines = [](auto& l) { l.insert(l.begin(), ""); }},
      {.name = "comment line before BEGIN", .loads = false,
       .lines = [](auto& l) { l.insert(l.begin(), "# my key"); }},
      {.name = "byte-order mark before BEGIN", .loads = false,
       .lines = [](auto& l) { l[0].insert(0, "\xef\xbb\xbf"); }},
      {.name = "header between body lines", .loads = true,
       .lines = [](auto& l) { l.insert(l.begin() + kFirstBody + 2, "x-note: in the middle"); }},
      {.name = "header just before END", .loads = true,
       .lines = [](auto& l) { l.insert(l.end() - 1, "Trailer: yes"); }},
      {.name = "header continuation that is not base64", .loads = false,
       .lines = [](auto& l) { l.insert(l.begin() + 2, "  continued subject"); }},
      // The continuation decodes to 4 zero bytes, which stand in for the
      // blob's missing first word: proof that its bytes were taken.
      {.name = "header continuation that is base64", .loads = true,
       .blob = [](Blob& b) { b.firstWord = false; },
       .lines = [](auto& l) { l.insert(l.begin() + 2, "AAAAAA=="); }},
      {.name = "the same blob without the continuation", .loads = false,
       .blob = [](Blob& b) { b.firstWord = false; }},
      {.name = "empty line after the headers", .loads = false,
       .lines = [](auto& l) { l.insert(l.begin() + kFirstBody, ""); }},
      {.name = "empty line before END", .loads = false,
       .lines = [](auto& l) { l.insert(l.end() - 1, ""); }},
      {.name = "empty lines and junk after END", .loads = true,
       .lines = [](auto& l) { l.insert(l.end(), {"", "", "anything at all", ""}); }},
      {.name = "line of blanks and tabs between body lines", .loads = true,
       .lines = [](auto& l) { l.insert(l.begin() + kFirstBody + 1, " \t  \t"); }},
      {.name = "END line with a trailing blank", .loads = false,
       .lines = [](auto& l) { l.back() += " "; }},
      {.name = "END line with a leading blank", .loads = false,
       .lines = [](auto& l) { l.back().insert(0, " "); }},
      {.name = "END line without a line feed", .loads = false,
       .text = [](std::string& t) { t.pop_back(); }},
      {.name = "END line missing", .loads = false,
       .lines = [](auto& l) { l.pop_back(); }},
      {.name = "CRLF line ends", .loads = true,
       .lines = [](auto& l) { for (auto& line : l) line += "\r"; }},
      {.name = "CRLF and LF mixed", .loads = true,
       .lines = [](auto& l) { for (std::size_t i = 0; i < l.size(); i += 2) l[i] += "\r"; }},
      {.name = "two CRs before the END line's LF", .loads = false,
       .lines = [](auto& l) { l.back() += "\r\r"; }},
      {.name = "a second word on a body line", .loads = true,
       .lines = [](auto& l) { l[kFirstBody + 1] += " QUJDRA=="; }},
      {.name = "a second word after a tab", .loads = true,
       .lines = [](auto& l) { l[kFirstBody] += "\tnot-even-base64"; }},
      {.name = "base64 group split across lines", .loads = false,
       .lines = [](auto& l) {
         std::string& first = l[kFirstBody];
         l[kFirstBody + 1].insert(0, first.substr(first.size() - 2));
         first.resize(first.size() - 2);
       }},
      {.name = "body line that is not base64", .loads = false,
       .lines = [](auto& l) { l[kFirstBody + 1][5] = '!'; }},
      {.name = "whole body on one line", .loads = true, .wrap = 0},
      {.name = "body lines of four characters", .loads = true, .wrap = 4},
      {.name = "one body line decoding to more than 8191 bytes", .loads = false,
       .blob = [](Blob& b) { b.tail.assign(8192, 'z'); }, .wrap = 0},
      {.name = "the same bytes on wrapped lines", .loads = true,
       .blob = [](Blob& b) { b.tail.assign(8192, 'z'); }},
      // The decoded blob.
      {.name = "key type in upper case", .loads = false,
       .blob = [](Blob& b) { b.type = "SSH-RSA"; }},
      {.name = "key type with a trailing blank", .loads = false,
       .blob = [](Blob& b) { b.type = "ssh-rsa "; }},
      {.name = "key type with a NUL and more after it", .loads = false,
       .dsa = true, .blob = [](Blob& b) { b.type = std::string("ssh-dss\0x", 9); }},
      {.name = "empty key type", .loads = false,
       .blob = [](Blob& b) { b.type = ""; }},
      {.name = "cipher none", .loads = true, .blob = withCipher("none")},
      {.name = "cipher aes256-cbc is taken as clear", .loads = true, .blob = withCipher("aes256-cbc")},
      {.name = "cipher AES128-CBC is taken as clear", .loads = true, .blob = withCipher("AES128-CBC")},
      {.name = "empty cipher name", .loads = true, .blob = withCipher("")},
      {.name = "encrypted section of 0 bytes", .loads = false, .blob = encryptedSection(0)},
      {.name = "encrypted section of 8 bytes", .loads = false, .blob = encryptedSection(8)},
      {.name = "encrypted section of 24 bytes", .loads = false, .blob = encryptedSection(24)},
      // Decrypted, but too short for the skipped strings and a number.
      {.name = "encrypted section of 16 bytes", .loads = false, .blob = encryptedSection(16)},
      // Four empty strings and x = 5, padded to 32 bytes: not the x of y.
      {.name = "smallest encrypted DSA section that holds x", .loads = true, .dsa = true, .sound = false,
       .blob = [](Blob& b) {
         b.cipher = "aes128-cbc";
         b.skipped = {"", "", "", ""};
         b.priv = {"\x05"};
       }},
      {.name = "wrong pass phrase", .loads = false, .blob = withCipher("aes128-cbc"), .password = "wrong"},
      {.name = "public number of length 0", .loads = false,
       .blob = [](Blob& b) { b.pub[0].clear(); }},
      {.name = "DSA public number of length 0", .loads = false, .dsa = true,
       .blob = [](Blob& b) { b.pub[3].clear(); }},
      {.name = "private number of length 0", .loads = false,
       .blob = [](Blob& b) { b.priv[5].clear(); }},
      {.name = "encrypted DSA x of length 0", .loads = false, .dsa = true,
       .blob = [](Blob& b) { b.cipher = "aes128-cbc"; b.priv[0].clear(); }},
      {.name = "number stored as one zero byte reads as zero", .loads = true, .sound = false,
       .blob = [](Blob& b) { b.priv[5] = std::string(1, '\0'); }},
      // Two words, the key type and e (7 bytes each), then into n.
      {.name = "blob ends inside the public numbers", .loads = false,
       .bytes = [](std::string& s) { s.resize(8 + 11 + 7 + 4 + 100); }},
      {.name = "private section shorter than its length", .loads = false,
       .bytes = [](std::string& s) { s.pop_back(); }},
      {.name = "data after the private section", .loads = true,
       .blob = [](Blob& b) { b.tail = "trailing bytes"; }},
      {.name = "data after the last private number", .loads = true,
       .blob = [](Blob& b) { b.privTail = std::string("\0\0\0\x05more", 9); }},
      {.name = "encrypted with data after the last private number", .loads = true,
       .blob = [](Blob& b) { b.cipher = "aes128-cbc"; b.privTail.assign(40, 'q'); }},
      // A skip whose length overruns the section consumes only its length.
      {.name = "skipped string longer than the section", .loads = true, .dsa = true,
       .blob = [](Blob& b) {
         b.skipped.pop_back();
         b.privTail.clear();
         b.section = U32(0xffffff00) + Str("a") + Str("b") + Str("c") + Str(b.priv[0]);
       }},
      {.name = "CRT numbers that disagree with d, p and q", .loads = true, .sound = false,
       .blob = [](Blob& b) {
         b.priv[3] = "\x01";
         b.priv[4] = "\x02";
         b.priv[5] = "\x03";
       }},
      // One changed byte in a number: the file is damaged, whatever its layout says.
      {.name = "changed d", .loads = true, .sound = false, .blob = changed(0)},
      {.name = "changed p", .loads = true, .sound = false, .blob = changed(1)},
      {.name = "changed q", .loads = true, .sound = false, .blob = changed(2)},
      {.name = "changed dmp1", .loads = true, .sound = false, .blob = changed(3)},
      {.name = "changed iqmp", .loads = true, .sound = false, .blob = changed(5)},
      {.name = "changed x", .loads = true, .dsa = true, .sound = false, .blob = changed(0)},
      {.name = "changed y", .loads = true, .dsa = true, .sound = false,
       .blob = [](Blob& b) { b.pub[3][40] ^= 0x01; }},
      {.name = "e and n swapped", .loads = true, .sound = false,
       .blob = [](Blob& b) { std::swap(b.pub[0], b.pub[1]); }},
  };

  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blob blob = c.dsa ? Blob::Dsa() : Blob::Rsa();
    if (c.blob) c.blob(blob);
    std::string bytes = blob.Bytes();
    if (c.bytes) c.bytes(bytes);
    std::vector<std::string> lines = Lines(bytes, c.wrap);
    if (c.lines) c.lines(lines);
    std::string text = Join(lines);
    if (c.text) c.text(text);
    const std::string path = dir.Path("key");
    WriteFile(path, text);
    ExpectRead(path, c.password, c.loads ? std::optional<Blob>(blob) : std::nullopt, c.sound);
  }
}

TEST(TryLoadVanDyke, RefusesWhatIsNotAKeyFile) {
  TempDir dir;
  WriteFile(dir.Path("empty"), "");
  WriteFile(dir.Path("begin only"), std::string(kBegin) + "\n");
  WriteFile(dir.Path("begin without lf"), kBegin);
  WriteFile(dir.Path("begin end"), std::string(kBegin) + "\n" + kEnd + "\n");
  for (const std::string& path : {dir.Path("empty"), dir.Path("begin only"), dir.Path("begin without lf"),
                                  dir.Path("begin end"), dir.Path("no such file"), dir.path().string(),
                                  DataPath("pem/rsa2048.pem")}) {
    SCOPED_TRACE(path);
    Loaded got = Read(path, kPass);
    EXPECT_EQ(got.result, 0u);
    EXPECT_FALSE(got.rsa);
    EXPECT_FALSE(got.dsa);
  }
}

}  // namespace
