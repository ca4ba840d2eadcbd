/*
 * Builds SSH private key files in memory, or enlarges ready-made ones, to give benchmarks inputs
 * of a chosen shape and size. RsaFromPem turns a PEM key into big-endian byte strings; Ssh1File
 * and VanDykeFile frame those with length prefixes and encrypt the private part when a pass phrase
 * is given. GrowPutty and GrowSshCom instead split an existing file into lines, add to it and join
 * it again. Binary data travels in std::string, where a zero byte is ordinary content.
 */
#include "BenchSupport.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/OpenSsl.h"
#include "platform/Runtime.h"

namespace bench {
namespace tc = Farrowin::Security::Cryptography;

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessaril-bench-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and m_Path can be set only
    // afterwards.
    if (!::mkdtemp(pattern.data())) Fail("mkdtemp failed");
    m_Path = pattern;
  }
  ~Scratch() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(m_Path, ignored);
  }
  const std::filesystem::path& path() const { return m_Path; }

 private:
  std::filesystem::path m_Path;
};

// Big-endian: 258 becomes 00 00 01 02.
std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Length prefix, then the bytes: "one" becomes 00 00 00 03 6f 6e 65, and an empty string four zero
// bytes.
std::string Str(const std::string& bytes) { return U32(static_cast<std::uint32_t>(bytes.size())) + bytes; }

// RFC 4251 mpint payload of a magnitude: a zero byte before a high bit.
std::string Mpint(const std::string& magnitude) {
  // An mpint is two's complement, so a leading 80 would read as negative: 80 becomes 00 80, while
  // 7f stays as it is.
  if (!magnitude.empty() && (static_cast<unsigned char>(magnitude[0]) & 0x80)) return '\0' + magnitude;
  return magnitude;
}

// Bytes after the first count 8 bits each, the first only its significant bits: 01 00 01 gives 16
// + 1 = 17. This relies on the magnitude having no leading zeros.
unsigned Bits(const std::string& magnitude) {
  if (magnitude.empty()) return 0;
  unsigned bits = static_cast<unsigned>(magnitude.size() - 1) * 8;
  for (unsigned c = static_cast<unsigned char>(magnitude[0]); c; c >>= 1) ++bits;
  return bits;
}

// SSH-1 number: 16-bit bit count, then the magnitude.
std::string Mp1(const std::string& magnitude) {
  // 65537 becomes 00 11 01 00 01: 17 bits, then three bytes.
  const unsigned bits = Bits(magnitude);
  return std::string{static_cast<char>(bits >> 8), static_cast<char>(bits)} + magnitude;
}

// BN_num_bytes is the minimal length, so there is no leading zero byte, and the number zero gives
// an empty string.
std::string Bytes(const BIGNUM* bn) {
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) Fail("digest");
  return std::string(reinterpret_cast<char*>(out), length);
}

// CBC encryption without padding; the input is whole blocks.
std::string Encrypt(const EVP_CIPHER* cipher, const std::string& key, const std::string& plain) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const unsigned char iv[16] = {};
  std::string out(plain.size(), '\0');
  int n = 0;
  // No key length is passed: the cipher reads as many bytes as it needs, so callers cut the key to
  // fit. With padding off and whole blocks, one update yields everything and no final call is
  // needed. A partial block would be held back, leaving n short of the input size.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
      static_cast<std::size_t>(n) != plain.size())
    Fail("encrypt");
  return out;
}

std::string Base64(const std::string& bytes) {
  return Farrowin::Platform::ToBase64String(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string Unbase64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) Fail("base64");
  // EVP_DecodeBlock counts padding as decoded zero bytes: "QQ==" returns 3, and taking off the two
  // pads leaves the one real byte.
  std::size_t pads = 0;
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) ++pads;
  out.resize(static_cast<std::size_t>(n) - pads);
  return out;
}

// Every line ends in LF, the last one possibly shorter: 130 characters at width 64 give lines of
// 64, 64 and 2. A width of zero would never advance.
std::string Wrap(const std::string& text, std::size_t width) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); at += width) out += text.substr(at, width) + "\n";
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends every line with LF, so text split from a file without a final newline gains one.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A header line of exactly 64 characters, LF not counted.
std::string FillerHeader(std::size_t i) {
  std::string line = "Comment: filler line " + std::to_string(i) + " ";
  line.resize(64, 'x');
  return line;
}

}  // namespace

std::string DataPath(const std::string& name) { return std::string(TESSARIL_TEST_DATA) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) Fail("cannot write " + path);
}

std::string ScratchPath(const std::string& name) {
  // Created on the first call. Equal names give equal paths, so a later write replaces the earlier
  // file.
  static Scratch scratch;
  return (scratch.path() / name).string();
}

RsaBytes RsaFromPem(const std::string& path) {
  const std::string pem = ReadFile(path);
  // The BIO reads pem's memory without copying it, so pem must outlive it.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  tc::PkeyPtr pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!pkey) Fail("cannot read " + path);
  tc::RsaKeyPtr key = tc::RsaFromPkey(pkey.get());
  if (!key) Fail("not an RSA key: " + path);
  return {Bytes(key->n.get()),    Bytes(key->e.get()),    Bytes(key->d.get()),    Bytes(key->p.get()),
          Bytes(key->q.get()),    Bytes(key->dmp1.get()), Bytes(key->dmq1.get()), Bytes(key->iqmp.get())};
}

