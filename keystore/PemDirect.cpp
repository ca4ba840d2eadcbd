#include "keystore/PemDirect.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string_view>

#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

using Platform::SecureBytes;

// ---- PEM text ----------------------------------------------------------

// The base64 body lines OpenSSL writes: 64 characters each, the last one 4
// to 64, padding only at its end. Longer or ragged lines, blank lines,
// headers and anything unusual are left to OpenSSL.
constexpr std::size_t kLineLength = 64;

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

class Lines {
 public:
  Lines(const std::uint8_t* data, std::size_t length) : m_Text(reinterpret_cast<const char*>(data), length) {}
  // The next line without its LF or CRLF; false at the end or for a line
  // without a line end.
  bool Next(std::string_view& line) {
    const std::size_t lf = m_Text.find('\n', m_Pos);
    if (lf == std::string_view::npos) return false;
    std::size_t end = lf;
    if (end > m_Pos && m_Text[end - 1] == '\r') --end;
    line = m_Text.substr(m_Pos, end - m_Pos);
    m_Pos = lf + 1;
    return true;
  }
  // The last line may also end the input without a line end.
  bool NextOrLast(std::string_view& line) {
    if (Next(line)) return true;
    if (m_Pos >= m_Text.size()) return false;
    line = m_Text.substr(m_Pos);
    m_Pos = m_Text.size();
    return line.find('\r') == std::string_view::npos;
  }

 private:
  std::string_view m_Text;
  std::size_t m_Pos = 0;
};

// Decodes one canonical line; returns false for anything else. Sets *padded
// when the line ends in "=" padding (it must then be the last).
bool DecodeLine(std::string_view line, SecureBytes& out, bool* padded) {
  if (line.empty() || line.size() > kLineLength || line.size() % 4 != 0) return false;
  *padded = false;
  for (std::size_t i = 0; i < line.size(); i += 4) {
    int v[4];
    int pads = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(line[i + k]);
      if (c == '=') {
        // Only the last one or two characters of the line may be padding.
        if (i + 4 != line.size() || k < 2) return false;
        ++pads;
        v[k] = 0;
        continue;
      }
      if (pads) return false;
      v[k] = Base64Value(c);
      if (v[k] < 0) return false;
    }
    const std::uint32_t group = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    // Leftover bits under the padding must be zero in the canonical form.
    if ((pads == 1 && (group & 0xff)) || (pads == 2 && (group & 0xffff))) return false;
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (pads < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (pads < 1) out.push_back(static_cast<std::uint8_t>(group));
    *padded = pads > 0;
  }
  return true;
}

enum class Armour { kNone, kRsa, kDsa, kPkcs8 };

Armour ArmourOf(std::string_view begin) {
  if (begin == "-----BEGIN RSA PRIVATE KEY-----") return Armour::kRsa;
  if (begin == "-----BEGIN DSA PRIVATE KEY-----") return Armour::kDsa;
  if (begin == "-----BEGIN PRIVATE KEY-----") return Armour::kPkcs8;
  return Armour::kNone;
}

std::string_view EndOf(Armour armour) {
  switch (armour) {
    case Armour::kRsa:
      return "-----END RSA PRIVATE KEY-----";
    case Armour::kDsa:
      return "-----END DSA PRIVATE KEY-----";
    default:
      return "-----END PRIVATE KEY-----";
  }
}

// ---- DER ---------------------------------------------------------------

// A bounds-checked view over DER bytes; every read either succeeds and
// advances or fails and leaves the view unusable for the caller.
class Der {
 public:
  Der(const std::uint8_t* data, std::size_t length) : m_Data(data), m_Length(length) {}
  bool Empty() const { return m_Length == 0; }

  // One element of the given tag with a minimal definite length.
  bool Element(std::uint8_t tag, Der& contents) {
    if (m_Length < 2 || m_Data[0] != tag) return false;
    std::size_t len = m_Data[1];
    std::size_t header = 2;
    if (len & 0x80) {
      const std::size_t bytes = len & 0x7f;
      if (bytes == 0 || bytes > 3 || m_Length < 2 + bytes) return false;
      len = 0;
      for (std::size_t i = 0; i < bytes; ++i) len = (len << 8) | m_Data[2 + i];
      // Minimal: long form only from 128 on, no leading zero length byte.
      if (len < 0x80 || m_Data[2] == 0) return false;
      header += bytes;
    }
    if (len > m_Length - header) return false;
    contents = Der(m_Data + header, len);
    m_Data += header + len;
    m_Length -= header + len;
    return true;
  }

  // A non-negative INTEGER in minimal form.
  bool Integer(BnPtr& out) {
    Der body(nullptr, 0);
    if (!Element(0x02, body) || body.m_Length == 0) return false;
    if (body.m_Data[0] & 0x80) return false;
    if (body.m_Length > 1 && body.m_Data[0] == 0 && !(body.m_Data[1] & 0x80)) return false;
    out.reset(BN_bin2bn(body.m_Data, static_cast<int>(body.m_Length), nullptr));
    return out != nullptr;
  }

  bool Zero() {
    BnPtr version;
    return Integer(version) && BN_is_zero(version.get());
  }

  bool Equals(const std::uint8_t* bytes, std::size_t length) const {
    return m_Length == length && std::memcmp(m_Data, bytes, length) == 0;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Length;
};

constexpr std::uint8_t kSequence = 0x30, kOid = 0x06, kNull = 0x05, kOctetString = 0x04;
// 1.2.840.113549.1.1.1 and 1.2.840.10040.4.1
constexpr std::uint8_t kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr std::uint8_t kDsaAlgorithm[] = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};

