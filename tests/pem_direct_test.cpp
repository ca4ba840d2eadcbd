// The direct PEM decoder must agree with OpenSSL's reader, as the PEM step
// runs it, on everything it accepts or refuses, and must accept the plain and
// encrypted forms OpenSSL and ssh-keygen write.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "core/OpenSsl.h"
#include "pem/PemDirect.h"
#include "pem/PemReader.h"
#include "support/TestSupport.h"

namespace tc = Farrowin::Security::Cryptography;
using namespace testing_support;

namespace {

constexpr char kPass[] = "fixture-pass";

struct Decoded {
  tc::PemDirect kind = tc::PemDirect::kDeclined;
  std::vector<std::string> numbers;
};

Decoded Direct(const std::string& text, const std::string& password = kPass) {
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  Decoded d;
  d.kind = tc::DecodePemDirect(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), password.c_str(),
                               rsa, dsa);
  d.numbers = rsa ? Numbers(rsa.get()) : Numbers(dsa.get());
  return d;
}

// What OpenSSL's reader, as the PEM step runs it, makes of the same bytes:
// kRsa or kDsa with the key, kDeclined when it gives no key Load could hold
// (none at all, or numbers that do not belong together), kRefused for a key
// of another kind.
Decoded ByOpenSsl(const std::string& text, const std::string& password = kPass) {
  Decoded d;
  const tc::PemResult read = tc::ReadPemWithOpenSsl(
      tc::KeyFileBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), password.c_str());
  if (read.rsa) d.kind = tc::PemDirect::kRsa;
  if (read.dsa) d.kind = tc::PemDirect::kDsa;
  if (read.otherKind) d.kind = tc::PemDirect::kRefused;
  d.numbers = read.rsa ? Numbers(read.rsa.get()) : Numbers(read.dsa.get());
  return d;
}

// A key the decoder refuses is one OpenSSL's reader gives no key for either.
void ExpectAgreement(const std::string& text, const std::string& what, const std::string& password = kPass) {
  const Decoded direct = Direct(text, password);
  if (direct.kind == tc::PemDirect::kDeclined) return;
  const Decoded openssl = ByOpenSsl(text, password);
  EXPECT_EQ(direct.kind == tc::PemDirect::kRefused ? tc::PemDirect::kDeclined : direct.kind, openssl.kind) << what;
  EXPECT_EQ(direct.numbers, openssl.numbers) << what;
}

// Decoded directly, neither declined nor refused, and the same key as OpenSSL reads.
void ExpectDirectAsOpenSsl(const std::string& text, const std::string& password = kPass) {
  const Decoded direct = Direct(text, password);
  ASSERT_TRUE(direct.kind == tc::PemDirect::kRsa || direct.kind == tc::PemDirect::kDsa);
  const Decoded openssl = ByOpenSsl(text, password);
  EXPECT_EQ(direct.kind, openssl.kind);
  EXPECT_EQ(direct.numbers, openssl.numbers);
}

std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// A form the direct decoder declines and OpenSSL's reader takes: text
// before the BEGIN line.
std::string Loose(const std::string& text) { return "a line before the key\n" + text; }

std::string Fixture(const char* name) { return ReadFile(DataPath(std::string("pem/") + name)); }

// ---- Writing encrypted keys from chosen plaintext ---------------------

// The DER inside a fixture's armour.
std::string DerOf(const char* name) {
  const std::string text = Fixture(name);
  BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
  char *type = nullptr, *header = nullptr;
  unsigned char* data = nullptr;
  long length = 0;
  std::string der;
  if (PEM_read_bio(bio, &type, &header, &data, &length)) der.assign(reinterpret_cast<char*>(data), length);
  OPENSSL_free(type);
  OPENSSL_free(header);
  OPENSSL_free(data);
  BIO_free(bio);
  return der;
}

// PEM armour as OpenSSL writes it: headers, an empty line after them, and
// 64-character base64 lines.
std::string Armoured(const char* type, const std::string& headers, const std::string& der) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, type, headers.c_str(), reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  char* text = nullptr;
  const long length = BIO_get_mem_data(bio, &text);
  std::string out(text, length);
  BIO_free(bio);
  return out;
}

