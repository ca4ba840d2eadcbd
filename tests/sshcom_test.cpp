// The SSH2 encrypted private-key file reader: files written by puttygen, and
// variations of the format built here.
#include <openssl/evp.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readers/Readers.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

constexpr char kBegin[] = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr char kEnd[] = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr std::uint32_t kMagic = 0x3f6ff9eb;
// The key types puttygen writes.
constexpr char kRsaType[] = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
constexpr char kDsaType[] = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";
constexpr char kPass[] = "fixture-pass";

std::string SshCom(const std::string& name) { return DataPath("sshcom/" + name); }

// ---- Real files ----

TEST(SshComReader, ReadsPuttygenFiles) {
  struct Case {
    const char* file;
    const char* password;
    SSHKeyTypes kind;
    const char* pem;   // the key puttygen converted
    const char* dump;  // what `puttygen --dump` prints for it
  } cases[] = {
      {"rsa2048.sshcom", "", SSHKeyTypes::RSAKey, "pem/rsa2048.pem", "rsa2048.dump"},
      {"rsa2048-3des.sshcom", kPass, SSHKeyTypes::RSAKey, "pem/rsa2048.pem", "rsa2048.dump"},
      {"dsa1024.sshcom", "", SSHKeyTypes::DSAKey, "pem/dsa1024.pem", "dsa1024.dump"},
      {"dsa1024-3des.sshcom", kPass, SSHKeyTypes::DSAKey, "pem/dsa1024.pem", "dsa1024.dump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const bool isRsa = c.kind == SSHKeyTypes::RSAKey;

    Tessaril ks;
    ASSERT_EQ(ks.Load(SshCom(c.file), c.password), c.kind);
    const auto held = isRsa ? HeldRsa(ks) : HeldDsa(ks);
    EXPECT_EQ(held, PemNumbers(DataPath(c.pem)));
    EXPECT_TRUE(isRsa ? HeldDsa(ks).empty() : HeldRsa(ks).empty());

    // The numbers by puttygen's own names, in our key's order.
    const std::vector<std::string> names =
        isRsa ? std::vector<std::string>{"public_modulus", "public_exponent", "private_exponent", "private_p",
                                         "private_q", "", "", "private_inverse_q_mod_p"}
              : std::vector<std::string>{"p", "q", "g", "public_y", "private_x"};
    const auto dump = ReadDump(SshCom(c.dump));
    ASSERT_EQ(held.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].empty()) continue;
      std::string printed = "missing";
      for (const auto& [name, value] : dump)
        if (name == names[i]) printed = value;
      EXPECT_EQ(held[i], printed) << names[i];
    }

    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    ASSERT_EQ(tc::TryLoadSSHCom(SshCom(c.file).c_str(), c.password, rsa, dsa), 1u);
    EXPECT_EQ(isRsa ? Numbers(rsa.get()) : Numbers(dsa.get()), held);
    EXPECT_TRUE(isRsa ? !dsa : !rsa);
  }
}

TEST(SshComReader, WrongPassPhraseFails) {
  for (const char* file : {"rsa2048-3des.sshcom", "dsa1024-3des.sshcom"}) {
    for (const char* password : {"", "fixture-pasS", "wrong"}) {
      SCOPED_TRACE(std::string(file) + " / " + password);
      tc::RsaKeyPtr rsa;
      tc::DsaKeyPtr dsa;
      EXPECT_EQ(tc::TryLoadSSHCom(SshCom(file).c_str(), password, rsa, dsa), 0u);
      EXPECT_FALSE(rsa);
      EXPECT_FALSE(dsa);
      Tessaril ks;
      EXPECT_THROW_MESSAGE(ks.Load(SshCom(file), password), "Failed to import key from file.");
    }
  }
}

TEST(SshComReader, FileThatCannotBeReadFails) {
  TempDir dir;
  for (const std::string& path : {dir.Path("absent"), dir.path().string()}) {
    SCOPED_TRACE(path);
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    EXPECT_EQ(tc::TryLoadSSHCom(path.c_str(), "", rsa, dsa), 0u);
    EXPECT_FALSE(rsa);
    EXPECT_FALSE(dsa);
  }
}

