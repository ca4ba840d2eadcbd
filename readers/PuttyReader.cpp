// PuTTY key files, versions 1 and 2: a few labelled header lines, the public
// and the private part as counted runs of base64 lines, and a MAC line. The
// private part may be encrypted with AES-256-CBC under a key made from the
// pass phrase with SHA-1. The MAC is not checked (a comment edited by hand
// must keep loading), so a wrong pass phrase or a changed number shows only
// when the numbers do not parse here or, later, do not belong together for
// Load's check.
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// The 8,192-byte area takes the decoding of one base64 line; it
// holds private bytes, so it wipes itself.
using Area = Platform::SecureArray<kBase64AreaSize>;

constexpr char kLabelV2[] = "PuTTY-User-Key-File-2: ";
constexpr char kLabelV1[] = "PuTTY-User-Key-File-1: ";
constexpr char kEncryption[] = "Encryption: ";
constexpr char kComment[] = "Comment: ";
constexpr char kPublicLines[] = "Public-Lines: ";
constexpr char kPrivateLines[] = "Private-Lines: ";
constexpr char kPrivateMac[] = "Private-MAC: ";

// The only cipher the format names; any other value means a plain private part.
constexpr char kAes256Cbc[] = "aes256-cbc";

template <std::size_t N>
bool HasLabel(const char* line, const char (&label)[N]) {
  return line != nullptr && std::strncmp(line, label, N - 1) == 0;
}

template <std::size_t N>
const char* ValueOf(const char* line, const char (&)[N]) {
  return line + (N - 1);
}

// The line count as atoi reads it (leading white space and a sign accepted,
// reading stops at the first non-digit, no digits give 0), but kept within
// int: atoi leaves an overflowing count undefined.
int LineCount(const char* text) {
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Decodes count base64 lines, one at a time, onto part. A line that decodes
// to nothing (a blank one) still counts.
bool ReadBase64Lines(Buffer& file, int count, Buffer& part, Area& area) {
  // The lines decode to at most three quarters of what is left of the file,
  // and each to at most one area: the part grows once, whatever its size.
  if (count > 0)
    part.Reserve(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(file.Len() / 4 * 3 + 3, std::uint64_t{static_cast<unsigned>(count)} * area.size())));
  for (int i = 0; i < count; ++i) {
    const char* line = file.GetNextLine();
    if (line == nullptr) return false;
    std::memset(area.data, 0, area.size());
    const int decoded = uudecode(line, area.data, area.size());
    if (decoded < 0) return false;
    if (decoded > 0 && !part.Append(area.data, static_cast<std::uint32_t>(decoded))) return false;
  }
  return true;
}

// SHA-1 of the 4-byte big-endian counter and the pass phrase.
bool KeyMaterialDigest(std::uint8_t counter, const char* password, std::uint8_t* out) {
  const std::uint8_t prefix[4] = {0, 0, 0, counter};
  MdCtxPtr ctx(EVP_MD_CTX_new());
  unsigned int length = 0;
  return ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), prefix, sizeof prefix) == 1 &&
         EVP_DigestUpdate(ctx.get(), password, std::strlen(password)) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out, &length) == 1 && length == 20;
}

// Decrypts the private part where it lies: cryptoAES allows the output to be
// the input, and the buffer wipes its storage when it goes.
bool DecryptPrivatePart(Buffer& privatePart, const char* password) {
  Platform::SecureArray<40> keyMaterial;
  if (!KeyMaterialDigest(0, password, keyMaterial.data) || !KeyMaterialDigest(1, password, keyMaterial.data + 20))
    return false;
  const std::uint32_t length = privatePart.Len();
  if (length == 0 || length % 16 != 0) return false;
  const std::uint8_t zeroIv[16] = {};
  cryptoAES aes;  // keyLength stays 32: AES-256 from the first 32 bytes
  aes.SessionKey(keyMaterial.data);
  aes.SessionIV(zeroIv);
  auto* data = reinterpret_cast<std::uint8_t*>(privatePart.Ptr());
  aes.Decrypt(data, data, static_cast<std::int32_t>(length));
  return true;
}

RsaKeyPtr ReadRsa(Buffer& publicPart, Buffer& privatePart) {
  RsaKeyPtr key = RsaKey::NewZeroed();
  if (!key) return nullptr;
  // The key type inside the public part is not compared: the kind comes
  // from the first line.
  publicPart.GetString().reset();
  if (publicPart.GetBignum2(key->e.get()) == 0 || publicPart.GetBignum2(key->n.get()) == 0 ||
      privatePart.GetBignum2(key->d.get()) == 0 || privatePart.GetBignum2(key->p.get()) == 0 ||
      privatePart.GetBignum2(key->q.get()) == 0 || privatePart.GetBignum2(key->iqmp.get()) == 0)
    return nullptr;
  // The file stores iqmp but not the two CRT exponents.
  if (!WithinSizeBounds(*key) || !ComputeCrtExponents(*key)) return nullptr;
  return key;
}

DsaKeyPtr ReadDsa(Buffer& publicPart, Buffer& privatePart) {
  DsaKeyPtr key = DsaKey::NewZeroed();
  if (!key) return nullptr;
  publicPart.GetString().reset();
  if (publicPart.GetBignum2(key->p.get()) == 0 || publicPart.GetBignum2(key->q.get()) == 0 ||
      publicPart.GetBignum2(key->g.get()) == 0 || publicPart.GetBignum2(key->pub_key.get()) == 0 ||
      privatePart.GetBignum2(key->priv_key.get()) == 0 || !WithinSizeBounds(*key))
    return nullptr;
  return key;
}

}  // namespace

std::uint32_t TryLoadPutty(KeyFileBytes bytes, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Area area;
  Buffer file;
  if (!ToBuffer(bytes, file)) return 0;

  const char* line = file.GetNextLine();
  if (!HasLabel(line, kLabelV2) && !HasLabel(line, kLabelV1)) return 0;
  // Both labels are 23 characters: the key type follows at the same place,
  // and only its first 7 characters are looked at.
  const char* keyType = ValueOf(line, kLabelV2);
  bool isRsa;
  if (std::strncmp(keyType, "ssh-rsa", 7) == 0)
    isRsa = true;
  else if (std::strncmp(keyType, "ssh-dss", 7) == 0)
    isRsa = false;
  else
    return 0;

  line = file.GetNextLine();
  if (!HasLabel(line, kEncryption)) return 0;
  const bool encrypted = std::strcmp(ValueOf(line, kEncryption), kAes256Cbc) == 0;

  line = file.GetNextLine();
  if (!HasLabel(line, kComment)) return 0;

  Buffer publicPart;
  line = file.GetNextLine();
  if (!HasLabel(line, kPublicLines)) return 0;
  if (!ReadBase64Lines(file, LineCount(ValueOf(line, kPublicLines)), publicPart, area)) return 0;

  Buffer privatePart;
  line = file.GetNextLine();
  if (!HasLabel(line, kPrivateLines)) return 0;
  if (!ReadBase64Lines(file, LineCount(ValueOf(line, kPrivateLines)), privatePart, area)) return 0;

  // Must be there, but it is not verified.
  line = file.GetNextLine();
  if (!HasLabel(line, kPrivateMac)) return 0;

  if (encrypted && !DecryptPrivatePart(privatePart, password)) return 0;

  if (isRsa) {
    rsa = ReadRsa(publicPart, privatePart);
    return rsa ? 1 : 0;
  }
  dsa = ReadDsa(publicPart, privatePart);
  return dsa ? 1 : 0;
}

}  // namespace Farrowin::Security::Cryptography
