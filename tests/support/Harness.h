// The work of every fuzz target, one function per target over one input.
//
// Header-only so that the regression test (tests/regressions_test.cpp) runs
// the very same code over the inputs kept in fuzz/regressions/. Besides
// "no crash, no leak, no sanitizer report", each target checks what the
// operations promise (the key-state rule, the failure messages, the reader
// contract, round trips); a broken promise is a finding, reported through
// FindingHandler() (abort by default, so that libFuzzer keeps the input).
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/Base64.h"
#include "core/Buffer.h"
#include "core/KeyCheck.h"
#include "core/Keys.h"
#include "core/OpenSsl.h"
#include "pem/PemDirect.h"
#include "pem/PemReader.h"
#include "readers/Readers.h"
#include "support/TestPeer.h"
#include "tessaril/Tessaril.h"


namespace tessaril_fuzz {

namespace tc = Farrowin::Security::Cryptography;
using Bytes = std::string;
using tc::SSHKeyTypes;

// Encrypted seeds in tests/data use this pass phrase.
inline constexpr char kLoadPassphrase[] = "fixture-pass";
// The plaintext targets encrypt under this one and hand it to the reader.
inline constexpr char kWrapPassphrase[] = "fuzz-pass";

// ---------------------------------------------------------------- findings

using Handler = void (*)(const std::string& what);
inline void AbortOnFinding(const std::string& what) {
  std::fprintf(stderr, "==tessaril-fuzz== FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}
inline Handler& FindingHandler() {
  static Handler handler = AbortOnFinding;
  return handler;
}
inline void Report(const char* file, int line, const char* condition, const std::string& what) {
  FindingHandler()(std::string(file) + ":" + std::to_string(line) + ": " + condition + ": " + what);
}
#define FUZZ_CHECK(condition, what)                                                 \
  do {                                                                              \
    if (!(condition)) ::tessaril_fuzz::Report(__FILE__, __LINE__, #condition, what); \
  } while (0)

inline bool IsOneOf(const char* message, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed)
    if (std::strcmp(message, a) == 0) return true;
  return false;
}

// ---------------------------------------------------------------- scratch files

// Load and the readers want a file name: inputs go to a file in a directory of
// this process (under $TESSARIL_FUZZ_SCRATCH, /dev/shm or /tmp), reused for
// every input and removed at exit.
class Scratch {
 public:
  static Scratch& Get() {
    static Scratch scratch;
    return scratch;
  }
  std::string Path(const char* name) const { return m_Dir + "/" + name; }
  std::string Write(const Bytes& bytes, const char* name = "key") const {
    std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::abort();
    }
    return path;
  }

 private:
  Scratch() {
    const char* base = std::getenv("TESSARIL_FUZZ_SCRATCH");
    if (base == nullptr || *base == '\0') base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tessaril-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    m_Dir = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(m_Dir, ignored);
  }
  std::string m_Dir;
};

// ---------------------------------------------------------------- key images

// A number as sign and magnitude; nullopt when absent.
using Number = std::optional<Bytes>;
struct Image {
  bool held = false;
  std::vector<Number> numbers;
  bool operator==(const Image&) const = default;
};

inline Bytes Magnitude(const BIGNUM* bn) {
  Bytes mag(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(mag.data()));
  return mag;
}
// Built by append: GCC 12 at -O3 warns (-Wrestrict) on "x" + string.
inline Number NumberOf(const BIGNUM* bn) {
  if (bn == nullptr) return std::nullopt;
  Bytes n(1, BN_is_negative(bn) ? '-' : '+');
  n.append(Magnitude(bn));
  return n;
}
// The number a magnitude of any length reads as (leading zeros dropped).
inline Number NumberFrom(const Bytes& magnitude) {
  const std::size_t start = magnitude.find_first_not_of('\0');
  Bytes n(1, '+');
  if (start != Bytes::npos) n.append(magnitude, start, Bytes::npos);
  return n;
}
inline bool IsZero(const Number& n) { return n && n->size() == 1; }

inline Image ImageOf(const tc::RsaKey* k) {
  Image im;
  if (k == nullptr) return im;
  im.held = true;
  for (const BIGNUM* b : {k->n.get(), k->e.get(), k->d.get(), k->p.get(), k->q.get(), k->dmp1.get(), k->dmq1.get(),
                          k->iqmp.get()})
    im.numbers.push_back(NumberOf(b));
  return im;
}
inline Image ImageOf(const tc::DsaKey* k) {
  Image im;
  if (k == nullptr) return im;
  im.held = true;
  for (const BIGNUM* b : {k->p.get(), k->q.get(), k->g.get(), k->pub_key.get(), k->priv_key.get()})
    im.numbers.push_back(NumberOf(b));
  return im;
}
inline Image RsaImage(tc::Tessaril& ks) { return ImageOf(tc::TessarilTestPeer::Rsa(ks).get()); }
inline Image DsaImage(tc::Tessaril& ks) { return ImageOf(tc::TessarilTestPeer::Dsa(ks).get()); }
inline Image ImageOfKind(tc::Tessaril& ks, SSHKeyTypes kind) {
  return kind == SSHKeyTypes::RSAKey ? RsaImage(ks) : DsaImage(ks);
}
inline bool Complete(const Image& im) {
  if (!im.held) return false;
  for (const Number& n : im.numbers)
    if (!n) return false;
  return true;
}

// Small fixed keys put in both slots before an operation, so that a change
// of the slot that must stay shows.
inline tc::BnPtr Bn(const Bytes& magnitude) {
  return tc::BnPtr(
      BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()), static_cast<int>(magnitude.size()), nullptr));
}
inline void InstallSentinels(tc::Tessaril& ks) {
  auto rsa = std::make_unique<tc::RsaKey>();
  rsa->n = Bn("\xC1\x01\x02\x03");
  rsa->e = Bn("\x23");
  rsa->d = Bn("\x11\x12");
  rsa->p = Bn("\x13");
  rsa->q = Bn("\x14");
  rsa->dmp1 = Bn("\x15");
  rsa->dmq1 = Bn("\x16");
  rsa->iqmp = Bn("\x17");
  auto dsa = std::make_unique<tc::DsaKey>();
  dsa->p = Bn("\xD1\x01");
  dsa->q = Bn("\x21");
  dsa->g = Bn("\x22");
  dsa->pub_key = Bn("\x24");
  dsa->priv_key = Bn("\x25");
  tc::TessarilTestPeer::Rsa(ks) = std::move(rsa);
  tc::TessarilTestPeer::Dsa(ks) = std::move(dsa);
}

// ---------------------------------------------------------------- wire encodings

inline std::uint32_t BitCount(const Bytes& magnitude) {
  std::size_t start = magnitude.find_first_not_of('\0');
  if (start == Bytes::npos) return 0;
  unsigned top = static_cast<unsigned char>(magnitude[start]);
  std::uint32_t bits = static_cast<std::uint32_t>(magnitude.size() - start - 1) * 8;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

struct Wire {
  Bytes b;
  Wire& u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(v >> shift);
    return *this;
  }
  Wire& u16(std::uint32_t v) {
    b += static_cast<char>(v >> 8);
    b += static_cast<char>(v);
    return *this;
  }
  Wire& raw(const Bytes& s) {
    b += s;
    return *this;
  }
  Wire& str(const Bytes& s) { return u32(static_cast<std::uint32_t>(s.size())).raw(s); }
  // RFC 4251 mpint of a positive magnitude.
  Wire& mpint(const Bytes& magnitude) {
    Bytes m = NumberFrom(magnitude)->substr(1);
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(0, 1, '\0');
    return str(m);
  }
  Wire& ssh1(const Bytes& magnitude) {
    Bytes m = NumberFrom(magnitude)->substr(1);
    return u16(BitCount(m)).raw(m);
  }
  Wire& bitnum(const Bytes& magnitude) {
    Bytes m = NumberFrom(magnitude)->substr(1);
    return u32(BitCount(m)).raw(m);
  }
};