// ---- Files built here ----

std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
std::string Str(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }

// A bit-count number.
std::string BitNumber(const std::string& hex) {
  tc::BnPtr bn = BnFromHex(hex);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return U32(static_cast<std::uint32_t>(BN_num_bits(bn.get()))) + bytes;
}

// The same number with extra leading zero bytes counted in its bit count.
std::string Widen(std::string number, std::size_t zeros) {
  const std::uint32_t bits = (std::uint32_t{static_cast<unsigned char>(number[0])} << 24) |
                             (std::uint32_t{static_cast<unsigned char>(number[1])} << 16) |
                             (std::uint32_t{static_cast<unsigned char>(number[2])} << 8) |
                             static_cast<unsigned char>(number[3]);
  return U32(bits + 8 * static_cast<std::uint32_t>(zeros)) + std::string(zeros, '\0') + number.substr(4);
}

const std::vector<std::string>& RsaNumbers() {
  static const auto numbers = PemNumbers(DataPath("pem/rsa1024.pem"));
  return numbers;
}
const std::vector<std::string>& DsaNumbers() {
  static const auto numbers = PemNumbers(DataPath("pem/dsa1024.pem"));
  return numbers;
}

std::string KeyMaterial(const std::string& password) {
  unsigned char first[16];
  unsigned char second[16];
  unsigned int n = 0;
  EVP_Digest(password.data(), password.size(), first, &n, EVP_md5(), nullptr);
  const std::string again = password + std::string(reinterpret_cast<char*>(first), 16);
  EVP_Digest(again.data(), again.size(), second, &n, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<char*>(first), 16) + std::string(reinterpret_cast<char*>(second), 16);
}

// Triple DES CBC encryption of whole blocks.
std::string EncryptCbc(const std::string& material, const std::string& iv, const std::string& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size(), '\0');
  int n = 0;
  const auto* key = reinterpret_cast<const unsigned char*>(material.data());
  EXPECT_TRUE(EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, reinterpret_cast<const unsigned char*>(iv.data())));
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_TRUE(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())));
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Key data of 8k + 7 bytes. Its final partial block decrypts over the 7 bytes
// and one zero byte (what follows the key data in the decode area), so the
// ciphertext's eighth byte of that block must come out zero: found by trying
// the last two plain bytes, which the reader ignores, and the eighth byte.
std::string EncryptWithPartialTail(const std::string& material, const std::string& plain) {
  const std::size_t whole = plain.size() - 7;
  const std::string head = EncryptCbc(material, std::string(8, '\0'), plain.substr(0, whole));
  const std::string chain = head.substr(whole - 8);
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    std::string block = plain.substr(whole) + static_cast<char>(i);
    block[5] = static_cast<char>(i >> 8);
    block[6] = static_cast<char>(i >> 16);
    const std::string c = EncryptCbc(material, chain, block);
    if (c[7] == 0) return head + c.substr(0, 7);
  }
  ADD_FAILURE() << "no ciphertext found";
  return {};
}

// What goes into a built file.
struct Spec {
  std::vector<std::uint32_t> lead;  // empty: the magic word and the blob's size
  std::string keyType;
  std::string cipher = "none";
  bool encrypt = false;
  std::string password;  // encrypts, and reads the file
  std::optional<std::string> readPassword;
  bool nullPassword = false;
  std::vector<std::string> fields;  // the numbers (DSA: the leading word too)
  std::string rest;                 // in the key data, after the numbers
  std::optional<std::uint32_t> payloadLength;
  std::optional<std::uint32_t> keyDataLength;
  // L = the bytes from the key data to the end of the decode area, plus this.
  std::optional<std::uint32_t> pastAreaEnd;
  bool partialTail = false;  // encrypted key data of 8k + 7 bytes
  std::string after;         // in the blob, after the key data
  std::size_t blobSize = 0;  // when set, after is sized to give the blob this size
};