std::string CbcEncrypt(const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv,
                       const std::string& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(plain.size() + EVP_MAX_BLOCK_LENGTH, '\0');
  int done = 0, last = 0;
  EXPECT_TRUE(EVP_EncryptInit_ex(ctx, cipher, nullptr, key, iv) &&
              EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &done,
                                reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) &&
              EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + done, &last));
  EVP_CIPHER_CTX_free(ctx);
  out.resize(done + last);
  return out;
}

std::string HexOf(const unsigned char* bytes, std::size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (std::size_t i = 0; i < length; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// A traditional encrypted key: type "RSA" or "DSA", any plaintext. The
// cipher comes from our context, where the legacy ones exist too.
std::string EncryptTraditional(const char* type, const char* cipherName, const std::string& der,
                               const std::string& password = kPass) {
  std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> fetched(
      tc::FetchCipher(cipherName).release(), EVP_CIPHER_free);
  const EVP_CIPHER* cipher = fetched.get();
  unsigned char iv[16], key[EVP_MAX_KEY_LENGTH];
  RAND_bytes(iv, sizeof iv);
  EXPECT_TRUE(EVP_BytesToKey(cipher, EVP_md5(), iv, reinterpret_cast<const unsigned char*>(password.data()),
                             static_cast<int>(password.size()), 1, key, nullptr));
  const std::string headers = std::string("Proc-Type: 4,ENCRYPTED\nDEK-Info: ") + cipherName + "," +
                              HexOf(iv, EVP_CIPHER_get_iv_length(cipher)) + "\n";
  return Armoured((std::string(type) + " PRIVATE KEY").c_str(), headers, CbcEncrypt(cipher, key, iv, der));
}

std::string Tlv(unsigned char tag, const std::string& body) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = body.size();
  if (n >= 0x100) out += {'\x82', static_cast<char>(n >> 8)};
  else if (n >= 0x80) out += '\x81';
  return out + static_cast<char>(n & 0xff) + body;
}

std::string Integer(long value) {
  std::string bytes;
  do {
    bytes.insert(bytes.begin(), static_cast<char>(value & 0xff));
    value >>= 8;
  } while (value);
  if (bytes[0] & 0x80) bytes.insert(bytes.begin(), '\0');
  return Tlv(0x02, bytes);
}

const std::string kNull("\x05\x00", 2);
const std::string kPbes2Oid = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0d");
const std::string kPbkdf2Oid = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x05\x0c");
const std::string kSha1Oid = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x02\x07");
const std::string kSha256Oid = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x02\x09");
const std::string kSha512Oid = Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x02\x0b");

struct CipherOid {
  const char* name;
  std::string oid;
};
const CipherOid kCipherOids[] = {
    {"AES-128-CBC", Tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x01\x02")},
    {"AES-192-CBC", Tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x01\x16")},
    {"AES-256-CBC", Tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x01\x2a")},
    {"DES-EDE3-CBC", Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x03\x07")},
    {"AES-256-OFB", Tlv(0x06, "\x60\x86\x48\x01\x65\x03\x04\x01\x2b")},
};

// The PBES2 parameters of an EncryptedPrivateKeyInfo, each one open to
// change. The encryption follows what the DER says wherever OpenSSL would
// decrypt; a key length, IV length, PRF or count it refuses does not change
// the key used.
struct Pbes2 {
  const char* cipher = "AES-256-CBC";
  std::string salt = "saltsalt";
  long iterations = 2048;
  long keyLength = -1;           // written when not negative
  std::string prf = kSha256Oid;  // none when empty
  std::string prfParameters = kNull;
  int ivLength = -1;             // the cipher's when negative
  std::string after;             // bytes after the EncryptedPrivateKeyInfo
};

std::string EncryptPkcs8(const std::string& der, const Pbes2& p, const std::string& password = kPass) {
  const EVP_CIPHER* cipher = EVP_get_cipherbyname(p.cipher);
  const EVP_MD* digest = p.prf == kSha1Oid || p.prf.empty() ? EVP_sha1() : EVP_sha256();
  const int keyLength = EVP_CIPHER_get_key_length(cipher);
  unsigned char key[EVP_MAX_KEY_LENGTH], iv[32];
  RAND_bytes(iv, sizeof iv);
  // A count the decoder refuses never reaches a decryption: a cheap one
  // stands in for it.
  const int rounds = p.iterations >= 1 && p.iterations <= 4096 ? static_cast<int>(p.iterations) : 1;
  EXPECT_TRUE(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                reinterpret_cast<const unsigned char*>(p.salt.data()), static_cast<int>(p.salt.size()),
                                rounds, digest, keyLength, key));
  std::string kdf = Tlv(0x04, p.salt) + Integer(p.iterations);
  if (p.keyLength >= 0) kdf += Integer(p.keyLength);
  if (!p.prf.empty()) kdf += Tlv(0x30, p.prf + p.prfParameters);
  std::string oid;
  for (const CipherOid& known : kCipherOids)
    if (std::string(known.name) == p.cipher) oid = known.oid;
  const int ivLength = p.ivLength >= 0 ? p.ivLength : EVP_CIPHER_get_iv_length(cipher);
  const std::string scheme = Tlv(0x30, oid + Tlv(0x04, std::string(reinterpret_cast<char*>(iv), ivLength)));
  const std::string algorithm =
      Tlv(0x30, kPbes2Oid + Tlv(0x30, Tlv(0x30, kPbkdf2Oid + Tlv(0x30, kdf)) + scheme));
  const std::string info = Tlv(0x30, algorithm + Tlv(0x04, CbcEncrypt(cipher, key, iv, der))) + p.after;
  return Armoured("ENCRYPTED PRIVATE KEY", "", info);
}

// ---- Keys of chosen numbers ---------------------------------------------

std::string IntegerOf(const std::string& hex) {
  const tc::BnPtr bn = BnFromHex(hex);
  std::string magnitude(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(magnitude.data()));
  if (magnitude.empty() || (static_cast<unsigned char>(magnitude[0]) & 0x80)) magnitude.insert(0, 1, '\0');
  return Tlv(0x02, magnitude);
}

// The traditional RSAPrivateKey or DSAPrivateKey of numbers in the order
// Numbers() gives them (DSA p q g y x; the DER stores y before x as well).
std::string PrivateKeyDer(const std::vector<std::string>& numbers) {
  std::string body = Integer(0);
  for (const std::string& hex : numbers) body += IntegerOf(hex);
  return Tlv(0x30, body);
}

// A PKCS#8 DSA key: p, q and g in the algorithm's parameters, x alone.
std::string DsaPkcs8Der(const std::vector<std::string>& numbers) {
  const std::string oid = Tlv(0x06, "\x2a\x86\x48\xce\x38\x04\x01");
  const std::string params = Tlv(0x30, IntegerOf(numbers[0]) + IntegerOf(numbers[1]) + IntegerOf(numbers[2]));
  return Tlv(0x30, Integer(0) + Tlv(0x30, oid + params) + Tlv(0x04, IntegerOf(numbers[4])));
}

std::string Plus(const std::string& hex, long delta) {
  tc::BnPtr bn = BnFromHex(hex);
  if (delta >= 0)
    BN_add_word(bn.get(), static_cast<BN_ULONG>(delta));
  else
    BN_sub_word(bn.get(), static_cast<BN_ULONG>(-delta));
  return Hex(bn.get());
}

std::string Sum(const std::string& a, const std::string& b) {
  tc::BnPtr sum(BN_new());
  BN_add(sum.get(), BnFromHex(a).get(), BnFromHex(b).get());
  return Hex(sum.get());
}

// ---- Damage --------------------------------------------------------------

// One to three random edits: bit flips, replaced, removed and inserted
// bytes, drawn from the given alphabet.
void Damage(std::string& bytes, std::mt19937& random, const std::string& alphabet, std::size_t from = 0,
            std::size_t to = std::string::npos) {
  const int edits = 1 + static_cast<int>(random() % 3);
  for (int i = 0; i < edits; ++i) {
    const std::size_t end = std::min(to, bytes.size());
    const std::size_t at = from + random() % (end - from);
    switch (random() % 4) {
      case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 1:
        bytes[at] = alphabet[random() % alphabet.size()];
        break;
      case 2:
        bytes.erase(at, 1 + random() % 4);
        break;
      default:
        bytes.insert(at, 1, alphabet[random() % alphabet.size()]);
        break;
    }
    if (bytes.size() <= from) bytes.push_back('x');
  }
}

const std::string kBase64Damage = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=A=\n\r -";
const std::string kHeaderDamage = "0123456789ABCDEFabcdef,:- \t\r\n4ENCRYPTEDProc-TypeDEK-Info";

const char* kPlain[] = {"rsa2048.pem", "rsa1024.pem", "rsa2048-pkcs8.pem", "dsa1024.pem", "dsa1024-pkcs8.pem"};

const char* kEncrypted[] = {
    // traditional
    "rsa2048-enc.pem", "rsa1024-aes192.pem", "rsa1024-aes256.pem", "rsa1024-des3.pem", "dsa1024-enc.pem",
    "dsa1024-des3.pem",
    // traditional, under ciphers of OpenSSL's legacy provider
    "rsa1024-des.pem", "rsa1024-bf.pem", "rsa1024-cast.pem", "rsa1024-seed.pem", "rsa1024-rc2.pem", "dsa1024-des.pem",
    // PKCS#8 with PBES2
    "rsa2048-pkcs8-enc.pem", "rsa1024-pkcs8-aes128-sha1.pem", "rsa1024-pkcs8-aes192.pem", "rsa1024-pkcs8-des3.pem",
    "dsa1024-pkcs8-enc.pem", "dsa1024-pkcs8-des3-sha1.pem",
};

TEST(PemDirect, DecodesThePlainFormsAsOpenSslDoes) {
  for (const char* name : kPlain) {
    SCOPED_TRACE(name);
    const std::string text = Fixture(name);
    for (const std::string& form : {text, Crlf(text), text.substr(0, text.size() - 1), text + "trailing\n"})
      ExpectDirectAsOpenSsl(form);
  }
}

TEST(PemDirect, DecodesTheEncryptedFormsAsOpenSslDoes) {
  for (const char* name : kEncrypted) {
    SCOPED_TRACE(name);
    const std::string text = Fixture(name);
    for (const std::string& form : {text, Crlf(text), text.substr(0, text.size() - 1), text + "trailing\n"})
      ExpectDirectAsOpenSsl(form);
  }
}

TEST(PemDirect, DeclinesWhatItDoesNotKnowCompletely) {
  const std::string rsa = Fixture("rsa2048.pem");
  const std::string cases[] = {
      Fixture("ec256.pem"),
      Fixture("ed25519.pem"),
      Fixture("rsa1024-pkcs8-v1.pem"),      // PKCS#5 v1.5 scheme
      Fixture("rsa1024-pkcs8-scrypt.pem"),  // scrypt in place of PBKDF2
      Fixture("rsa1024-pkcs8-sha512.pem"),  // hmacWithSHA512
      "leading text\n" + rsa,
      "\n" + rsa,
      rsa.substr(0, 32) + "\n" + rsa.substr(32),    // a blank line after BEGIN
      rsa.substr(0, 32) + "X" + rsa.substr(32),      // a ragged line
      rsa.substr(0, rsa.size() - 30),                // no END line
  };
  for (const std::string& text : cases) EXPECT_EQ(Direct(text).kind, tc::PemDirect::kDeclined) << text.substr(0, 60);
}

// OpenSSL reads these headers loosely; only the exact lines it writes are
// taken, plus lower-case hex in the IV, which it reads the same.
TEST(PemDirect, TakesOnlyTheEncryptionHeadersOpenSslWrites) {
  const std::string text = Fixture("rsa1024-aes256.pem");
  const std::size_t dek = text.find("DEK-Info: ");
  const std::size_t comma = text.find(',', dek), blank = text.find("\n\n");
  const std::string iv = text.substr(comma + 1, blank - comma - 1);
  std::string lower = iv;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string proc = "Proc-Type: 4,ENCRYPTED\n";
  const std::string begin = "-----BEGIN RSA PRIVATE KEY-----\n", body = text.substr(blank + 2);
  struct Case {
    const char* name;
    std::string headers;  // between the BEGIN line and the empty line
    bool taken;
  };
  const Case cases[] = {
      {"as written", proc + "DEK-Info: AES-256-CBC," + iv, true},
      {"lower-case IV", proc + "DEK-Info: AES-256-CBC," + lower, true},
      {"no space after Proc-Type:", "Proc-Type:4,ENCRYPTED\nDEK-Info: AES-256-CBC," + iv, false},
      {"space after the comma", "Proc-Type: 4, ENCRYPTED\nDEK-Info: AES-256-CBC," + iv, false},
      {"trailing space", "Proc-Type: 4,ENCRYPTED \nDEK-Info: AES-256-CBC," + iv, false},
      {"lower-case Proc-Type", "proc-type: 4,ENCRYPTED\nDEK-Info: AES-256-CBC," + iv, false},
      {"two spaces in DEK-Info", proc + "DEK-Info:  AES-256-CBC," + iv, false},
      {"lower-case cipher", proc + "DEK-Info: aes-256-cbc," + iv, false},
      {"cipher alias", proc + "DEK-Info: AES256," + iv, false},
      {"unknown cipher", proc + "DEK-Info: AES-256-CFB," + iv, false},
      {"space before the IV", proc + "DEK-Info: AES-256-CBC, " + iv, false},
      {"IV too short", proc + "DEK-Info: AES-256-CBC," + iv.substr(1), false},
      {"IV too long", proc + "DEK-Info: AES-256-CBC," + iv + "00", false},
      {"text after the IV", proc + "DEK-Info: AES-256-CBC," + iv + " x", false},
      {"no IV", proc + "DEK-Info: AES-256-CBC", false},
      {"no DEK-Info", "Proc-Type: 4,ENCRYPTED", false},
      {"headers swapped", "DEK-Info: AES-256-CBC," + iv + "\nProc-Type: 4,ENCRYPTED", false},
      {"another header after", proc + "DEK-Info: AES-256-CBC," + iv + "\nComment: x", false},
      {"another header before", "Comment: x\n" + proc + "DEK-Info: AES-256-CBC," + iv, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pem = begin + c.headers + "\n\n" + body;
    if (c.taken)
      ExpectDirectAsOpenSsl(pem);
    else
      EXPECT_EQ(Direct(pem).kind, tc::PemDirect::kDeclined);
  }
  // The empty line after the headers is required, and only one.
  const std::string exact = begin + proc + "DEK-Info: AES-256-CBC," + iv + "\n";
  EXPECT_EQ(Direct(exact + body).kind, tc::PemDirect::kDeclined);
  EXPECT_EQ(Direct(exact + "\n\n" + body).kind, tc::PemDirect::kDeclined);
  EXPECT_EQ(Direct(exact + " \n" + body).kind, tc::PemDirect::kDeclined);
}

TEST(PemDirect, FollowsOpenSslOnPbes2Parameters) {
  const std::string der = DerOf("rsa2048-pkcs8.pem");
  struct Case {
    const char* name;
    Pbes2 p;
    bool taken;
  };
  auto with = [](auto change) {
    Pbes2 p;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"as OpenSSL writes", Pbes2{}, true},
      {"AES-128", with([](Pbes2& p) { p.cipher = "AES-128-CBC"; }), true},
      {"AES-192", with([](Pbes2& p) { p.cipher = "AES-192-CBC"; }), true},
      {"DES-EDE3", with([](Pbes2& p) { p.cipher = "DES-EDE3-CBC"; }), true},
      {"default PRF", with([](Pbes2& p) { p.prf.clear(); }), true},
      {"hmacWithSHA1 named", with([](Pbes2& p) { p.prf = kSha1Oid; }), true},
      {"hmacWithSHA1 without NULL", with([](Pbes2& p) {
         p.prf = kSha1Oid;
         p.prfParameters.clear();
       }), true},
      {"hmacWithSHA256 without NULL", with([](Pbes2& p) { p.prfParameters.clear(); }), true},
      {"key length given", with([](Pbes2& p) { p.keyLength = 32; }), true},
      {"one iteration", with([](Pbes2& p) { p.iterations = 1; }), true},
      {"long salt", with([](Pbes2& p) { p.salt = std::string(64, 's'); }), true},
      {"other key length", with([](Pbes2& p) { p.keyLength = 16; }), false},
      {"key length zero", with([](Pbes2& p) { p.keyLength = 0; }), false},
      {"no iterations", with([](Pbes2& p) { p.iterations = 0; }), false},
      {"too many iterations", with([](Pbes2& p) { p.iterations = (1 << 20) + 1; }), false},
      {"empty salt", with([](Pbes2& p) { p.salt.clear(); }), false},
      {"hmacWithSHA512", with([](Pbes2& p) { p.prf = kSha512Oid; }), false},
      {"PRF with other parameters", with([](Pbes2& p) { p.prfParameters = Integer(0); }), false},
      {"short IV", with([](Pbes2& p) { p.ivLength = 15; }), false},
      {"long IV", with([](Pbes2& p) { p.ivLength = 17; }), false},
      {"other cipher", with([](Pbes2& p) { p.cipher = "AES-256-OFB"; }), false},
      {"bytes after it", with([](Pbes2& p) { p.after = kNull; }), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pem = EncryptPkcs8(der, c.p);
    if (c.taken)
      ExpectDirectAsOpenSsl(pem);
    else
      EXPECT_EQ(Direct(pem).kind, tc::PemDirect::kDeclined);
  }
}

// A wrong pass phrase leaves the key to OpenSSL, which fails too. Empty ones
// and those OpenSSL's reader may cut short are declined before any work.
TEST(PemDirect, DeclinesPassPhrasesItCannotUseAsOpenSslDoes) {
  for (const char* name : kEncrypted) {
    SCOPED_TRACE(name);
    const std::string text = Fixture(name);
    for (const std::string& password : {std::string(), std::string("fixture-pas"), std::string("fixture-pass "),
                                        std::string("Fixture-pass"), std::string("x")}) {
      EXPECT_EQ(Direct(text, password).kind, tc::PemDirect::kDeclined) << '"' << password << '"';
      EXPECT_EQ(ByOpenSsl(text, password).kind, tc::PemDirect::kDeclined) << '"' << password << '"';
    }
  }
  const std::string rsa = DerOf("rsa1024.pem"), pkcs8 = DerOf("rsa2048-pkcs8.pem");
  for (std::size_t length : {1u, 1022u, 1023u, 1024u, 1100u}) {
    SCOPED_TRACE(length);
    std::string password(length, 'p');
    for (std::size_t i = 0; i < length; ++i) password[i] = static_cast<char>('a' + i % 26);
    for (const std::string& pem : {EncryptTraditional("RSA", "AES-128-CBC", rsa, password),
                                   EncryptPkcs8(pkcs8, Pbes2{}, password)}) {
      if (length < tc::kPemPassphraseLimit)
        ExpectDirectAsOpenSsl(pem, password);
      else
        EXPECT_EQ(Direct(pem, password).kind, tc::PemDirect::kDeclined);
    }
  }
}

bool HostContextHas(const char* cipherName) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, cipherName, nullptr);
  EVP_CIPHER_free(cipher);
  return cipher != nullptr;
}

// The old CBC ciphers of traditional PEM live in OpenSSL's legacy provider,
// which the host's default context does not load here: both readers take them
// from the library's own context, and the host's context stays as it was.
TEST(PemDirect, ReadsTheLegacyCiphersInTheLibraryContext) {
  const char* ciphers[] = {"DES-CBC", "BF-CBC", "CAST5-CBC", "SEED-CBC", "RC2-CBC"};
  for (const char* name : ciphers) ASSERT_FALSE(HostContextHas(name)) << name << " is in the host's context";
  const std::string rsa = DerOf("rsa1024.pem"), dsa = DerOf("dsa1024.pem");
  for (const char* name : ciphers) {
    SCOPED_TRACE(name);
    ExpectDirectAsOpenSsl(EncryptTraditional("RSA", name, rsa));
    ExpectDirectAsOpenSsl(EncryptTraditional("DSA", name, dsa));
    const std::string loose = Loose(EncryptTraditional("RSA", name, rsa));
    EXPECT_EQ(Direct(loose).kind, tc::PemDirect::kDeclined);
    EXPECT_EQ(ByOpenSsl(loose).numbers, Direct(EncryptTraditional("RSA", name, rsa)).numbers);
  }
  for (const char* name : ciphers) EXPECT_FALSE(HostContextHas(name)) << name << " came into the host's context";
}

// Numbers that do not belong together, in the forms the direct decoder reads
// and in one it leaves to OpenSSL: neither path gives a key.
TEST(PemDirect, BothPathsRefuseNumbersThatDoNotBelongTogether) {
  const std::vector<std::string> rsa = PemNumbers(DataPath("pem/rsa1024.pem"));  // n e d p q dmp1 dmq1 iqmp
  const std::vector<std::string> dsa = PemNumbers(DataPath("pem/dsa1024.pem"));  // p q g y x
  auto edited = [](std::vector<std::string> numbers, std::initializer_list<std::pair<int, std::string>> edits) {
    for (const auto& [index, hex] : edits) numbers[index] = hex;
    return numbers;
  };
  enum Form { kTraditional, kPkcs8 };
  struct Case {
    const char* name;
    Form form;
    std::vector<std::string> numbers;
    bool taken;
  };
  const Case cases[] = {
      {"RSA as stored", kTraditional, rsa, true},
      {"RSA in PKCS#8 as stored", kPkcs8, rsa, true},
      {"changed p", kTraditional, edited(rsa, {{3, Plus(rsa[3], 2)}}), false},
      {"changed q in PKCS#8", kPkcs8, edited(rsa, {{4, Plus(rsa[4], -2)}}), false},
      {"changed d", kTraditional, edited(rsa, {{2, Plus(rsa[2], 1)}}), false},
      {"changed e", kTraditional, edited(rsa, {{1, Plus(rsa[1], 2)}}), false},
      {"changed n", kTraditional, edited(rsa, {{0, Plus(rsa[0], 2)}}), false},
      {"changed dmp1", kTraditional, edited(rsa, {{5, Plus(rsa[5], 1)}}), false},
      {"changed dmq1", kTraditional, edited(rsa, {{6, Plus(rsa[6], 1)}}), false},
      {"changed iqmp", kTraditional, edited(rsa, {{7, Plus(rsa[7], 1)}}), false},
      {"iqmp not reduced mod p", kTraditional, edited(rsa, {{7, Sum(rsa[7], rsa[3])}}), false},
      {"p and q swapped", kTraditional, edited(rsa, {{3, rsa[4]}, {4, rsa[3]}}), false},
      {"private numbers zero", kTraditional, edited(rsa, {{2, "0"}, {3, "0"}, {4, "0"}, {5, "0"}, {6, "0"}, {7, "0"}}),
       false},
      {"p = 1 and q = n", kTraditional, edited(rsa, {{3, "1"}, {4, rsa[0]}}), false},
      {"DSA as stored", kTraditional, dsa, true},
      {"DSA in PKCS#8 as stored", kPkcs8, dsa, true},
      {"changed y", kTraditional, edited(dsa, {{3, Plus(dsa[3], 1)}}), false},
      {"changed x", kTraditional, edited(dsa, {{4, Plus(dsa[4], 1)}}), false},
      {"changed g", kTraditional, edited(dsa, {{2, Plus(dsa[2], 1)}}), false},
      {"g = 1, y = 1", kTraditional, edited(dsa, {{2, "1"}, {3, "1"}}), false},
      {"x = 0, y = 1", kTraditional, edited(dsa, {{3, "1"}, {4, "0"}}), false},
      {"x = q in PKCS#8", kPkcs8, edited(dsa, {{4, dsa[1]}}), false},
      {"x = 0 in PKCS#8", kPkcs8, edited(dsa, {{4, "0"}}), false},
      {"g = p in PKCS#8", kPkcs8, edited(dsa, {{2, dsa[0]}}), false},
      {"even p in PKCS#8", kPkcs8, edited(dsa, {{0, Plus(dsa[0], 1)}}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string>& numbers = c.numbers;
    const bool isRsa = numbers.size() == 8;
    std::string text;
    if (c.form == kTraditional)
      text = Armoured(isRsa ? "RSA PRIVATE KEY" : "DSA PRIVATE KEY", "", PrivateKeyDer(numbers));
    else
      text = Armoured("PRIVATE KEY", "",
                      isRsa ? Tlv(0x30, Integer(0) + Tlv(0x30, Tlv(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01") + kNull) +
                                            Tlv(0x04, PrivateKeyDer(numbers)))
                            : DsaPkcs8Der(numbers));
    const Decoded direct = Direct(text);
    if (c.taken) {
      ExpectDirectAsOpenSsl(text);
      // PKCS#8 DSA stores no y: the one computed is the key's.
      EXPECT_EQ(direct.numbers, isRsa || c.form == kTraditional ? numbers : dsa);
      continue;
    }
    EXPECT_EQ(direct.kind, tc::PemDirect::kRefused);
    ExpectAgreement(text, c.name);
    const std::string loose = Loose(text);
    EXPECT_EQ(Direct(loose).kind, tc::PemDirect::kDeclined);
    EXPECT_EQ(ByOpenSsl(loose).kind, tc::PemDirect::kDeclined);
  }
}

// Random damage to every fixture: whatever the direct decoder still accepts,
// OpenSSL must read as the same key. For the traditional encrypted ones half
// the rounds damage the header lines only.
TEST(PemDirect, AgreesWithOpenSslOnDamagedInput) {
  std::mt19937 random(20261226);
  std::vector<const char*> names(std::begin(kPlain), std::end(kPlain));
  names.insert(names.end(), std::begin(kEncrypted), std::end(kEncrypted));
  for (const char* name : names) {
    const std::string text = Fixture(name);
    const std::size_t headersEnd = text.find("\n\n");
    for (int round = 0; round < 400; ++round) {
      std::string damaged = text;
      if (headersEnd != std::string::npos && round % 2)
        Damage(damaged, random, kHeaderDamage, 32, headersEnd + 2);
      else
        Damage(damaged, random, kBase64Damage);
      ExpectAgreement(damaged, std::string(name) + " round " + std::to_string(round));
    }
  }
}

// Damage to the plaintext, encrypted again as the writers do, so that the
// checks of the DER behind the decryption are what decides.
TEST(PemDirect, AgreesWithOpenSslOnDamagedPlaintext) {
  struct Case {
    const char* fixture;
    const char* type;  // traditional armour; PKCS#8 when null
    const char* cipher;
  };
  const Case cases[] = {
      {"rsa1024.pem", "RSA", "AES-128-CBC"},          {"dsa1024.pem", "DSA", "DES-EDE3-CBC"},
      {"rsa2048-pkcs8.pem", nullptr, "AES-256-CBC"},  {"dsa1024-pkcs8.pem", nullptr, "DES-EDE3-CBC"},
  };
  std::mt19937 random(20261227);
  std::string bytes(256, '\0');
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
  for (const Case& c : cases) {
    const std::string der = DerOf(c.fixture);
    ASSERT_FALSE(der.empty());
    Pbes2 pbes2;
    pbes2.cipher = c.cipher;
    pbes2.iterations = 16;
    int taken = 0;
    for (int round = 0; round < 300; ++round) {
      std::string damaged = der;
      // Mostly near the front, where the lengths, versions and OIDs are.
      Damage(damaged, random, bytes, 0, round % 2 ? 40 : std::string::npos);
      const std::string pem = c.type ? EncryptTraditional(c.type, c.cipher, damaged) : EncryptPkcs8(damaged, pbes2);
      taken += Direct(pem).kind != tc::PemDirect::kDeclined;
      ExpectAgreement(pem, std::string(c.fixture) + " round " + std::to_string(round));
    }
    // Some damage leaves a readable key (a changed number), so the
    // comparison above is not vacuous.
    EXPECT_GT(taken, 0) << c.fixture;
  }
}

}  // namespace