std::string Ssh1File(const RsaBytes& key, const char* pass, std::size_t padding, const std::string& comment) {
  // The text is 32 characters; length 33 takes in the literal's terminating zero, which belongs to
  // the identification.
  const std::string identification("SSH PRIVATE KEY FILE FORMAT 1.1\n", 33);
  // The file's u is p^-1 mod q with its p our q: our iqmp, then q, then p.
  std::string priv = std::string("\x5e\xa1\x5e\xa1", 4) + Mp1(key.d) + Mp1(key.iqmp) + Mp1(key.q) + Mp1(key.p);
  // The requested zeros go in before rounding, so 13 bytes with padding 5 make 18, then 24.
  // Rounding happens without a pass phrase too.
  priv.append(padding, '\0');
  while (priv.size() % 8) priv += '\0';
  const char cipher = pass ? 2 : 0;
  if (pass) {
    EVP_CIPHER* des = tc::FetchCipher("DES-CBC").release();
    if (!des) Fail("no DES-CBC");
    priv = Encrypt(des, Digest(EVP_md5(), pass).substr(0, 8), priv);
    EVP_CIPHER_free(des);
  }
  // Only priv is ever encrypted; the public numbers and the comment stay readable. The bit count
  // of n appears twice, as 32 bits here and as the 16-bit prefix from Mp1: 00 00 08 00, then 08 00
  // for a 2048-bit key.
  return identification + cipher + U32(0) + U32(Bits(key.n)) + Mp1(key.n) + Mp1(key.e) + Str(comment) + priv;
}

std::string VanDykeFile(const RsaBytes& key, const char* pass, std::size_t headerLines, std::size_t tailBytes) {
  std::string section = Str("one") + Str("") + Str("three");
  for (const std::string* n : {&key.d, &key.p, &key.q, &key.dmp1, &key.dmq1, &key.iqmp}) section += Str(Mpint(*n));
  if (pass) {
    while (section.size() % 16) section += '\0';
    // The zeros that fill the last block are encrypted and counted in the section's length; an
    // unencrypted section is not rounded.
    section = Encrypt(EVP_aes_128_cbc(), Digest(EVP_sha1(), pass).substr(0, 16), section);
  }
  std::string blob = U32(0x3f6ff9eb) + U32(0xffffffff) + Str("ssh-rsa") + Str(Mpint(key.e)) + Str(Mpint(key.n)) +
                     Str(pass ? "aes128-cbc" : "none") + Str(section);
  // Added after the section's own length was written, so these bytes lie outside it.
  blob.append(tailBytes, '\0');
  std::string text = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----\nSubject: bench\n";
  for (std::size_t i = 0; i < headerLines; ++i) text += FillerHeader(i) + "\n";
  return text + Wrap(Base64(blob), 64) + "---- END VAN DYKE SSH2 PRIVATE KEY ----\n";
}

std::string GrowPutty(const std::string& ppk, std::size_t commentLength, std::size_t extraLines) {
  std::vector<std::string> lines = SplitLines(ppk);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // With commentLength 0 the original comment falls through to the plain copy below.
    if (line.rfind("Comment: ", 0) == 0 && commentLength) {
      out.push_back("Comment: " + std::string(commentLength, 'c'));
    } else if (line.rfind("Private-Lines: ", 0) == 0) {
      // 15 is the length of "Private-Lines: ".
      const std::size_t count = std::stoul(line.substr(15));
      out.push_back("Private-Lines: " + std::to_string(count + extraLines));
      // Advancing i here consumes the private lines, so the added ones land right after them and
      // before whatever follows. With a count of 14 and 2 extra, the header says 16, 14 lines are
      // copied and 2 appended. The file must really hold count lines.
      for (std::size_t k = 0; k < count; ++k) out.push_back(lines[++i]);
      for (std::size_t k = 0; k < extraLines; ++k) out.push_back(std::string(64, 'A'));
    } else {
      out.push_back(line);
    }
  }
  return JoinLines(out);
}

std::string GrowSshCom(const std::string& file, std::size_t headerLines, std::size_t extraBytes) {
  const std::vector<std::string> lines = SplitLines(file);
  // BEGIN, header lines (with ':'), body, END.
  std::vector<std::string> header;
  std::string body;
  std::size_t i = 1;
  // Base64 has no ':', so the first line without one starts the body.
  for (; i < lines.size() && lines[i].find(':') != std::string::npos; ++i) header.push_back(lines[i]);
  // Lines are joined without breaks because EVP_DecodeBlock refuses inner ones.
  for (; i < lines.size() && lines[i].rfind("----", 0) != 0; ++i) body += lines[i];
  // The zeros are added to the decoded bytes, since text appended after '=' padding would not be
  // valid base64.
  std::string blob = Unbase64(body);
  blob.append(extraBytes, '\0');
  std::string text = lines.front() + "\n";
  // Filler goes before the file's own headers, so a reader passes all of it first.
  for (std::size_t k = 0; k < headerLines; ++k) text += FillerHeader(k) + "\n";
  for (const auto& h : header) text += h + "\n";
  // The body is encoded afresh as a whole; lines.back() must be the END line.
  return text + Wrap(Base64(blob), 70) + lines.back() + "\n";
}

}  // namespace bench
