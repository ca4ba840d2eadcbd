// PuTTY key files: real files written by puttygen, loaded through Load, and
// small edits of a valid file read by TryLoadPutty itself.
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "readers/Readers.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::Tessaril;
using namespace testing_support;

namespace {

using Bytes = std::string;  // binary blobs, as the files hold them

std::string Putty(const std::string& name) { return DataPath("putty/" + name); }

// The numbers puttygen printed for a key, in the order of Numbers(): the
// stored ones from the dump, the CRT exponents (which the format does not
// store) from the PEM file the fixture was made from.
std::vector<std::string> Expected(const std::string& base) {
  std::map<std::string, std::string> dump;
  for (auto& [name, value] : ReadDump(Putty(base + ".dump"))) dump[name] = value;
  if (base.rfind("rsa", 0) == 0) {
    const std::vector<std::string> pem = PemNumbers(DataPath("pem/" + base + ".pem"));
    if (pem.size() != 8) return {};
    return {dump["public_modulus"],
            dump["public_exponent"],
            dump["private_exponent"],
            dump["private_p"],
            dump["private_q"],
            pem[5],
            pem[6],
            dump["private_inverse_q_mod_p"]};
  }
  return {dump["p"], dump["q"], dump["g"], dump["public_y"], dump["private_x"]};
}

// "ssh-rsa AAAA...", the public line without its comment.
std::string PublicLine(const std::string& base) {
  std::istringstream in(ReadFile(Putty(base + ".pub")));
  std::string type, blob;
  in >> type >> blob;
  return type + " " + blob;
}

std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no \"" << from << "\" in the fixture";
    return text;
  }
  return text.replace(at, from.size(), to);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string Base64(const Bytes& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(n);
  return out;
}

Bytes Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(n - std::count(text.begin(), text.end(), '='));
  return out;
}

// A key file taken apart into its header lines, its two parts (decoded) and
// what follows them, so that a test can change a part and write it back.
struct Ppk {
  std::vector<std::string> header;  // the first three lines
  Bytes publicPart, privatePart;
  std::vector<std::string> rest;  // the MAC line and anything after it

  static Ppk Parse(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    Ppk ppk;
    std::size_t i = 0;
    for (; i < 3; ++i) ppk.header.push_back(lines.at(i));
    auto part = [&](Bytes& into) {
      const std::string& label = lines.at(i++);
      const int count = std::stoi(label.substr(label.find(' ') + 1));
      std::string base64;
      for (int k = 0; k < count; ++k) base64 += lines.at(i++);
      into = Unbase64(base64);
    };
    part(ppk.publicPart);
    part(ppk.privatePart);
    ppk.rest.assign(lines.begin() + i, lines.end());
    return ppk;
  }

  std::string Print(std::size_t lineLength = 64) const {
    std::string text;
    for (const auto& line : header) text += line + "\n";
    auto part = [&](const char* label, const Bytes& bytes) {
      const std::string base64 = Base64(bytes);
      const std::size_t count = (base64.size() + lineLength - 1) / lineLength;
      text += std::string(label) + std::to_string(count) + "\n";
      for (std::size_t k = 0; k < count; ++k) text += base64.substr(k * lineLength, lineLength) + "\n";
    };
    part("Public-Lines: ", publicPart);
    part("Private-Lines: ", privatePart);
    for (const auto& line : rest) text += line + "\n";
    return text;
  }
};

using Edit = std::function<std::string(const std::string&)>;

// An edit of the parts, through Parse and Print.
Edit Parts(std::function<void(Ppk&)> change, std::size_t lineLength = 64) {
  return [=](const std::string& text) {
    Ppk ppk = Ppk::Parse(text);
    change(ppk);
    return ppk.Print(lineLength);
  };
}

// One more line at the end of rsa2048.ppk's private part (14 lines), where
// its bytes come after the last number.
Edit ExtraPrivateLine(const std::string& line) {
  return [=](const std::string& text) {
    const std::string counted = ReplaceFirst(text, "Private-Lines: 14\n", "Private-Lines: 15\n");
    return ReplaceFirst(counted, "Private-MAC: ", line + "\nPrivate-MAC: ");
  };
}

Bytes U32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
Bytes Str(const Bytes& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }

// The private part encrypted as the format does it, for the pass phrase
// given: AES-256-CBC, zero IV, key from SHA-1 of a counter and the phrase.
Bytes Encrypt(Bytes plain, const std::string& passphrase) {
  plain.resize((plain.size() + 15) / 16 * 16, '\0');
  unsigned char material[40];
  for (std::uint32_t counter = 0; counter < 2; ++counter) {
    const Bytes input = U32(counter) + passphrase;
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), material + 20 * counter);
  }
  const unsigned char iv[16] = {};
  Bytes out(plain.size(), '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, material, iv), 1);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())),
            1);
  EVP_CIPHER_CTX_free(ctx);
  return out;
}

// Real files, and the same files with a version-1 first line or CR LF line
// ends, through Load: every number as puttygen printed it.
TEST(PuttyLoad, ReadsFilesWrittenByPuttygen) {
  const std::function<std::string(std::string)> same = [](std::string t) { return t; };
  const auto v1 = [](std::string t) { return ReplaceFirst(t, "PuTTY-User-Key-File-2: ", "PuTTY-User-Key-File-1: "); };
  const auto crlf = [](std::string t) { return ReplaceAll(t, "\n", "\r\n"); };
  struct Case {
    const char* file;
    const char* password;
    std::function<std::string(std::string)> variant;
    const char* base;
    SSHKeyTypes kind;
  } cases[] = {
      {"rsa2048.ppk", "", same, "rsa2048", SSHKeyTypes::RSAKey},
      // A pass phrase given for a plain file is not used.
      {"rsa2048.ppk", "fixture-pass", same, "rsa2048", SSHKeyTypes::RSAKey},
      {"rsa2048-enc.ppk", "fixture-pass", same, "rsa2048", SSHKeyTypes::RSAKey},
      {"rsa2048-enc.ppk", "fixture-pass", v1, "rsa2048", SSHKeyTypes::RSAKey},
      {"rsa2048-enc.ppk", "fixture-pass", crlf, "rsa2048", SSHKeyTypes::RSAKey},
      {"dsa1024.ppk", "", same, "dsa1024", SSHKeyTypes::DSAKey},
      {"dsa1024-enc.ppk", "fixture-pass", same, "dsa1024", SSHKeyTypes::DSAKey},
      {"dsa1024.ppk", "", [&](std::string t) { return crlf(v1(t)); }, "dsa1024", SSHKeyTypes::DSAKey},
  };
  TempDir dir;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(index));
    const std::string path = dir.Path("key" + std::to_string(index++) + ".ppk");
    WriteFile(path, c.variant(ReadFile(Putty(c.file))));
    Tessaril ks;
    ASSERT_EQ(ks.Load(path, c.password), c.kind);
    if (c.kind == SSHKeyTypes::RSAKey) {
      EXPECT_EQ(HeldRsa(ks), Expected(c.base));
      // And the CRT exponents are those OpenSSL stored in the PEM original.
      EXPECT_EQ(HeldRsa(ks), PemNumbers(DataPath(std::string("pem/") + c.base + ".pem")));
      EXPECT_TRUE(HeldDsa(ks).empty());
    } else {
      EXPECT_EQ(HeldDsa(ks), Expected(c.base));
      EXPECT_TRUE(HeldRsa(ks).empty());
    }
    EXPECT_EQ(ks.PublicKeyOpenSSH(c.kind), PublicLine(c.base));
  }
}