Spec RsaSpec() {
  const auto& n = RsaNumbers();  // n e d p q dmp1 dmq1 iqmp
  // The file's order e, d, n, u, p, q, where its u is p^-1 mod q: its p is
  // OpenSSL's q.
  Spec s;
  s.keyType = kRsaType;
  s.fields = {BitNumber(n[1]), BitNumber(n[2]), BitNumber(n[0]), BitNumber(n[7]), BitNumber(n[4]), BitNumber(n[3])};
  return s;
}

Spec DsaSpec() {
  const auto& n = DsaNumbers();  // p q g y x
  Spec s;
  s.keyType = kDsaType;
  s.fields = {U32(0), BitNumber(n[0]), BitNumber(n[2]), BitNumber(n[1]), BitNumber(n[3]), BitNumber(n[4])};
  return s;
}

std::size_t Base64Length(std::size_t bytes) { return 4 * ((bytes + 2) / 3); }

std::string Blob(Spec s) {
  if (s.partialTail) {
    // Two ignored bytes end the key data, which must be 8k + 7 bytes long:
    // leading zeros on the first number align it.
    s.rest = "??";
    std::size_t size = 4 + s.rest.size();
    for (const auto& f : s.fields) size += f.size();
    s.fields[0] = Widen(s.fields[0], (7 - size % 8 + 8) % 8);
  }
  std::string payload;
  for (const auto& f : s.fields) payload += f;
  payload += s.rest;
  std::string keyData = U32(s.payloadLength.value_or(static_cast<std::uint32_t>(payload.size()))) + payload;
  if (s.encrypt) {
    const std::string material = KeyMaterial(s.password);
    if (s.partialTail) {
      keyData = EncryptWithPartialTail(material, keyData);
    } else {
      keyData.resize((keyData.size() + 7) / 8 * 8, '\0');
      keyData = EncryptCbc(material, std::string(8, '\0'), keyData);
    }
  }

  for (;;) {
    const std::string tail = Str(s.keyType) + Str(s.cipher) + U32(0) + keyData + s.after;
    std::string head;
    if (s.lead.empty()) head = U32(kMagic) + U32(static_cast<std::uint32_t>(8 + tail.size()));
    for (std::uint32_t word : s.lead) head += U32(word);
    std::string blob = head + tail;
    const std::size_t at = blob.size() - keyData.size() - s.after.size();
    if (s.blobSize && blob.size() != s.blobSize) {
      s.after.resize(s.after.size() + s.blobSize - blob.size(), '-');
      continue;
    }
    std::uint32_t length = s.keyDataLength.value_or(static_cast<std::uint32_t>(keyData.size()));
    if (s.pastAreaEnd) {
      length = static_cast<std::uint32_t>(Base64Length(blob.size()) + 1 - at) + *s.pastAreaEnd;
      // Encrypted key data that reaches the area's end should end in a
      // one-byte block, the one that a whole-block read would overrun most:
      // lengthen the key type until it does.
      if (s.encrypt && length % 8 != 1) {
        s.keyType += "+";
        continue;
      }
    }
    blob.replace(at - 4, 4, U32(length));
    return blob;
  }
}

// The file as lines: BEGIN, one header, the body, END.
struct Armour {
  std::vector<std::string> lines;
  bool finalNewline = true;
  void BeforeEnd(const std::string& line) { lines.insert(lines.end() - 1, line); }
};
constexpr std::size_t kFirstBody = 2;

Armour Wrap(const std::string& blob) {
  std::string text(Base64Length(blob.size()) + 1, '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), reinterpret_cast<const unsigned char*>(blob.data()),
                  static_cast<int>(blob.size()));
  text.resize(text.size() - 1);
  Armour a{{kBegin, "Comment: \"built key\""}};
  for (std::size_t at = 0; at < text.size(); at += 64) a.lines.push_back(text.substr(at, 64));
  a.lines.push_back(kEnd);
  return a;
}

std::string Render(const Armour& a) {
  std::string text;
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    text += a.lines[i];
    if (i + 1 < a.lines.size() || a.finalNewline) text += "\n";
  }
  return text;
}

