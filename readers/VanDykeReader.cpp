// VanDyke SSH2 private-key files: a BEGIN line, header and base64 body lines,
// an END line. The body decodes to a blob holding the key type, the public
// numbers, a cipher name and a private section that is either in the clear or
// AES-128-CBC encrypted under the SHA-1 digest of the pass phrase.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "core/Base64.h"
#include "core/Buffer.h"
#include "core/KeyFile.h"
#include "core/KeySize.h"
#include "core/OpenSsl.h"
#include "platform/Runtime.h"
#include "platform/Secure.h"
#include "readers/Readers.h"
#include "readers/cryptoAES.h"

namespace Farrowin::Security::Cryptography {

namespace {

constexpr char kBeginLine[] = "---- BEGIN VAN DYKE SSH2 PRIVATE KEY ----";
constexpr char kEndLine[] = "---- END VAN DYKE SSH2 PRIVATE KEY ----";
// Only the BEGIN line's own characters are compared: writers may follow them
// with anything on the same line.
constexpr std::size_t kBeginLength = sizeof kBeginLine - 1;
constexpr char kEncrypted[] = "aes128-cbc";
constexpr std::uint32_t kAesBlock = 16;
constexpr std::int32_t kAes128KeyLength = 16;
// The private section opens with strings nobody has needed to interpret.
constexpr int kRsaSkippedStrings = 3;
constexpr int kDsaSkippedStrings = 4;

// A string from the private section with its length (CString wipes it
// when it goes).
class WipedString {
 public:
  explicit WipedString(Buffer& from) : m_Text(from.GetString(&m_Length)) {}
  WipedString(const WipedString&) = delete;
  WipedString& operator=(const WipedString&) = delete;

  explicit operator bool() const { return m_Text != nullptr; }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(m_Text.get()); }
  std::uint32_t size() const { return m_Length; }

 private:
  std::uint32_t m_Length = 0;
  CString m_Text;
};

// The whole string, its length included: a name with a NUL inside is not
// the name.
bool IsText(const CString& string, std::uint32_t length, const char* text) {
  return string && length == std::strlen(text) && std::memcmp(string.get(), text, length) == 0;
}

// Every line after the BEGIN line that holds no ':', each ended by CR LF,
// up to and including the first empty one.
bool CollectBody(Buffer& file, Buffer& collected) {
  // Near enough to what comes, so that the collected text grows once or twice
  // rather than at every growth step; the slack covers CR LF put in for LF.
  collected.Reserve(std::min<std::uint32_t>(file.Len() + file.Len() / 32, kMaxKeyFileSize));
  while (char* line = file.GetNextLine()) {
    if (std::strchr(line, ':') != nullptr) continue;
    const auto length = static_cast<std::uint32_t>(std::strlen(line));
    if (!collected.Append(line, length) || !collected.Append("\r\n", 2)) return false;
    if (length == 0) break;
  }
  return true;
}

// Decodes the collected lines one by one up to the END line.
bool DecodeBody(Buffer& collected, Buffer& blob) {
  blob.Reserve(collected.Len() / 4 * 3 + 3);
  Platform::SecureArray<kBase64AreaSize> area;
  while (char* line = collected.GetNextLine()) {
    if (std::strcmp(line, kEndLine) == 0) return true;
    const int n = uudecode(line, area.data, area.size());
    if (n < 0) return false;
    if (n > 0 && !blob.Append(area.data, static_cast<std::uint32_t>(n))) return false;
  }
  return false;
}

// AES-128-CBC with a zero IV under the first 16 bytes of SHA-1(password).
bool Decrypt(const WipedString& section, const char* password, Platform::SecureBytes& plain) {
  if (section.size() == 0 || section.size() % kAesBlock != 0) return false;

  MdPtr sha1(EVP_MD_fetch(LibraryContext(), "SHA1", nullptr));
  Platform::SecureArray<EVP_MAX_MD_SIZE> digest;
  if (password == nullptr) password = "";
  if (!sha1 || EVP_Digest(password, std::strlen(password), digest.data, nullptr, sha1.get(), nullptr) != 1)
    return false;

  auto aes = std::make_unique<cryptoAES>();
  // The constructor's 32 would select AES-256.
  aes->keyLength = kAes128KeyLength;
  aes->SessionKey(digest.data);
  const std::uint8_t iv[kAesBlock] = {};
  aes->SessionIV(iv);
  plain.resize(section.size());
  aes->Decrypt(plain.data(), section.data(), static_cast<std::int32_t>(section.size()));
  return true;
}

// Skipped strings are not checked: a skip that finds nothing leaves the read
// position where GetString left it, and the numbers after it decide.
void SkipStrings(Buffer& data, int count) {
  for (int i = 0; i < count; ++i) WipedString skipped(data);
}

}  // namespace

std::uint32_t TryLoadVanDyke(KeyFileBytes bytes, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Buffer file;
  if (!ToBuffer(bytes, file)) return 0;

  const char* begin = file.GetNextLine();
  if (begin == nullptr || std::strncmp(begin, kBeginLine, kBeginLength) != 0) return 0;

  Buffer collected;
  if (!CollectBody(file, collected)) return 0;
  Buffer blob;
  if (!DecodeBody(collected, blob)) return 0;

  // Two words nobody has needed to interpret.
  if (!blob.GetInt() || !blob.GetInt()) return 0;
  std::uint32_t typeLength = 0;
  const CString type = blob.GetString(&typeLength);
  const bool isRsa = IsText(type, typeLength, "ssh-rsa");
  if (!isRsa && !IsText(type, typeLength, "ssh-dss")) return 0;

  RsaKeyPtr rsaKey;
  DsaKeyPtr dsaKey;
  if (isRsa) {
    rsaKey = RsaKey::NewZeroed();
    if (!rsaKey || !GetBignums2(blob, {rsaKey->e.get(), rsaKey->n.get()})) return 0;
  } else {
    dsaKey = DsaKey::NewZeroed();
    if (!dsaKey || !GetBignums2(blob, {dsaKey->p.get(), dsaKey->q.get(), dsaKey->g.get(), dsaKey->pub_key.get()}))
      return 0;
  }

  bool encrypted = false;
  {
    std::uint32_t cipherLength = 0;
    const CString cipher = blob.GetString(&cipherLength);
    if (!cipher) return 0;
    // Any other name, the empty one included, means the section is in the clear.
    encrypted = IsText(cipher, cipherLength, kEncrypted);
  }
  const WipedString section(blob);
  if (!section) return 0;

  Buffer data;
  if (encrypted) {
    Platform::SecureBytes plain;
    if (!Decrypt(section, password, plain)) return 0;
    if (!data.Append(plain.data(), static_cast<std::uint32_t>(plain.size()))) return 0;
  } else if (!data.Append(section.data(), section.size())) {
    return 0;
  }

  if (isRsa) {
    SkipStrings(data, kRsaSkippedStrings);
    // All six as stored: a file whose CRT values disagree is Load's to refuse.
    if (!GetBignums2(data, {rsaKey->d.get(), rsaKey->p.get(), rsaKey->q.get(), rsaKey->dmp1.get(),
                            rsaKey->dmq1.get(), rsaKey->iqmp.get()}) ||
        !WithinSizeBounds(*rsaKey))
      return 0;
    rsa = std::move(rsaKey);
  } else {
    SkipStrings(data, kDsaSkippedStrings);
    if (!GetBignums2(data, {dsaKey->priv_key.get()}) || !WithinSizeBounds(*dsaKey)) return 0;
    dsa = std::move(dsaKey);
  }
  return 1;
}

}  // namespace Farrowin::Security::Cryptography