TEST(PuttyLoad, RefusesVersion3AndAWrongPassPhrase) {
  struct Case {
    const char* file;
    const char* password;
  } cases[] = {
      {"rsa2048-v3.ppk", ""},
      {"rsa2048-enc.ppk", "wrong-pass"},
      {"rsa2048-enc.ppk", ""},
      {"dsa1024-enc.ppk", "wrong-pass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.password);
    Tessaril ks;
    EXPECT_THROW_MESSAGE(ks.Load(Putty(c.file), c.password), "Failed to import key from file.");
  }
}

// A part as its strings (the key type, the numbers), and back.
std::vector<Bytes> Strings(const Bytes& part) {
  std::vector<Bytes> strings;
  for (std::size_t at = 0; at + 4 <= part.size();) {
    const std::uint32_t length = (std::uint32_t{static_cast<unsigned char>(part[at])} << 24) |
                                 (std::uint32_t{static_cast<unsigned char>(part[at + 1])} << 16) |
                                 (std::uint32_t{static_cast<unsigned char>(part[at + 2])} << 8) |
                                 static_cast<unsigned char>(part[at + 3]);
    strings.push_back(part.substr(at + 4, length));
    at += 4 + length;
  }
  return strings;
}
Bytes Joined(const std::vector<Bytes>& strings) {
  Bytes part;
  for (const Bytes& s : strings) part += Str(s);
  return part;
}

// The part with one byte changed in the middle of its index-th string.
Bytes Changed(const Bytes& part, int index) {
  std::vector<Bytes> strings = Strings(part);
  strings[index][strings[index].size() / 2] ^= 0x04;
  return Joined(strings);
}

// The MAC is not checked, so a hand-edited comment keeps loading; any change
// to a number is caught by the numbers themselves, as Load checks them.
TEST(PuttyLoad, TakesOnlyKeysWhoseNumbersBelongTogether) {
  auto publicChanged = [](int index) { return Parts([=](Ppk& p) { p.publicPart = Changed(p.publicPart, index); }); };
  auto privateChanged = [](int index) {
    return Parts([=](Ppk& p) { p.privatePart = Changed(p.privatePart, index); });
  };
  struct Case {
    const char* name;
    const char* base;
    Edit edit;
    const char* password;
    bool loads;
  } cases[] = {
      {"comment edited by hand", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Comment: ", "Comment: my laptop, was "); }, "", true},
      {"comment emptied, encrypted file", "dsa1024-enc.ppk",
       [](std::string t) {
         const std::size_t at = t.find("Comment: ") + 9;
         return t.erase(at, t.find('\n', at) - at);
       },
       "fixture-pass", true},
      {"changed e", "rsa2048.ppk", publicChanged(1), "", false},
      {"changed n", "rsa2048.ppk", publicChanged(2), "", false},
      {"changed d", "rsa2048.ppk", privateChanged(0), "", false},
      {"changed p", "rsa2048.ppk", privateChanged(1), "", false},
      {"changed q", "rsa2048.ppk", privateChanged(2), "", false},
      {"changed iqmp", "rsa2048.ppk", privateChanged(3), "", false},
      {"p and q swapped", "rsa2048.ppk", Parts([](Ppk& p) {
         std::vector<Bytes> numbers = Strings(p.privatePart);  // d p q iqmp
         std::swap(numbers[1], numbers[2]);
         p.privatePart = Joined(numbers);
       }),
       "", false},
      {"changed p of a DSA key", "dsa1024.ppk", publicChanged(1), "", false},
      {"changed g", "dsa1024.ppk", publicChanged(3), "", false},
      {"changed y", "dsa1024.ppk", publicChanged(4), "", false},
      {"changed x", "dsa1024.ppk", privateChanged(0), "", false},
      {"changed ciphertext", "rsa2048-enc.ppk", Parts([](Ppk& p) { p.privatePart[300] ^= 0x01; }), "fixture-pass",
       false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key.ppk");
    WriteFile(path, c.edit(ReadFile(Putty(c.base))));
    const bool rsa = c.base[0] == 'r';
    Tessaril ks;
    if (c.loads) {
      ASSERT_EQ(ks.Load(path, c.password), rsa ? SSHKeyTypes::RSAKey : SSHKeyTypes::DSAKey);
      EXPECT_EQ(rsa ? HeldRsa(ks) : HeldDsa(ks), Expected(rsa ? "rsa2048" : "dsa1024"));
      continue;
    }
    // The reader still takes the file; Load does not take its key.
    tc::RsaKeyPtr rsaKey;
    tc::DsaKeyPtr dsaKey;
    EXPECT_EQ(tc::TryLoadPutty(path.c_str(), c.password, rsaKey, dsaKey), 1u);
    ks.Load(DataPath("pem/rsa1024.pem"));
    const auto held = HeldRsa(ks);
    EXPECT_THROW_MESSAGE(ks.Load(path, c.password), "Failed to import key from file.");
    EXPECT_EQ(HeldRsa(ks), held);
    EXPECT_TRUE(HeldDsa(ks).empty());
  }
}

enum class Outcome { kSameKey, kOtherRsaKey, kRefused };

// Small edits of a valid file, read by the reader itself. kSameKey: the
// fixture's key, number for number; kRefused: result 0, both keys empty.
TEST(TryLoadPutty, EditsOfAValidFile) {
  // A private part of four one-byte numbers: exactly 20 bytes.
  const Bytes tinyPrivate = Str("\x17") + Str("\x07") + Str("\x0b") + Str("\x08");
  struct Case {
    const char* name;
    const char* base;
    Edit edit;
    const char* password;
    Outcome outcome;
  } cases[] = {
      {"unchanged", "rsa2048.ppk", [](auto t) { return t; }, "", Outcome::kSameKey},
      {"cipher other than aes256-cbc is plain", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Encryption: none", "Encryption: 3des-cbc"); }, "", Outcome::kSameKey},
      {"aes256-cbc with a trailing blank is plain", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Encryption: none", "Encryption: aes256-cbc "); }, "", Outcome::kSameKey},
      {"key type longer than ssh-rsa", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, ": ssh-rsa\n", ": ssh-rsa-cert-v01@openssh.com\n"); }, "",
       Outcome::kSameKey},
      {"key-type string inside the public part is not compared", "rsa2048.ppk",
       Parts([](Ppk& p) { p.publicPart.replace(4, 7, "ssh-dss"); }), "", Outcome::kSameKey},
      {"counts read as atoi reads them", "rsa2048.ppk",
       [](auto t) {
         return ReplaceFirst(ReplaceFirst(t, "Public-Lines: 6", "Public-Lines:  +6"), "Private-Lines: 14",
                             "Private-Lines: 14 lines");
       },
       "", Outcome::kSameKey},
      {"blanks around the first word of a base64 line", "rsa2048.ppk",
       [](std::string t) {
         const std::size_t first = t.find('\n', t.find("Public-Lines: ")) + 1;
         t.insert(t.find('\n', first), " \t!not base64!");
         return t.insert(first, "\t ");
       },
       "", Outcome::kSameKey},
      {"lines after the MAC line", "rsa2048.ppk", [](auto t) { return t + "Trailing: stuff\n\nmore\n"; }, "",
       Outcome::kSameKey},
      // The area takes 8191 decoded bytes, not 8192; extra bytes after the
      // last number are ignored.
      {"a base64 line of 8191 bytes", "rsa2048.ppk", ExtraPrivateLine(Base64(Bytes(8191, '\0'))), "",
       Outcome::kSameKey},
      {"encrypted under an empty pass phrase", "rsa2048.ppk", Parts([](Ppk& p) {
         p.header[1] = "Encryption: aes256-cbc";
         p.privatePart = Encrypt(p.privatePart, "");
       }),
       "", Outcome::kSameKey},
      {"plain private part of 20 bytes", "rsa2048.ppk", Parts([&](Ppk& p) { p.privatePart = tinyPrivate; }), "",
       Outcome::kOtherRsaKey},

      {"empty file", "rsa2048.ppk", [](auto) { return std::string(); }, "", Outcome::kRefused},
      {"version 3", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "PuTTY-User-Key-File-2: ", "PuTTY-User-Key-File-3: "); }, "",
       Outcome::kRefused},
      {"version label without its blank", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "PuTTY-User-Key-File-2: ", "PuTTY-User-Key-File-2:"); }, "",
       Outcome::kRefused},
      {"label without its blank", "rsa2048.ppk", [](auto t) { return ReplaceFirst(t, "Comment: ", "Comment:"); }, "",
       Outcome::kRefused},
      {"elliptic-curve key type", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, ": ssh-rsa\n", ": ecdsa-sha2-nistp256\n"); }, "", Outcome::kRefused},
      {"DSA key type on an RSA file", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, ": ssh-rsa\n", ": ssh-dss\n"); }, "", Outcome::kRefused},
      {"blank line in the header", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Public-Lines: ", "\nPublic-Lines: "); }, "", Outcome::kRefused},
      {"blank line among the base64 lines", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Public-Lines: 6\n", "Public-Lines: 6\n\n"); }, "", Outcome::kRefused},
      {"extra header line", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Public-Lines: ", "Key-Derivation: Argon2id\nPublic-Lines: "); }, "",
       Outcome::kRefused},
      {"missing MAC line", "rsa2048.ppk", Parts([](Ppk& p) { p.rest.clear(); }), "", Outcome::kRefused},
      {"MAC line without line end", "rsa2048.ppk", [](auto t) { return t.substr(0, t.size() - 1); }, "",
       Outcome::kRefused},
      {"fewer base64 lines than announced", "rsa2048.ppk",
       [](auto t) { return ReplaceFirst(t, "Private-Lines: 14", "Private-Lines: 15"); }, "", Outcome::kRefused},
      {"undecodable base64 line", "rsa2048.ppk", ExtraPrivateLine("AA*A"), "", Outcome::kRefused},
      {"a base64 line of 8192 bytes", "rsa2048.ppk", ExtraPrivateLine(Base64(Bytes(8192, '\0'))), "",
       Outcome::kRefused},
      {"public count of 0", "rsa2048.ppk", Parts([](Ppk& p) { p.publicPart.clear(); }), "", Outcome::kRefused},
      {"private count of 0", "rsa2048.ppk", Parts([](Ppk& p) { p.privatePart.clear(); }), "", Outcome::kRefused},
      {"private count of 0, DSA", "dsa1024.ppk", Parts([](Ppk& p) { p.privatePart.clear(); }), "", Outcome::kRefused},
      {"last number of length 0", "rsa2048.ppk",
       Parts([](Ppk& p) { p.privatePart = Str("\x05") + Str("\x07") + Str("\x0b") + Str(""); }), "", Outcome::kRefused},
      {"private part cut short", "rsa2048.ppk", Parts([](Ppk& p) { p.privatePart.resize(p.privatePart.size() - 10); }),
       "", Outcome::kRefused},
      // Were the length not checked, the part would pass undecrypted and read.
      {"encrypted part of 20 bytes", "rsa2048.ppk", Parts([&](Ppk& p) {
         p.header[1] = "Encryption: aes256-cbc";
         p.privatePart = tinyPrivate;
       }),
       "", Outcome::kRefused},
      // More than the file buffer holds: refused, not read in part.
      {"file beyond the buffer's limit", "rsa2048.ppk",
       [](auto t) { return t + std::string(10 * 1024 * 1024, '#') + "\n"; }, "", Outcome::kRefused},
  };
  const std::vector<std::string> expectedRsa = Expected("rsa2048");
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path("key.ppk");
    WriteFile(path, c.edit(ReadFile(Putty(c.base))));
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    const std::uint32_t result = tc::TryLoadPutty(path.c_str(), c.password, rsa, dsa);
    EXPECT_FALSE(dsa);
    switch (c.outcome) {
      case Outcome::kSameKey:
        ASSERT_EQ(result, 1u);
        EXPECT_EQ(Numbers(rsa.get()), expectedRsa);
        break;
      case Outcome::kOtherRsaKey:
        ASSERT_EQ(result, 1u);
        ASSERT_TRUE(rsa && rsa->Complete());
        EXPECT_EQ(Hex(rsa->n.get()), expectedRsa[0]);
        EXPECT_EQ(Hex(rsa->d.get()), "17");
        // d mod (p - 1) and d mod (q - 1); iqmp as stored, not recomputed.
        EXPECT_EQ(Hex(rsa->dmp1.get()), "5");
        EXPECT_EQ(Hex(rsa->dmq1.get()), "3");
        EXPECT_EQ(Hex(rsa->iqmp.get()), "8");
        break;
      case Outcome::kRefused:
        EXPECT_EQ(result, 0u);
        EXPECT_FALSE(rsa);
        break;
    }
  }
}

TEST(TryLoadPutty, UnreadableFilesGiveZero) {
  TempDir dir;
  for (const std::string& path : {dir.Path("missing.ppk"), dir.path().string()}) {
    SCOPED_TRACE(path);
    tc::RsaKeyPtr rsa;
    tc::DsaKeyPtr dsa;
    EXPECT_EQ(tc::TryLoadPutty(path.c_str(), "", rsa, dsa), 0u);
    EXPECT_FALSE(rsa);
    EXPECT_FALSE(dsa);
  }
}

}  // namespace