struct Case {
  const char* name;
  bool reads;
  std::function<void(Spec&)> blob = nullptr;
  std::function<void(Armour&)> text = nullptr;
  bool dsa = false;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"rsa, two leading words", true},
      {"dsa, two leading words", true, nullptr, nullptr, true},
      // The layout of the leading words.
      {"four leading words", true, [](Spec& s) { s.lead = {1, 2, 3, 4}; }},
      {"four leading words, magic first", true, [](Spec& s) { s.lead = {kMagic, 0, 0, 0}; }},
      {"dsa, four leading words", true, [](Spec& s) { s.lead = {0, 0, 0, 0}; }, nullptr, true},
      {"two leading words without the magic", false, [](Spec& s) { s.lead = {0, 0}; }},
      // A file whose u is already q^-1 mod p keeps its primes where they stand.
      {"primes stored as the key's p and q", true,
       [](Spec& s) { std::swap(s.fields[4], s.fields[5]); }},
      // Line ends and armour lines.
      {"crlf", true, nullptr, [](Armour& a) { for (auto& l : a.lines) l += "\r"; }},
      {"mixed lf and crlf", true, nullptr,
       [](Armour& a) {
         for (std::size_t i = 0; i < a.lines.size(); i += 2) a.lines[i] += "\r";
       }},
      {"end line without line feed", false, nullptr, [](Armour& a) { a.finalNewline = false; }},
      {"end line with trailing text", false, nullptr, [](Armour& a) { a.lines.back() += " "; }},
      {"text after the end line", true, nullptr,
       [](Armour& a) {
         a.lines.push_back("");
         a.lines.push_back("anything \\");
       }},
      {"begin line with trailing text", true, nullptr, [](Armour& a) { a.lines[0] += " and more"; }},
      {"blank first line", false, nullptr, [](Armour& a) { a.lines.insert(a.lines.begin(), ""); }},
      {"begin followed by end", false, nullptr, [](Armour& a) { a.lines = {kBegin, kEnd}; }},
      // Header lines and continuations.
      {"continuation hides the end line", false, nullptr, [](Armour& a) { a.BeforeEnd("Comment: \"long\\"); }},
      {"continuation hides an end line, another follows", true, nullptr,
       [](Armour& a) {
         a.BeforeEnd("Comment: \"long\\");
         a.lines.push_back(kEnd);
       }},
      {"continuation without a colon hides a base64 line", true, nullptr,
       [](Armour& a) {
         a.lines.insert(a.lines.begin() + kFirstBody, {"QUJD\\", "QUJD"});
       }},
      {"colon anywhere drops the line", true, nullptr,
       [](Armour& a) { a.lines.insert(a.lines.begin() + kFirstBody, "QUJD:QUJD"); }},
      {"empty line after a continued line", true, nullptr,
       [](Armour& a) {
         a.lines.insert(a.lines.begin() + kFirstBody, {"Comment: \"long\\", ""});
       }},
      {"empty line in the body", false, nullptr,
       [](Armour& a) { a.lines.insert(a.lines.begin() + kFirstBody + 1, ""); }},
      {"empty line before the end line", false, nullptr, [](Armour& a) { a.BeforeEnd(""); }},
      {"three-line header, third line joins the body", true, nullptr,
       // The third line here is the body's first line.
       [](Armour& a) {
         a.lines.insert(a.lines.begin() + kFirstBody, {"Subject: one\\", "two\\"});
       }},
      {"three-line header, third line with a colon", true, nullptr,
       [](Armour& a) {
         a.lines.insert(a.lines.begin() + kFirstBody, {"Subject: one\\", "two\\", "three: x"});
       }},
      {"three-line header, third line not base64", false, nullptr,
       [](Armour& a) {
         a.lines.insert(a.lines.begin() + kFirstBody, {"Subject: one\\", "two\\", "three"});
       }},
      // Only the first word of the body text is decoded.
      {"blank inside the body", false, nullptr, [](Armour& a) { a.lines[kFirstBody + 1].insert(10, " "); }},
      {"blanks before the body", true, nullptr, [](Armour& a) { a.lines[kFirstBody].insert(0, " \t "); }},
      // Key type.
      {"key type of 15 characters", false, [](Spec& s) { s.keyType = "if-modn{sign{rs"; }},
      {"key type of exactly 16 characters", true, [](Spec& s) { s.keyType = "if-modn{sign{rsa"; }},
      {"key type with anything after 16", true, [](Spec& s) { s.keyType = "if-modn{sign{rsa!"; }},
      {"dsa key type over rsa numbers", false, [](Spec& s) { s.keyType = kDsaType; }},
      {"unknown key type", false, [](Spec& s) { s.keyType = "ssh-rsa"; }},
      // Cipher names: only "3des-cbc" exactly means encrypted.
      {"other cipher name", true, [](Spec& s) { s.cipher = "aes256-cbc"; }},
      {"3DES-CBC in capitals is plain", true, [](Spec& s) { s.cipher = "3DES-CBC"; }},
      {"3des-cbc over plain key data", false, [](Spec& s) { s.cipher = "3des-cbc"; }},
      {"plain key data, any pass phrase", true, [](Spec& s) { s.readPassword = "whatever"; }},
      {"3des-cbc", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
       }},
      {"3des-cbc, dsa", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
       },
       nullptr, true},
      {"3des-cbc, null pass phrase is the empty one", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.nullPassword = true;
       }},
      {"3des-cbc, final partial block", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
         s.partialTail = true;
       }},
      {"3des-cbc, one-byte final block at the end of the decode area", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
         s.pastAreaEnd = 0;
         // 4,092 characters of base64: the decode area takes 4,093 of the
         // decoded-blob buffer's first 4,096 bytes, so reading a whole
         // block from its last byte would leave the buffer's storage.
         s.blobSize = 3069;
       }},
      // Key data length L and payload length P.
      {"L = 7", false, [](Spec& s) { s.keyDataLength = 7; }},
      {"L = 8, numbers read on past it", true,
       [](Spec& s) {
         s.keyDataLength = 8;
         s.payloadLength = 8;
       }},
      {"L reaching the end of the decode area", true, [](Spec& s) { s.pastAreaEnd = 0; }},
      {"L one past the decode area", false, [](Spec& s) { s.pastAreaEnd = 1; }},
      {"P = 3", false, [](Spec& s) { s.payloadLength = 3; }},
      {"P = 4", true, [](Spec& s) { s.payloadLength = 4; }},
      {"P = L", true,
       [](Spec& s) {
         s.keyDataLength = 12;
         s.payloadLength = 12;
       }},
      {"P = L + 1", false,
       [](Spec& s) {
         s.keyDataLength = 12;
         s.payloadLength = 13;
       }},
      // The payload.
      {"dsa leading word 4", true, [](Spec& s) { s.fields[0] = U32(4); }, nullptr, true},
      {"dsa leading word starts a readable number", false, [](Spec& s) { s.fields[0] = U32(5) + "x"; }, nullptr,
       true},
      {"bytes after the numbers", true, [](Spec& s) { s.rest = std::string(100, '\xa5'); }},
      {"bytes after the key data", true, [](Spec& s) { s.after = std::string(100, '\x5a'); }},
      {"fifth rsa number unreadable", false, [](Spec& s) { s.fields[4] = U32(4); }},
      {"sixth rsa number unreadable", false, [](Spec& s) { s.fields[5] = U32(0); }},
      {"sixth rsa number longer than the blob", false, [](Spec& s) { s.fields[5] = U32(0x7ffffff8); }},
      {"fifth dsa number unreadable", false, [](Spec& s) { s.fields[5] = U32(3); }, nullptr, true},
      // The decode area is one reservation.
      {"body just under the reservation limit", true, [](Spec& s) { s.after = std::string(780000, 'x'); }},
      {"body over the reservation limit", false, [](Spec& s) { s.after = std::string(790000, 'x'); }},
  };
  return cases;
}