// ---------------------------------------------------------------- the rules of Buffer, as a model

// Reads a byte string the way Buffer's readers are defined to, consumption on
// failure included. Used as the model in the Buffer target and to work out
// which numbers a reader must have found in a plaintext.
struct ModelReader {
  Bytes data;
  std::size_t pos = 0;

  std::size_t Left() const { return data.size() - pos; }
  std::uint32_t PeekU32() const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos + i]);
    return v;
  }
  std::optional<std::uint32_t> Int() {
    if (Left() < 4) return std::nullopt;
    std::uint32_t v = PeekU32();
    pos += 4;
    return v;
  }
  std::optional<std::int32_t> Char() {
    if (Left() < 1) return std::nullopt;
    return static_cast<unsigned char>(data[pos++]);
  }
  std::optional<Bytes> String() {
    if (Left() < 4) return std::nullopt;
    std::uint32_t length = PeekU32();
    pos += 4;
    if (length > tc::kBufferMaxString || length > Left()) return std::nullopt;
    Bytes s = data.substr(pos, length);
    pos += length;
    return s;
  }
  // Result as GetBignum2; *value the number (zero on failure).
  std::int32_t Bignum2(Number* value) {
    std::optional<Bytes> s = String();
    *value = NumberFrom(s ? *s : Bytes());
    return s ? static_cast<std::int32_t>(s->size()) : 0;
  }
  // Result as GetBignum; *value untouched on failure.
  std::int32_t Bignum(Number* value) {
    if (Left() < 2) return 0;
    std::uint32_t bits = (static_cast<unsigned char>(data[pos]) << 8) | static_cast<unsigned char>(data[pos + 1]);
    pos += 2;
    std::size_t n = (bits + 7) / 8;
    if (n > Left()) return 0;
    *value = NumberFrom(data.substr(pos, n));
    pos += n;
    return static_cast<std::int32_t>(n + 2);
  }
  std::int32_t BignumSSH(Number* value) {
    if (Left() < 4) return 0;
    std::int32_t bits = static_cast<std::int32_t>(PeekU32());
    pos += 4;
    if (bits < 5) return 0;
    std::size_t n = (static_cast<std::uint64_t>(bits) + 7) / 8;
    if (n > Left()) return 0;
    *value = NumberFrom(data.substr(pos, n));
    pos += n;
    return static_cast<std::int32_t>(n + 4);
  }
};

// ---------------------------------------------------------------- crypto of the formats

inline Bytes Digest(const char* name, std::initializer_list<Bytes> parts) {
  EVP_MD* md = EVP_MD_fetch(tc::LibraryContext(), name, nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  bool ok = md && ctx && EVP_DigestInit_ex(ctx, md, nullptr);
  for (const Bytes& part : parts) ok = ok && EVP_DigestUpdate(ctx, part.data(), part.size());
  ok = ok && EVP_DigestFinal_ex(ctx, out, &length);
  EVP_MD_CTX_free(ctx);
  EVP_MD_free(md);
  if (!ok) std::abort();
  return Bytes(reinterpret_cast<char*>(out), length);
}

// CBC encryption with a zero IV and no padding. A plaintext that does not
// fill its last block is encrypted as if zero-filled and the ciphertext cut
// back to the plaintext's length, so that a reader sees a part of a length
// its cipher cannot take.
inline Bytes CbcEncrypt(const char* cipherName, const Bytes& key, Bytes plain, std::size_t block) {
  const std::size_t length = plain.size();
  plain.resize((length + block - 1) / block * block, '\0');
  EVP_CIPHER* cipher = tc::FetchCipher(cipherName).release();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const unsigned char iv[16] = {};
  Bytes out(plain.size() + 32, '\0');
  int n = 0;
  int total = 0;
  bool ok = cipher && ctx &&
            EVP_EncryptInit_ex2(ctx, cipher, reinterpret_cast<const unsigned char*>(key.data()), iv, nullptr) &&
            EVP_CIPHER_CTX_set_padding(ctx, 0) &&
            EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                              reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
  total = n;
  ok = ok && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &n);
  total += n;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) std::abort();
  out.resize(static_cast<std::size_t>(total));
  out.resize(length);
  return out;
}

inline Bytes Pad(Bytes b, std::size_t block) {
  b.resize((b.size() + block - 1) / block * block, '\0');
  return b;
}

inline std::string Base64Lines(const Bytes& data, std::size_t width) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  text.resize(static_cast<std::size_t>(n));
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += width) lines += text.substr(at, width) + "\n";
  return lines;
}

inline std::size_t LineCount(const std::string& lines) {
  std::size_t count = 0;
  for (char c : lines) count += c == '\n';
  return count;
}

// Public numbers the plaintext targets wrap around their input; the readers
// take them as they stand.
inline Bytes Pattern(std::size_t size, unsigned char seed) {
  Bytes b(size, '\0');
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<char>(seed + i * 29);
  b[0] = static_cast<char>(0xC0 | seed);
  return b;
}
struct PublicNumbers {
  Bytes e = "\x23";
  Bytes n = Pattern(128, 1);
  Bytes p = Pattern(128, 2), q = Pattern(20, 3), g = Pattern(128, 4), y = Pattern(128, 5);
};
inline const PublicNumbers& Public() {
  static PublicNumbers numbers;
  return numbers;
}