// RSAPrivateKey, version 0 (two primes), and nothing after it.
RsaKeyPtr RsaPrivateKey(Der der) {
  Der seq(nullptr, 0);
  if (!der.Element(kSequence, seq) || !der.Empty() || !seq.Zero()) return nullptr;
  auto key = std::make_unique<RsaKey>();
  for (BnPtr* n : {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dmp1, &key->dmq1, &key->iqmp})
    if (!seq.Integer(*n)) return nullptr;
  if (!seq.Empty()) return nullptr;
  return key;
}

// The traditional DSAPrivateKey: version 0, p, q, g, y, x.
DsaKeyPtr DsaPrivateKey(Der der) {
  Der seq(nullptr, 0);
  if (!der.Element(kSequence, seq) || !der.Empty() || !seq.Zero()) return nullptr;
  auto key = std::make_unique<DsaKey>();
  for (BnPtr* n : {&key->p, &key->q, &key->g, &key->pub_key, &key->priv_key})
    if (!seq.Integer(*n)) return nullptr;
  if (!seq.Empty()) return nullptr;
  return key;
}

// A PKCS#8 DSA key stores only x; y = g^x mod p is computed exactly as
// OpenSSL does on import, so that a key OpenSSL refuses is refused here too.
DsaKeyPtr DsaFromPkcs8(Der params, Der privateKey) {
  auto key = std::make_unique<DsaKey>();
  Der pqg(nullptr, 0);
  if (!params.Element(kSequence, pqg) || !params.Empty()) return nullptr;
  for (BnPtr* n : {&key->p, &key->q, &key->g})
    if (!pqg.Integer(*n)) return nullptr;
  if (!pqg.Empty()) return nullptr;
  if (!privateKey.Integer(key->priv_key) || !privateKey.Empty()) return nullptr;
  key->pub_key.reset(BN_new());
  BnCtxPtr ctx(BN_CTX_new());
  if (!key->pub_key || !ctx) return nullptr;
  BN_set_flags(key->priv_key.get(), BN_FLG_CONSTTIME);
  if (!BN_mod_exp(key->pub_key.get(), key->g.get(), key->priv_key.get(), key->p.get(), ctx.get())) return nullptr;
  return key;
}

PemDirect Pkcs8(Der der, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Der info(nullptr, 0), algorithm(nullptr, 0), oid(nullptr, 0), octets(nullptr, 0);
  if (!der.Element(kSequence, info) || !der.Empty() || !info.Zero()) return PemDirect::kDeclined;
  if (!info.Element(kSequence, algorithm) || !algorithm.Element(kOid, oid)) return PemDirect::kDeclined;
  // Attributes or a public key after the private key: left to OpenSSL.
  if (!info.Element(kOctetString, octets) || !info.Empty()) return PemDirect::kDeclined;
  if (oid.Equals(kRsaEncryption, sizeof kRsaEncryption)) {
    Der null(nullptr, 0);
    if (!algorithm.Element(kNull, null) || !null.Empty() || !algorithm.Empty()) return PemDirect::kDeclined;
    rsa = RsaPrivateKey(octets);
    return rsa ? PemDirect::kRsa : PemDirect::kDeclined;
  }
  if (oid.Equals(kDsaAlgorithm, sizeof kDsaAlgorithm)) {
    dsa = DsaFromPkcs8(algorithm, octets);
    return dsa ? PemDirect::kDsa : PemDirect::kDeclined;
  }
  return PemDirect::kDeclined;
}

}  // namespace

PemDirect DecodePemDirect(const std::uint8_t* data, std::size_t length, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Lines lines(data, length);
  std::string_view line;
  if (!lines.Next(line)) return PemDirect::kDeclined;
  const Armour armour = ArmourOf(line);
  if (armour == Armour::kNone) return PemDirect::kDeclined;

  SecureBytes der;
  der.reserve(length);
  bool padded = false;
  for (;;) {
    if (!lines.NextOrLast(line)) return PemDirect::kDeclined;
    if (line == EndOf(armour)) break;
    // A short line or padding ends the body: only the END line may follow.
    if (padded) return PemDirect::kDeclined;
    if (!DecodeLine(line, der, &padded)) return PemDirect::kDeclined;
    if (line.size() < kLineLength) padded = true;
  }
  if (der.empty()) return PemDirect::kDeclined;

  RsaKeyPtr rsaKey;
  DsaKeyPtr dsaKey;
  PemDirect result = PemDirect::kDeclined;
  const Der body(der.data(), der.size());
  switch (armour) {
    case Armour::kRsa:
      rsaKey = RsaPrivateKey(body);
      result = rsaKey ? PemDirect::kRsa : PemDirect::kDeclined;
      break;
    case Armour::kDsa:
      dsaKey = DsaPrivateKey(body);
      result = dsaKey ? PemDirect::kDsa : PemDirect::kDeclined;
      break;
    default:
      result = Pkcs8(body, rsaKey, dsaKey);
      break;
  }
  if (result == PemDirect::kRsa) rsa = std::move(rsaKey);
  if (result == PemDirect::kDsa) dsa = std::move(dsaKey);
  return result;
}

}  // namespace Farrowin::Security::Cryptography