std::string Plus(const std::string& hex, BN_ULONG delta) {
  tc::BnPtr bn = BnFromHex(hex);
  BN_add_word(bn.get(), delta);
  return Hex(bn.get());
}

// Numbers that the reader takes and Load does not: a file whose numbers were
// changed, plain or under 3DES, of either kind.
TEST(SshComLoad, TakesOnlyKeysWhoseNumbersBelongTogether) {
  const auto& rsa = RsaNumbers();  // n e d p q dmp1 dmq1 iqmp
  const auto& dsa = DsaNumbers();  // p q g y x
  struct Case {
    const char* name;
    bool dsa;
    std::function<void(Spec&)> edit;
    bool loads;
  } cases[] = {
      {"as built", false, [](Spec&) {}, true},
      {"as built, DSA under 3DES", true,
       [](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
       },
       true},
      // The file's order e, d, n, u, p, q; DSA: a word, then p, g, q, y, x.
      {"changed e", false, [&](Spec& s) { s.fields[0] = BitNumber(Plus(rsa[1], 2)); }, false},
      {"changed d", false, [&](Spec& s) { s.fields[1] = BitNumber(Plus(rsa[2], 2)); }, false},
      {"changed n", false, [&](Spec& s) { s.fields[2] = BitNumber(Plus(rsa[0], 2)); }, false},
      {"changed u", false, [&](Spec& s) { s.fields[3] = BitNumber(Plus(rsa[7], 1)); }, false},
      {"changed first prime", false, [&](Spec& s) { s.fields[4] = BitNumber(Plus(rsa[4], 2)); }, false},
      {"changed d under 3DES", false,
       [&](Spec& s) {
         s.cipher = "3des-cbc";
         s.encrypt = true;
         s.password = kPass;
         s.fields[1] = BitNumber(Plus(rsa[2], 2));
       },
       false},
      {"changed g", true, [&](Spec& s) { s.fields[2] = BitNumber(Plus(dsa[2], 1)); }, false},
      {"changed y", true, [&](Spec& s) { s.fields[4] = BitNumber(Plus(dsa[3], 1)); }, false},
      {"changed x", true, [&](Spec& s) { s.fields[5] = BitNumber(Plus(dsa[4], 1)); }, false},
      {"x of a few bits", true, [&](Spec& s) { s.fields[5] = BitNumber("1f"); }, false},
  };
  TempDir dir;
  const std::string path = dir.Path("key");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Spec spec = c.dsa ? DsaSpec() : RsaSpec();
    c.edit(spec);
    WriteFile(path, Render(Wrap(Blob(spec))));
    tc::RsaKeyPtr rsaKey;
    tc::DsaKeyPtr dsaKey;
    EXPECT_EQ(tc::TryLoadSSHCom(path.c_str(), spec.password.c_str(), rsaKey, dsaKey), 1u);
    Tessaril ks;
    if (c.loads) {
      ASSERT_EQ(ks.Load(path, spec.password), c.dsa ? SSHKeyTypes::DSAKey : SSHKeyTypes::RSAKey);
      EXPECT_EQ(c.dsa ? HeldDsa(ks) : HeldRsa(ks), c.dsa ? DsaNumbers() : RsaNumbers());
      continue;
    }
    EXPECT_THROW_MESSAGE(ks.Load(path, spec.password), "Failed to import key from file.");
    EXPECT_TRUE(HeldRsa(ks).empty() && HeldDsa(ks).empty());
  }
}

TEST(SshComReader, Variations) {
  TempDir dir;
  const std::string path = dir.Path("key");
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Spec spec = c.dsa ? DsaSpec() : RsaSpec();
    if (c.blob) c.blob(spec);
    Armour armour = Wrap(Blob(spec));
    if (c.text) c.text(armour);
    WriteFile(path, Render(armour));

    const std::string password = spec.readPassword.value_or(spec.password);
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    const std::uint32_t result =
        tc::TryLoadSSHCom(path.c_str(), spec.nullPassword ? nullptr : password.c_str(), rsa, dsa);
    if (!c.reads) {
      EXPECT_EQ(result, 0u);
      EXPECT_FALSE(rsa);
      EXPECT_FALSE(dsa);
      continue;
    }
    EXPECT_EQ(result, 1u);
    if (c.dsa) {
      EXPECT_FALSE(rsa);
      EXPECT_EQ(Numbers(dsa.get()), DsaNumbers());
    } else {
      EXPECT_FALSE(dsa);
      EXPECT_EQ(Numbers(rsa.get()), RsaNumbers());
    }
  }
}

}  // namespace