inline constexpr char kSsh1Identification[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n";

inline Bytes Ssh1File(std::uint8_t cipherNumber, const Bytes& privatePart) {
  Wire w;
  w.raw(Bytes(kSsh1Identification, sizeof kSsh1Identification));  // with its zero byte
  w.raw(Bytes(1, static_cast<char>(cipherNumber))).u32(0).u32(1024);
  w.ssh1(Public().n).ssh1(Public().e).str("fuzz");
  return w.raw(privatePart).b;
}

inline Bytes PuttyFile(bool dsa, bool versionOne, const char* encryption, const Bytes& privatePart) {
  const PublicNumbers& pub = Public();
  Wire pubBlob;
  if (dsa)
    pubBlob.str("ssh-dss").mpint(pub.p).mpint(pub.q).mpint(pub.g).mpint(pub.y);
  else
    pubBlob.str("ssh-rsa").mpint(pub.e).mpint(pub.n);
  std::string pubLines = Base64Lines(pubBlob.b, 64);
  std::string privLines = Base64Lines(privatePart, 64);
  std::string file = std::string("PuTTY-User-Key-File-") + (versionOne ? "1" : "2") + ": " +
                     (dsa ? "ssh-dss" : "ssh-rsa") + "\n";
  file += std::string("Encryption: ") + encryption + "\n";
  file += "Comment: fuzz\n";
  file += "Public-Lines: " + std::to_string(LineCount(pubLines)) + "\n" + pubLines;
  file += "Private-Lines: " + std::to_string(LineCount(privLines)) + "\n" + privLines;
  file += "Private-MAC: 00\n";
  return file;
}

inline Bytes VanDykeFile(bool dsa, const char* cipherName, const Bytes& section) {
  const PublicNumbers& pub = Public();
  Wire blob;
  blob.u32(0x4f9a0f1d).u32(0);
  if (dsa)
    blob.str("ssh-dss").mpint(pub.p).mpint(pub.q).mpint(pub.g).mpint(pub.y);
  else
    blob.str("ssh-rsa").mpint(pub.e).mpint(pub.n);
  blob.str(cipherName).str(section);
  return "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: fuzz\n" + Base64Lines(blob.b, 64) +
         "---- END VAN DYKE SSH2 PRIVATE KEY ----\n";
}

// A VanDyke file of a whole key, numbers as magnitudes in the key's order
// (RSA n e d p q dmp1 dmq1 iqmp; DSA p q g pub_key priv_key), the private
// section AES-128-CBC encrypted under password unless that is empty. No tool
// writes the format, so the tests make their files with this.
inline Bytes VanDykeKeyFile(bool dsa, const std::vector<Bytes>& k, const char* password) {
  Wire blob, section;
  blob.u32(0x4f9a0f1d).u32(0);
  if (dsa) {
    blob.str("ssh-dss").mpint(k[0]).mpint(k[1]).mpint(k[2]).mpint(k[3]);
    section.str("").str("").str("").str("").mpint(k[4]);
  } else {
    blob.str("ssh-rsa").mpint(k[1]).mpint(k[0]);
    section.str("").str("").str("");
    for (std::size_t i = 2; i < 8; ++i) section.mpint(k[i]);
  }
  const bool encrypted = password != nullptr && *password != '\0';
  if (encrypted) {
    const Bytes key = Digest("SHA1", {password}).substr(0, 16);
    blob.str("aes128-cbc").str(CbcEncrypt("AES-128-CBC", key, Pad(section.b, 16), 16));
  } else {
    blob.str("none").str(section.b);
  }
  return "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: test\nComment: \"made by the tests\"\n" +
         Base64Lines(blob.b, 64) + "---- END VAN DYKE SSH2 PRIVATE KEY ----\n";
}

inline constexpr char kSshComRsaType[] = "if-modn{sign{rsa-pkcs1-sha1},encrypt{rsa-pkcs1v2-oaep}}";
inline constexpr char kSshComDsaType[] = "dl-modp{sign{dsa-nist-sha1},dh{plain}}";

// leadingWords: the words before the key type (two in the files tools write).
inline Bytes SshComBlob(bool dsa, int leadingWords, const char* cipherName, const Bytes& keyData) {
  Wire body;
  body.str(dsa ? kSshComDsaType : kSshComRsaType).str(cipherName).str(keyData);
  Wire blob;
  blob.u32(0x3f6ff9eb).u32(static_cast<std::uint32_t>(body.b.size() + 4 * leadingWords));
  for (int i = 2; i < leadingWords; ++i) blob.u32(0);
  return blob.raw(body.b).b;
}
inline Bytes SshComFile(const Bytes& blob) {
  return "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----\nComment: \"fuzz\"\n" + Base64Lines(blob, 70) +
         "---- END SSH2 ENCRYPTED PRIVATE KEY ----\n";
}
// The reader decodes into an area as long as the body text and its NUL, so
// that reads past the decoded blob see this many zero bytes.
inline std::size_t SshComSlack(const Bytes& blob) { return 4 * ((blob.size() + 2) / 3) + 1 - blob.size(); }

// ---------------------------------------------------------------- read-only operations

// Whether ToXmlString/FromXmlString are built (not a stub refusing everything).
inline bool XmlAvailable() {
  static const bool available = [] {
    tc::Tessaril ks;
    InstallSentinels(ks);
    try {
      (void)ks.ToXmlString(SSHKeyTypes::RSAKey, true);
      return true;
    } catch (const tc::Exception&) {
      return false;
    }
  }();
  return available;
}

inline const char* KindName(SSHKeyTypes kind) { return kind == SSHKeyTypes::RSAKey ? "RSA" : "DSA"; }

// ToXmlString and back: what comes back is the held key with its zero numbers,
// its numbers too long for the XML form, and (without IncludePrivate) its
// private numbers dropped.
inline void XmlRoundTrip(tc::Tessaril& ks, SSHKeyTypes kind) {
  if (!XmlAvailable()) return;
  const bool rsa = kind == SSHKeyTypes::RSAKey;
  const Image held = ImageOfKind(ks, kind);
  if (!held.held) return;
  const bool hasPrivate = held.numbers[rsa ? 2 : 4].has_value();
  const std::size_t publicCount = rsa ? 2 : 4;
  for (bool includePrivate : {true, false}) {
    std::string xml;
    try {
      xml = ks.ToXmlString(kind, includePrivate);
    } catch (const tc::Exception& e) {
      FUZZ_CHECK(!hasPrivate && std::strcmp(e.what(), "Only public key is available.") == 0, e.what());
      continue;
    }
    FUZZ_CHECK(hasPrivate, "ToXmlString of a key without its private number");
    FUZZ_CHECK(xml.find_first_of(" \t\r\n") == std::string::npos, "white space in " + xml);
    Image expected = held;
    bool requiredPresent = true;
    for (std::size_t i = 0; i < expected.numbers.size(); ++i) {
      Number& n = expected.numbers[i];
      // 8191 bytes is the most an XML number element decodes to.
      if (!n || IsZero(n) || n->size() - 1 >= tc::kBase64AreaSize || (!includePrivate && i >= publicCount))
        n.reset();
      if (i < publicCount && !n) requiredPresent = false;
    }
    tc::Tessaril back;
    try {
      back.FromXmlString(tc::Text(xml));
      FUZZ_CHECK(requiredPresent, "XML without a required number was read back");
      FUZZ_CHECK(ImageOfKind(back, kind) == expected, std::string(KindName(kind)) + " XML round trip changed numbers");
      FUZZ_CHECK(!ImageOfKind(back, rsa ? SSHKeyTypes::DSAKey : SSHKeyTypes::RSAKey).held,
                 "FromXmlString filled the other slot");
    } catch (const tc::Exception& e) {
      FUZZ_CHECK(!requiredPresent && std::strcmp(e.what(), "Failed to import key from XML data.") == 0, e.what());
    }
  }
}

// The operations that only read a held key: each fails only as it may, none
// changes a key, and what they give out reads back as the same key. Save
// writes a key whose numbers belong together (every key Load installs) and
// refuses any other.
inline void Exercise(tc::Tessaril& ks, SSHKeyTypes kind) {
  const bool rsa = kind == SSHKeyTypes::RSAKey;
  const Image rsa0 = RsaImage(ks), dsa0 = DsaImage(ks);
  const Image held = rsa ? rsa0 : dsa0;
  if (!held.held) return;

  try {
    std::vector<std::uint8_t> blob = ks.PrivateKey(kind);
    tc::Tessaril back;
    back.PrivateKey(kind, blob);
    FUZZ_CHECK(ImageOfKind(back, kind) == held, "private-key blob does not read back as the key");
    FUZZ_CHECK(ks.PublicKey(kind) == std::vector<std::uint8_t>(blob.begin(), blob.begin() + ks.PublicKey(kind).size()),
               "public-key blob is not the front of the private-key blob");
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(IsOneOf(e.what(), {"RSA private key not valid.", "DSA private key not valid.",
                                  "RSA public key not valid.", "DSA public key not valid."}),
               e.what());
  }
  try {
    (void)ks.PublicKey(kind);
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(IsOneOf(e.what(), {"RSA public key not valid.", "DSA public key not valid."}), e.what());
  }
  std::string line = ks.PublicKeyOpenSSH(kind);
  FUZZ_CHECK(line.rfind(rsa ? "ssh-rsa " : "ssh-dss ", 0) == 0, line);
  std::string block = ks.PublicKeySSH(kind);
  FUZZ_CHECK(block.rfind("---- BEGIN SSH2 PUBLIC KEY ----\n", 0) == 0, block);

  XmlRoundTrip(ks, kind);

  const std::string saved = Scratch::Get().Path("saved.pem");
  bool written = false;
  try {
    ks.Save(kind, tc::Text(saved), tc::Text(""));
    written = true;
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(std::strcmp(e.what(), "Failed to write key.") == 0, e.what());
  }
  const bool sound = rsa ? tc::Consistent(*tc::TessarilTestPeer::Rsa(ks)) : tc::Consistent(*tc::TessarilTestPeer::Dsa(ks));
  FUZZ_CHECK(written == sound, written ? "Save wrote a key whose numbers do not belong together"
                                       : "Save refused a key whose numbers belong together");
  if (written) {
    tc::Tessaril back;
    try {
      FUZZ_CHECK(back.Load(tc::Text(saved), tc::Text("")) == kind, "saved key reads back as the other kind");
      FUZZ_CHECK(ImageOfKind(back, kind) == held, "saved key reads back with other numbers");
    } catch (const tc::Exception& e) {
      FUZZ_CHECK(false, std::string("a saved key does not load back: ") + e.what());
    }
  }
  FUZZ_CHECK(RsaImage(ks) == rsa0 && DsaImage(ks) == dsa0, "a read-only operation changed a held key");
}

// ---------------------------------------------------------------- targets

// Load of a file holding the input, with both slots held before.
inline void FuzzLoad(const std::uint8_t* data, std::size_t size) {
  const std::string path = Scratch::Get().Write(Bytes(reinterpret_cast<const char*>(data), size));
  tc::Tessaril ks;
  InstallSentinels(ks);
  const Image rsa0 = RsaImage(ks), dsa0 = DsaImage(ks);
  SSHKeyTypes kind;
  try {
    kind = ks.Load(tc::Text(path), tc::Text(kLoadPassphrase));
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(IsOneOf(e.what(), {"Failed to import key from file.", "Failed to import key."}), e.what());
    FUZZ_CHECK(RsaImage(ks) == rsa0 && DsaImage(ks) == dsa0, "a failed Load changed a held key");
    return;
  }
  FUZZ_CHECK(kind == SSHKeyTypes::RSAKey || kind == SSHKeyTypes::DSAKey, "Load returned no kind");
  if (kind == SSHKeyTypes::RSAKey) {
    FUZZ_CHECK(tc::Consistent(*tc::TessarilTestPeer::Rsa(ks)), "Load installed an RSA key of unrelated numbers");
    FUZZ_CHECK(DsaImage(ks) == dsa0, "Load of an RSA key changed the DSA key");
  } else {
    FUZZ_CHECK(tc::Consistent(*tc::TessarilTestPeer::Dsa(ks)), "Load installed a DSA key of unrelated numbers");
    FUZZ_CHECK(RsaImage(ks) == rsa0, "Load of a DSA key changed the RSA key");
  }
  Exercise(ks, kind);
}

// One reader over a file holding the input, then, when it finds a key, Load
// of the same file: Load must install that very key when its numbers belong
// together (sound), and fail otherwise. The reader is called directly
// because the PEM attempt that Load makes first costs far more than the
// reader itself; load_all covers Load over every input.
inline void LoadAgrees(const std::string& path, const Bytes& file, const Image& found, SSHKeyTypes kind,
                       bool sound) {
  tc::Tessaril ks;
  InstallSentinels(ks);
  const Image rsa0 = RsaImage(ks), dsa0 = DsaImage(ks);
  // A PEM block anywhere in the file is read by the PEM reader before any of ours.
  const bool pem = file.find("-----BEGIN") != Bytes::npos;
  try {
    const SSHKeyTypes loaded = ks.Load(tc::Text(path), tc::Text(kLoadPassphrase));
    if (pem) return;
    FUZZ_CHECK(sound, "Load installed a reader's key whose numbers do not belong together");
    FUZZ_CHECK(loaded == kind, "Load gave another kind than the reader");
    FUZZ_CHECK(ImageOfKind(ks, kind) == found, "Load installed another key than the reader found");
    FUZZ_CHECK(kind == SSHKeyTypes::RSAKey ? DsaImage(ks) == dsa0 : RsaImage(ks) == rsa0,
               "Load changed the key of the other kind");
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(pem || !sound, std::string("Load failed where the reader found a sound key: ") + e.what());
    if (!pem) FUZZ_CHECK(std::strcmp(e.what(), "Failed to import key from file.") == 0, e.what());
    FUZZ_CHECK(RsaImage(ks) == rsa0 && DsaImage(ks) == dsa0, "a failed Load changed a held key");
    return;
  }
  Exercise(ks, kind);
}

inline void CheckContract(std::uint32_t result, const tc::RsaKeyPtr& rsa, const tc::DsaKeyPtr& dsa,
                          std::optional<bool> wrappedDsa = std::nullopt);

template <std::uint32_t (*Reader)(const char*, const char*, tc::RsaKeyPtr&, tc::DsaKeyPtr&)>
inline void FuzzReader(const std::uint8_t* data, std::size_t size) {
  const Bytes file(reinterpret_cast<const char*>(data), size);
  const std::string path = Scratch::Get().Write(file);
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  const std::uint32_t result = Reader(path.c_str(), kLoadPassphrase, rsa, dsa);
  CheckContract(result, rsa, dsa);
  if (result == 0) return;
  if (rsa)
    LoadAgrees(path, file, ImageOf(rsa.get()), SSHKeyTypes::RSAKey, tc::Consistent(*rsa));
  else if (dsa)
    LoadAgrees(path, file, ImageOf(dsa.get()), SSHKeyTypes::DSAKey, tc::Consistent(*dsa));
}

inline void FuzzLoadSsh1(const std::uint8_t* data, std::size_t size) {
  const Bytes file(reinterpret_cast<const char*>(data), size);
  const std::string path = Scratch::Get().Write(file);
  tc::RsaKeyPtr rsa = tc::TryLoadMore(path.c_str(), kLoadPassphrase);
  if (!rsa) return;
  FUZZ_CHECK(rsa->Complete(), "TryLoadMore returned an incomplete key");
  LoadAgrees(path, file, ImageOf(rsa.get()), SSHKeyTypes::RSAKey, tc::Consistent(*rsa));
}
inline void FuzzLoadPutty(const std::uint8_t* data, std::size_t size) { FuzzReader<tc::TryLoadPutty>(data, size); }
inline void FuzzLoadVanDyke(const std::uint8_t* data, std::size_t size) { FuzzReader<tc::TryLoadVanDyke>(data, size); }
inline void FuzzLoadSshCom(const std::uint8_t* data, std::size_t size) { FuzzReader<tc::TryLoadSSHCom>(data, size); }

// The reader contract: 1 with exactly the slot of the wrapped kind set to a
// complete key, or 0 with both empty.
// With wrappedDsa, the kind the file was made to hold.
inline void CheckContract(std::uint32_t result, const tc::RsaKeyPtr& rsa, const tc::DsaKeyPtr& dsa,
                          std::optional<bool> wrappedDsa) {
  if (result == 0) {
    FUZZ_CHECK(!rsa && !dsa, "a reader failed with a key set");
    return;
  }
  FUZZ_CHECK(result == 1, "a reader returned " + std::to_string(result));
  FUZZ_CHECK(bool(rsa) != bool(dsa), "a reader set both out-parameters or neither");
  if (wrappedDsa) FUZZ_CHECK(*wrappedDsa ? bool(dsa) : bool(rsa), "a reader set the out-parameter of the other kind");
  if (rsa) FUZZ_CHECK(rsa->Complete(), "a reader returned an incomplete RSA key");
  if (dsa) FUZZ_CHECK(dsa->Complete(), "a reader returned an incomplete DSA key");
}

inline void ExpectNumber(const BIGNUM* actual, const Number& expected, const char* what) {
  FUZZ_CHECK(NumberOf(actual) == expected, what);
}

// The input: a flag byte, then the plaintext of the SSH-1 private part
// (check bytes, d, the inverse, the two primes), encrypted with DES-CBC.
// Flag bit 0: leave the part unpadded.
inline void FuzzSsh1Plain(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const bool unpadded = data[0] & 1;
  Bytes plain(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!unpadded) plain = Pad(plain, 8);
  const Bytes key = Digest("MD5", {kWrapPassphrase}).substr(0, 8);
  const std::string path = Scratch::Get().Write(Ssh1File(2, CbcEncrypt("DES-CBC", key, plain, 8)));
  tc::RsaKeyPtr rsa = tc::TryLoadMore(path.c_str(), kWrapPassphrase);
  if (!rsa) return;
  FUZZ_CHECK(rsa->Complete(), "TryLoadMore returned an incomplete key");
  FUZZ_CHECK(plain.size() % 8 == 0 && plain.size() >= 4 && plain[0] == plain[2] && plain[1] == plain[3],
             "TryLoadMore took a part whose length or check bytes are wrong");
  ExpectNumber(rsa->n.get(), NumberFrom(Public().n), "n");
  ExpectNumber(rsa->e.get(), NumberFrom(Public().e), "e");
  // A number the part does not hold in full stays zero.
  ModelReader r{plain, 4};
  Number d = NumberFrom(""), iqmp = d, q = d, p = d;
  r.Bignum(&d);
  r.Bignum(&iqmp);
  r.Bignum(&q);
  r.Bignum(&p);
  ExpectNumber(rsa->d.get(), d, "d");
  ExpectNumber(rsa->iqmp.get(), iqmp, "iqmp");
  ExpectNumber(rsa->q.get(), q, "q (the first stored prime)");
  ExpectNumber(rsa->p.get(), p, "p (the second stored prime)");
}

// The input: a flag byte, then the plaintext private part of a PuTTY key
// file (RSA: d, p, q, iqmp; DSA: x), encrypted with AES-256-CBC.
// Flag bits: 0 DSA, 1 unpadded, 2 version-1 label.
inline void FuzzPuttyPlain(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const bool dsaKind = data[0] & 1, unpadded = data[0] & 2, versionOne = data[0] & 4;
  Bytes plain(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!unpadded) plain = Pad(plain, 16);
  const Bytes material = Digest("SHA1", {Bytes("\0\0\0\0", 4), kWrapPassphrase}) +
                         Digest("SHA1", {Bytes("\0\0\0\1", 4), kWrapPassphrase});
  const Bytes encrypted = CbcEncrypt("AES-256-CBC", material.substr(0, 32), plain, 16);
  const std::string path = Scratch::Get().Write(PuttyFile(dsaKind, versionOne, "aes256-cbc", encrypted));
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  std::uint32_t result = tc::TryLoadPutty(path.c_str(), kWrapPassphrase, rsa, dsa);
  CheckContract(result, rsa, dsa, dsaKind);
  if (result == 0) return;
  FUZZ_CHECK(!plain.empty() && plain.size() % 16 == 0, "TryLoadPutty decrypted a part of a wrong length");
  ModelReader r{plain};
  const PublicNumbers& pub = Public();
  if (rsa) {
    Number d, p, q, iqmp;
    FUZZ_CHECK(r.Bignum2(&d) && r.Bignum2(&p) && r.Bignum2(&q) && r.Bignum2(&iqmp),
               "TryLoadPutty took a part with a missing number");
    ExpectNumber(rsa->e.get(), NumberFrom(pub.e), "e");
    ExpectNumber(rsa->n.get(), NumberFrom(pub.n), "n");
    ExpectNumber(rsa->d.get(), d, "d");
    ExpectNumber(rsa->p.get(), p, "p");
    ExpectNumber(rsa->q.get(), q, "q");
    ExpectNumber(rsa->iqmp.get(), iqmp, "iqmp");
  } else if (dsa) {
    Number x;
    FUZZ_CHECK(r.Bignum2(&x), "TryLoadPutty took a part with a missing number");
    ExpectNumber(dsa->p.get(), NumberFrom(pub.p), "p");
    ExpectNumber(dsa->q.get(), NumberFrom(pub.q), "q");
    ExpectNumber(dsa->g.get(), NumberFrom(pub.g), "g");
    ExpectNumber(dsa->pub_key.get(), NumberFrom(pub.y), "y");
    ExpectNumber(dsa->priv_key.get(), x, "x");
  }
}

// The input: a flag byte, then the plaintext private section of a VanDyke
// file (RSA: three strings, d, p, q, dmp1, dmq1, iqmp; DSA: four strings, x),
// encrypted with AES-128-CBC. Flag bits: 0 DSA, 1 unpadded.
inline void FuzzVanDykePlain(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const bool dsaKind = data[0] & 1, unpadded = data[0] & 2;
  Bytes plain(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!unpadded) plain = Pad(plain, 16);
  const Bytes key = Digest("SHA1", {kWrapPassphrase}).substr(0, 16);
  const Bytes section = CbcEncrypt("AES-128-CBC", key, plain, 16);
  const std::string path = Scratch::Get().Write(VanDykeFile(dsaKind, "aes128-cbc", section));
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  std::uint32_t result = tc::TryLoadVanDyke(path.c_str(), kWrapPassphrase, rsa, dsa);
  CheckContract(result, rsa, dsa, dsaKind);
  if (result == 0) return;
  FUZZ_CHECK(!plain.empty() && plain.size() % 16 == 0, "TryLoadVanDyke decrypted a section of a wrong length");
  ModelReader r{plain};
  const PublicNumbers& pub = Public();
  if (rsa) {
    for (int i = 0; i < 3; ++i) r.String();
    Number d, p, q, dmp1, dmq1, iqmp;
    FUZZ_CHECK(r.Bignum2(&d) && r.Bignum2(&p) && r.Bignum2(&q) && r.Bignum2(&dmp1) && r.Bignum2(&dmq1) &&
                   r.Bignum2(&iqmp),
               "TryLoadVanDyke took a section with a missing number");
    ExpectNumber(rsa->e.get(), NumberFrom(pub.e), "e");
    ExpectNumber(rsa->n.get(), NumberFrom(pub.n), "n");
    ExpectNumber(rsa->d.get(), d, "d");
    ExpectNumber(rsa->p.get(), p, "p");
    ExpectNumber(rsa->q.get(), q, "q");
    ExpectNumber(rsa->dmp1.get(), dmp1, "dmp1");
    ExpectNumber(rsa->dmq1.get(), dmq1, "dmq1");
    ExpectNumber(rsa->iqmp.get(), iqmp, "iqmp");
  } else if (dsa) {
    for (int i = 0; i < 4; ++i) r.String();
    Number x;
    FUZZ_CHECK(r.Bignum2(&x), "TryLoadVanDyke took a section with a missing number");
    ExpectNumber(dsa->p.get(), NumberFrom(pub.p), "p");
    ExpectNumber(dsa->q.get(), NumberFrom(pub.q), "q");
    ExpectNumber(dsa->g.get(), NumberFrom(pub.g), "g");
    ExpectNumber(dsa->pub_key.get(), NumberFrom(pub.y), "y");
    ExpectNumber(dsa->priv_key.get(), x, "x");
  }
}

// The input: a flag byte, then the plaintext key data of an SSH2 encrypted
// private-key file (payload length, then RSA e, d, n, u, p, q or DSA a word
// and p, g, q, y, x, as bit-count numbers), encrypted with 3DES-CBC.
// Flag bits: 0 DSA, 1 unpadded, 2 four leading words before the key type.
inline void FuzzSshComPlain(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const bool dsaKind = data[0] & 1, unpadded = data[0] & 2;
  const int leadingWords = (data[0] & 4) ? 4 : 2;
  Bytes plain(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (!unpadded) plain = Pad(plain, 8);
  const Bytes first = Digest("MD5", {kWrapPassphrase});
  const Bytes material = first + Digest("MD5", {kWrapPassphrase, first});
  const Bytes keyData = CbcEncrypt("DES-EDE3-CBC", material.substr(0, 24), plain, 8);
  const Bytes blob = SshComBlob(dsaKind, leadingWords, "3des-cbc", keyData);
  const std::string path = Scratch::Get().Write(SshComFile(blob));
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  std::uint32_t result = tc::TryLoadSSHCom(path.c_str(), kWrapPassphrase, rsa, dsa);
  CheckContract(result, rsa, dsa, dsaKind);
  if (result == 0 || plain.size() % 8 != 0) return;  // an unpadded tail decrypts as the reader chooses
  // The numbers are read without regard to the key data's length, on into
  // the zeros after the blob.
  ModelReader r{plain + Bytes(SshComSlack(blob), '\0')};
  std::optional<std::uint32_t> payload = r.Int();
  FUZZ_CHECK(payload && *payload >= 4 && *payload <= plain.size(), "TryLoadSSHCom took a wrong payload length");
  if (rsa) {
    Number e, d, n, u, p, q;
    FUZZ_CHECK(r.BignumSSH(&e) && r.BignumSSH(&d) && r.BignumSSH(&n) && r.BignumSSH(&u) && r.BignumSSH(&p) &&
                   r.BignumSSH(&q),
               "TryLoadSSHCom took key data with a missing number");
    ExpectNumber(rsa->e.get(), e, "e");
    ExpectNumber(rsa->d.get(), d, "d");
    ExpectNumber(rsa->n.get(), n, "n");
    ExpectNumber(rsa->iqmp.get(), u, "iqmp");
    // The reader may take the primes crosswise, to make u the inverse of q mod p.
    const Number kp = NumberOf(rsa->p.get()), kq = NumberOf(rsa->q.get());
    FUZZ_CHECK((kp == p && kq == q) || (kp == q && kq == p), "p and q are not the stored primes");
  } else if (dsa) {
    Number ignored, p, g, q, y, x;
    FUZZ_CHECK(r.BignumSSH(&ignored) == 0, "TryLoadSSHCom took a DSA payload whose leading word starts a number");
    FUZZ_CHECK(r.BignumSSH(&p) && r.BignumSSH(&g) && r.BignumSSH(&q) && r.BignumSSH(&y) && r.BignumSSH(&x),
               "TryLoadSSHCom took key data with a missing number");
    ExpectNumber(dsa->p.get(), p, "p");
    ExpectNumber(dsa->g.get(), g, "g");
    ExpectNumber(dsa->q.get(), q, "q");
    ExpectNumber(dsa->pub_key.get(), y, "y");
    ExpectNumber(dsa->priv_key.get(), x, "x");
  }
}

// FromXmlString of the input, with both slots held before.
inline void FuzzXml(const std::uint8_t* data, std::size_t size) {
  if (!XmlAvailable()) return;
  tc::Tessaril ks;
  InstallSentinels(ks);
  const Image rsa0 = RsaImage(ks), dsa0 = DsaImage(ks);
  try {
    ks.FromXmlString(tc::Text(std::string(reinterpret_cast<const char*>(data), size)));
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(IsOneOf(e.what(), {"Failed to import key from XML data.", "Invalid key type."}), e.what());
    FUZZ_CHECK(RsaImage(ks) == rsa0 && DsaImage(ks) == dsa0, "a failed FromXmlString changed a held key");
    return;
  }
  const Image rsa1 = RsaImage(ks), dsa1 = DsaImage(ks);
  FUZZ_CHECK(rsa1 == rsa0 || dsa1 == dsa0, "FromXmlString changed both keys");
  FUZZ_CHECK(rsa1.held && dsa1.held, "FromXmlString released a key");
  if (rsa1 != rsa0) {
    FUZZ_CHECK(rsa1.numbers[0] && rsa1.numbers[1], "FromXmlString installed an RSA key without n or e");
    Exercise(ks, SSHKeyTypes::RSAKey);
  }
  if (dsa1 != dsa0) {
    FUZZ_CHECK(dsa1.numbers[0] && dsa1.numbers[1] && dsa1.numbers[2] && dsa1.numbers[3],
               "FromXmlString installed a DSA key without p, q, g or the public value");
    Exercise(ks, SSHKeyTypes::DSAKey);
  }
}

// What the PrivateKey setter must leave: the message it fails with (empty on
// success) and the slot of its kind afterwards.
struct SetterOutcome {
  std::string message;
  bool unchanged = false;
  Image slot;
};
inline SetterOutcome ModelSetter(std::int32_t type, const Bytes& blob) {
  SetterOutcome out;
  if (blob.empty() || blob.size() > tc::kBufferMaxReservation || (type != 0 && type != 1)) {
    out.message = "Invalid key type.";
    out.unchanged = true;
    return out;
  }
  ModelReader r{blob};
  std::optional<Bytes> name = r.String();
  const char* expected = type == 0 ? "ssh-rsa" : "ssh-dss";
  if (!name || std::strcmp(name->c_str(), expected) != 0) {
    out.message = "Invalid key type.";
    return out;  // the slot is empty
  }
  const std::size_t count = type == 0 ? 8 : 5;
  out.slot.held = true;
  for (std::size_t i = 0; i < count; ++i) {
    Number n;
    if (out.message.empty() && r.Bignum2(&n) == 0) out.message = "Key data too short.";
    out.slot.numbers.push_back(out.message.empty() ? n : NumberFrom(""));
  }
  return out;
}

// The canonical private-key blob of a key image (all numbers nonzero).
inline std::vector<std::uint8_t> BlobOf(const Image& im, bool rsa) {
  Wire w;
  w.str(rsa ? "ssh-rsa" : "ssh-dss");
  for (const Number& n : im.numbers) w.str(n->substr(1));
  return std::vector<std::uint8_t>(w.b.begin(), w.b.end());
}

// The PrivateKey setter over the input: a selector byte (kind 0, 1 or an
// invalid value), then the blob.
inline void FuzzPrivateKey(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  static const std::int32_t kTypes[] = {0, 1, 2, -1};
  const std::int32_t type = kTypes[data[0] % 4];
  const Bytes blob(reinterpret_cast<const char*>(data) + 1, size - 1);
  tc::Tessaril ks;
  InstallSentinels(ks);
  const Image rsa0 = RsaImage(ks), dsa0 = DsaImage(ks);
  const SetterOutcome expected = ModelSetter(type, blob);
  try {
    ks.PrivateKey(static_cast<SSHKeyTypes>(type), std::vector<std::uint8_t>(blob.begin(), blob.end()));
    FUZZ_CHECK(expected.message.empty(), "the setter took a blob it must refuse: " + expected.message);
  } catch (const tc::Exception& e) {
    FUZZ_CHECK(expected.message == e.what(), std::string(e.what()) + " in place of " +
                                                 (expected.message.empty() ? "success" : expected.message));
  }
  if (expected.unchanged) {
    FUZZ_CHECK(RsaImage(ks) == rsa0 && DsaImage(ks) == dsa0, "a refused blob changed a held key");
    return;
  }
  const SSHKeyTypes kind = static_cast<SSHKeyTypes>(type);
  const bool rsa = kind == SSHKeyTypes::RSAKey;
  FUZZ_CHECK(ImageOfKind(ks, kind) == expected.slot, "the setter left other numbers than the blob holds");
  FUZZ_CHECK(rsa ? DsaImage(ks) == dsa0 : RsaImage(ks) == rsa0, "the setter changed the key of the other kind");
  if (!expected.slot.held) return;
  bool allNonzero = true;
  for (const Number& n : expected.slot.numbers) allNonzero = allNonzero && !IsZero(n);
  if (allNonzero) FUZZ_CHECK(ks.PrivateKey(kind) == BlobOf(expected.slot, rsa), "the getter gave another blob");
  Exercise(ks, kind);
}

// b64_pton and uudecode over the input as text, and b64_ntop over it as bytes.
inline void FuzzBase64(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // decoders stop at its first NUL
  const int counted = tc::b64_pton(text.c_str(), nullptr, 0);
  FUZZ_CHECK(counted >= -1, "b64_pton counted " + std::to_string(counted));
  std::optional<int> roomy;  // the result with room to spare
  Bytes decoded;
  const std::size_t c = counted > 0 ? static_cast<std::size_t>(counted) : 0;
  for (std::size_t targsize : {std::size_t{0}, std::size_t{1}, std::size_t{3}, c, c + 1, c + 2,
                               std::size_t{tc::kBase64AreaSize}}) {
    // Exactly targsize bytes, so that a write past the area is an ASan report.
    std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[targsize]);
    const int r = tc::b64_pton(text.c_str(), area.get(), targsize);
    FUZZ_CHECK(r >= -1 && r <= static_cast<int>(targsize), "b64_pton returned " + std::to_string(r));
    if (r >= 0) FUZZ_CHECK(r == counted, "b64_pton with a target disagrees with its count");
    if (counted >= 0 && targsize >= c + 1) {
      if (roomy) FUZZ_CHECK(*roomy == r, "b64_pton depends on spare room");
      roomy = r;
      if (r >= 0) decoded.assign(reinterpret_cast<char*>(area.get()), static_cast<std::size_t>(r));
    }
  }
  if (roomy && *roomy >= 0) {
    // What decoded encodes back to a text that decodes to the same bytes.
    const std::size_t need = 4 * ((decoded.size() + 2) / 3) + 1;
    std::unique_ptr<char[]> encoded(new char[need]);
    const int n = tc::b64_ntop(reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size(), encoded.get(),
                               need);
    FUZZ_CHECK(n == static_cast<int>(need - 1), "b64_ntop length");
    std::unique_ptr<char[]> small(new char[need - 1]);
    FUZZ_CHECK(tc::b64_ntop(reinterpret_cast<const std::uint8_t*>(decoded.data()), decoded.size(), small.get(),
                            need - 1) == -1,
               "b64_ntop wrote without room for its NUL");
    std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[decoded.size() + 1]);
    FUZZ_CHECK(tc::b64_pton(encoded.get(), again.get(), decoded.size() + 1) == static_cast<int>(decoded.size()) &&
                   std::memcmp(again.get(), decoded.data(), decoded.size()) == 0,
               "base64 round trip");
  }

  // uudecode decodes the first blank- or tab-delimited word only.
  std::string word(text.c_str());
  std::size_t start = word.find_first_not_of(" \t");
  word = start == std::string::npos ? "" : word.substr(start, word.find_first_of(" \t", start) - start);
  std::unique_ptr<std::uint8_t[]> a(new std::uint8_t[tc::kBase64AreaSize]);
  std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[tc::kBase64AreaSize]);
  const int u = tc::uudecode(text.c_str(), a.get(), tc::kBase64AreaSize);
  const int w = tc::b64_pton(word.c_str(), b.get(), tc::kBase64AreaSize);
  FUZZ_CHECK(u == w && (u <= 0 || std::memcmp(a.get(), b.get(), static_cast<std::size_t>(u)) == 0),
             "uudecode is not b64_pton of the first word");

  // Any bytes encode and decode back.
  const std::size_t need = 4 * ((size + 2) / 3) + 1;
  std::unique_ptr<char[]> encoded(new char[need]);
  FUZZ_CHECK(tc::uuencode(data, size, encoded.get(), need) == static_cast<int>(need - 1), "uuencode length");
  std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[size + 1]);
  FUZZ_CHECK(tc::b64_pton(encoded.get(), back.get(), size + 1) == static_cast<int>(size) &&
                 (size == 0 || std::memcmp(back.get(), data, size) == 0),
             "bytes do not survive uuencode and b64_pton");
}

// The input as a program of Buffer operations, checked step by step against
// ModelReader (the unread bytes as the operations define them).
class Program {
 public:
  Program(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  bool Done() const { return m_At >= m_Size; }
  std::uint32_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
  std::uint32_t U16() { return (Byte() << 8) | Byte(); }
  std::uint32_t U32() { return (U16() << 16) | U16(); }
  Bytes Take(std::size_t n) {
    Bytes b;
    while (n-- > 0) b += static_cast<char>(Byte());
    return b;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_At = 0;
};

inline void CheckBuffer(const tc::Buffer& b, const ModelReader& model) {
  FUZZ_CHECK(b.m_Start <= b.m_End && b.m_End < b.m_Size, "Buffer positions out of order");
  FUZZ_CHECK(b.Len() == model.Left(), "Buffer length differs from the model");
  if (b.Len() != model.Left()) return;
  // Large contents are compared at both ends only, to keep a step cheap.
  const std::size_t n = model.Left(), edge = n <= 65536 ? n : 4096;
  const char* expected = model.data.data() + model.pos;
  FUZZ_CHECK(std::memcmp(b.Ptr(), expected, edge) == 0 && std::memcmp(b.Ptr() + n - edge, expected + n - edge, edge) == 0,
             "Buffer bytes differ from the model");
}

// Whether AppendSpace must refuse count bytes, from the buffer's fields.
inline bool MustRefuse(const tc::Buffer& b, std::uint32_t count) {
  if (count > tc::kBufferMaxReservation) return true;
  std::uint64_t start = b.m_Start, end = b.m_End;
  if (start == end) start = end = 0;
  if (end + count < b.m_Size) return false;
  if (start > b.m_Size / 2) {
    end -= start;
    if (end + count < b.m_Size) return false;
  }
  return std::uint64_t{b.m_Size} + count + tc::kBufferGrowthSlack > tc::kBufferMaxSize;
}

inline void FuzzBuffer(const std::uint8_t* data, std::size_t size) {
  Program prog(data, size);
  tc::Buffer b;
  ModelReader model;
  tc::BnPtr number(BN_new());
  auto appended = [&](bool ok, const Bytes& bytes) {
    if (ok) model.data += bytes;
  };
  for (int step = 0; step < 512 && !prog.Done(); ++step) {
    // Drop what the model has read, so that it stays as small as the buffer.
    if (model.pos > (1u << 20)) {
      model.data.erase(0, model.pos);
      model.pos = 0;
    }
    const std::uint32_t op = prog.Byte() % 20;
    switch (op) {
      case 0: {  // Append
        Bytes bytes = prog.Take(prog.Byte());
        const bool refuse = MustRefuse(b, static_cast<std::uint32_t>(bytes.size()));
        const bool ok = b.Append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        FUZZ_CHECK(ok == !refuse, "Append refused or took against the limits");
        appended(ok, bytes);
        break;
      }
      case 1: {  // AppendSpace, filled with a pattern; now and then up to the limits
        const std::uint32_t size = prog.Byte();
        const std::uint32_t count =
            size % 8 == 0 ? prog.U32() % (tc::kBufferMaxReservation + 2) : prog.U16() % 8192;
        const char fill = static_cast<char>(prog.Byte());
        const bool refuse = MustRefuse(b, count);
        std::uint8_t* p = reinterpret_cast<std::uint8_t*>(1);
        const bool ok = b.AppendSpace(&p, count);
        FUZZ_CHECK(ok == !refuse, "AppendSpace refused or took against the limits");
        FUZZ_CHECK(ok == (p != nullptr), "AppendSpace result and pointer disagree");
        if (ok) {
          std::memset(p, fill, count);
          model.data.append(count, fill);
        }
        break;
      }
      case 2: {
        const std::uint32_t v = prog.U32();
        appended(b.PutInt(v), Wire().u32(v).b);
        break;
      }
      case 3: {
        const std::uint32_t v = prog.Byte();
        appended(b.PutChar(static_cast<std::int32_t>(v)), Bytes(1, static_cast<char>(v)));
        break;
      }
      case 4: {
        Bytes bytes = prog.Take(prog.Byte());
        appended(b.PutString(bytes.data(), static_cast<std::uint32_t>(bytes.size())), Wire().str(bytes).b);
        break;
      }
      case 5: {
        Bytes text = prog.Take(prog.Byte());
        text = text.c_str();
        appended(b.PutCString(text.c_str()), Wire().str(text).b);
        break;
      }
      case 6: {  // PutBignum2, negative numbers included
        const bool negative = prog.Byte() & 1;
        Bytes mag = prog.Take(prog.Byte() % 64);
        tc::BnPtr n = Bn(mag);
        BN_set_negative(n.get(), negative);
        Bytes m = NumberFrom(mag)->substr(1);
        Bytes wire;
        if (!m.empty()) {
          const bool top = static_cast<unsigned char>(m[0]) & 0x80;
          Bytes t(1, '\0');
          t.append(m);
          if (BN_is_negative(n.get())) {
            for (char& c : t) c = static_cast<char>(~c);
            for (std::size_t i = t.size(); i-- > 0;)
              if (++t[i] != 0) break;
          }
          wire = top ? t : t.substr(1);
        }
        appended(b.PutBignum2(n.get()), Wire().str(wire).b);
        break;
      }
      case 7: {
        Bytes mag = prog.Take(prog.Byte() % 64);
        tc::BnPtr n = Bn(mag);
        appended(b.PutBignum(n.get()), Wire().ssh1(mag).b);
        break;
      }
      case 8: {
        std::optional<std::uint32_t> v = b.GetInt();
        FUZZ_CHECK(v == model.Int(), "GetInt");
        break;
      }
      case 9: {
        std::optional<std::int32_t> v = b.GetChar();
        FUZZ_CHECK(v == model.Char(), "GetChar");
        break;
      }
      case 10: {
        std::uint32_t length = 0xdeadbeef;
        tc::CString s = b.GetString(&length);
        std::optional<Bytes> expected = model.String();
        FUZZ_CHECK(bool(s) == bool(expected), "GetString result");
        if (s && expected) {
          FUZZ_CHECK(length == expected->size(), "GetString length");
          FUZZ_CHECK(std::memcmp(s.get(), expected->data(), length) == 0 && s.get()[length] == '\0',
                     "GetString bytes");
        } else {
          FUZZ_CHECK(length == 0xdeadbeef, "GetString wrote the length on failure");
        }
        break;
      }
      case 11: {
        Number expected;
        const std::int32_t r = b.GetBignum2(number.get());
        FUZZ_CHECK(r == model.Bignum2(&expected) && NumberOf(number.get()) == expected, "GetBignum2");
        break;
      }
      case 12: {
        Number before = NumberOf(number.get()), expected = before;
        const std::int32_t r = b.GetBignum(number.get());
        FUZZ_CHECK(r == model.Bignum(&expected) && NumberOf(number.get()) == expected, "GetBignum");
        break;
      }
      case 13: {
        Number before = NumberOf(number.get()), expected = before;
        const std::int32_t r = b.GetBignumSSH(number.get());
        FUZZ_CHECK(r == model.BignumSSH(&expected) && NumberOf(number.get()) == expected, "GetBignumSSH");
        break;
      }
      case 14: {
        char* line = b.GetNextLine();
        const std::size_t lf = model.data.find('\n', model.pos);
        FUZZ_CHECK(bool(line) == (lf != Bytes::npos), "GetNextLine found a line where none ends, or missed one");
        if (line && lf != Bytes::npos) {
          Bytes expected = model.data.substr(model.pos, lf - model.pos);
          if (!expected.empty() && expected.back() == '\r') expected.pop_back();
          FUZZ_CHECK(std::memcmp(line, expected.data(), expected.size()) == 0 && line[expected.size()] == '\0',
                     "GetNextLine text");
          model.pos = lf + 1;
        }
        break;
      }
      case 15: {
        const std::uint32_t count = prog.U16();
        Bytes dest(count, '\x5a');
        const bool ok = b.Get(dest.data(), count);
        FUZZ_CHECK(ok == (count <= model.Left()), "Get");
        if (ok) {
          FUZZ_CHECK(dest == model.data.substr(model.pos, count), "Get bytes");
          model.pos += count;
        } else {
          FUZZ_CHECK(dest == Bytes(count, '\x5a'), "a failed Get wrote");
        }
        break;
      }
      case 16: {
        const std::uint32_t count = prog.U16();
        const bool ok = b.Consume(count);
        FUZZ_CHECK(ok == (count <= model.Left()), "Consume");
        if (ok) model.pos += count;
        break;
      }
      case 17: {
        const std::uint32_t count = prog.U16();
        const bool ok = b.ConsumeEnd(count);
        FUZZ_CHECK(ok == (count <= model.Left()), "ConsumeEnd");
        if (ok) model.data.resize(model.data.size() - count);
        break;
      }
      case 18:
        b.Clear();
        model.data.clear();
        model.pos = 0;
        FUZZ_CHECK(b.m_Start == 0 && b.m_End == 0, "Clear");
        break;
      case 19: {  // an append of 0 bytes is served and points at the end of the data
        std::uint8_t* p = nullptr;
        const bool ok = b.AppendSpace(&p, 0);
        FUZZ_CHECK(ok && p == reinterpret_cast<std::uint8_t*>(b.Ptr()) + b.Len(), "AppendSpace of 0");
        break;
      }
    }
    CheckBuffer(b, model);
  }
}

// Differential: whatever the direct PEM decoder accepts, OpenSSL's reader as
// the PEM step runs it must read as the same key, and whatever the decoder
// refuses (numbers that do not belong together, or beyond the bounds) it must give no key for, or
// Load would give another outcome than OpenSSL for the same file. Both get
// the pass phrase of the committed encrypted fixtures, so that mutations of
// those still decrypt.
inline void FuzzPemDirect(const std::uint8_t* data, std::size_t size) {
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  const tc::PemDirect direct = tc::DecodePemDirect(data, size, kLoadPassphrase, rsa, dsa);
  const bool found = direct == tc::PemDirect::kRsa || direct == tc::PemDirect::kDsa;
  FUZZ_CHECK(found ? bool(rsa) != bool(dsa) : !rsa && !dsa, "the decoder's keys do not match its result");
  if (direct == tc::PemDirect::kDeclined) return;
  // The oracle applies the same bounds first, so a refusal for them costs
  // it no more than the decoder's.
  const tc::PemResult theirs = tc::ReadPemWithOpenSsl(tc::KeyFileBytes(data, size), kLoadPassphrase);
  if (direct == tc::PemDirect::kRefused) {
    FUZZ_CHECK(!theirs.rsa && !theirs.dsa && !theirs.otherKind, "OpenSSL's reader gives a key the decoder refused");
    return;
  }
  if (direct == tc::PemDirect::kRsa) {
    FUZZ_CHECK(theirs.rsa != nullptr, "OpenSSL's reader gives no RSA key where the decoder found one");
    if (rsa && theirs.rsa) FUZZ_CHECK(ImageOf(rsa.get()) == ImageOf(theirs.rsa.get()), "RSA numbers differ from OpenSSL's");
  } else {
    FUZZ_CHECK(theirs.dsa != nullptr, "OpenSSL's reader gives no DSA key where the decoder found one");
    if (dsa && theirs.dsa) FUZZ_CHECK(ImageOf(dsa.get()) == ImageOf(theirs.dsa.get()), "DSA numbers differ from OpenSSL's");
  }
}

// ---------------------------------------------------------------- the table

struct Target {
  const char* name;
  void (*run)(const std::uint8_t*, std::size_t);
};
inline const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = {
      {"load_ssh1", FuzzLoadSsh1},       {"load_putty", FuzzLoadPutty},     {"load_vandyke", FuzzLoadVanDyke},
      {"load_sshcom", FuzzLoadSshCom},   {"load_all", FuzzLoad},            {"ssh1_plain", FuzzSsh1Plain},
      {"putty_plain", FuzzPuttyPlain},   {"vandyke_plain", FuzzVanDykePlain}, {"sshcom_plain", FuzzSshComPlain},
      {"xml", FuzzXml},                  {"private_key", FuzzPrivateKey},   {"base64", FuzzBase64},
      {"buffer", FuzzBuffer},            {"pem_direct", FuzzPemDirect},
  };
  return targets;
}

}  // namespace tessaril_fuzz
