// Reader of SSH2 encrypted private-key files, the format of the ssh.com
// tools that puttygen also writes: armour lines around the base64 of a blob
// that names the key type and a cipher and carries the key numbers, in the
// clear or under three-key triple DES in CBC mode.
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Base64.h"
#include "core/Buffer.h"
#include "core/ByteOrder.h"
#include "core/KeyFile.h"
#include "core/KeySize.h"
#include "core/OpenSsl.h"
#include "platform/Runtime.h"
#include "platform/Secure.h"
#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {
namespace {

constexpr char kBeginLine[] = "---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----";
constexpr char kEndLine[] = "---- END SSH2 ENCRYPTED PRIVATE KEY ----";
// Only the start of the key type matters: the rest names the signature and
// encryption schemes, which do not change how the numbers are stored.
constexpr char kRsaType[] = "if-modn{sign{rsa";
constexpr char kDsaType[] = "dl-modp{sign{dsa";
constexpr std::size_t kTypePrefix = 16;
constexpr char kTripleDes[] = "3des-cbc";
// First word of the blobs that the format's own tools and puttygen write;
// the blob's total size follows it, then the key type.
constexpr std::uint32_t kMagic = 0x3f6ff9eb;
constexpr std::uint32_t kMinKeyData = 8;
constexpr std::uint32_t kMinPayload = 4;
constexpr std::uint32_t kDesBlock = 8;

// The lines between the BEGIN line and the END line, header lines and
// continued lines left out, joined into body. False when no END line comes
// first, an empty line stands in the body or body cannot grow.
bool ReadBody(Buffer& file, Buffer& body) {
  // The body is never longer than the file: it grows once.
  body.Reserve(file.Len());
  bool continued = false;
  for (;;) {
    const char* line = file.GetNextLine();
    if (line == nullptr) return false;
    // A continuation covers exactly one further line, whatever it holds.
    if (continued) {
      continued = false;
      continue;
    }
    const std::size_t length = std::strlen(line);
    if (length == 0) return false;
    if (std::strcmp(line, kEndLine) == 0) return true;
    if (line[length - 1] == '\\') {
      continued = true;
      continue;
    }
    if (std::strchr(line, ':') != nullptr) continue;
    if (!body.Append(line, static_cast<std::uint32_t>(length))) return false;
  }
}

// Decodes the body text into a zero-filled area one byte longer than the
// text: reads past the decoded bytes see zeros up to the area's end.
bool Decode(Buffer& body, Buffer& blob) {
  const char terminator = '\0';
  if (!body.Append(&terminator, 1)) return false;
  std::uint8_t* area;
  const std::uint32_t size = body.Len();
  if (!blob.AppendSpace(&area, size)) return false;
  std::memset(area, 0, size);
  return uudecode(body.Ptr(), area, size) >= 1;
}

// Real files begin with the magic word and the blob's size, then the key
// type. Blobs without both marks are read with four leading words.
bool HasTwoWordHeader(const Buffer& blob) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(blob.Ptr());
  const std::uint32_t left = blob.Len();
  if (left < 12 || LoadBe32(p) != kMagic) return false;
  const std::uint32_t typeLength = LoadBe32(p + 8);
  if (typeLength < kTypePrefix || typeLength > kBufferMaxString || typeLength > left - 12) return false;
  return std::memcmp(p + 12, kRsaType, kTypePrefix) == 0 || std::memcmp(p + 12, kDsaType, kTypePrefix) == 0;
}

// Key material: MD5 of the pass phrase, then MD5 of the pass phrase and that
// first digest; the cipher takes the first 24 bytes as its three DES keys.
bool DeriveKey(const char* password, Platform::SecureArray<32>& material) {
  const std::size_t length = password ? std::strlen(password) : 0;
  MdCtxPtr md(EVP_MD_CTX_new());
  unsigned int n = 0;
  return md && EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) && EVP_DigestUpdate(md.get(), password, length) &&
         EVP_DigestFinal_ex(md.get(), material.data, &n) && EVP_DigestInit_ex(md.get(), EVP_md5(), nullptr) &&
         EVP_DigestUpdate(md.get(), password, length) && EVP_DigestUpdate(md.get(), material.data, 16) &&
         EVP_DigestFinal_ex(md.get(), material.data + 16, &n);
}

// Decrypts the length bytes of key data at data in place; areaLeft bytes of
// the decode area start at data (areaLeft >= length).
//
// A final partial block is decrypted as a whole block made of the tail, the
// area bytes that follow it and zeros where the area ends, and only the
// tail's bytes of the result are kept. So the tail comes out as it would
// over an area that went on with zeros, and nothing outside the area is
// read or written.
bool DecryptKeyData(const char* password, std::uint8_t* data, std::uint32_t length, std::uint32_t areaLeft) {
  Platform::SecureArray<32> material;
  if (!DeriveKey(password, material)) return false;
  // The key data is a single message: the chaining value starts at zero.
  const std::uint8_t iv[kDesBlock] = {};
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  // EVP takes the three keys as they are: neither parity nor weak keys are
  // refused.
  if (!ctx || !EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, material.data, iv) ||
      !EVP_CIPHER_CTX_set_padding(ctx.get(), 0))
    return false;

  const std::uint32_t whole = length - length % kDesBlock;
  int written = 0;
  if (!EVP_DecryptUpdate(ctx.get(), data, &written, data, static_cast<int>(whole)) ||
      written != static_cast<int>(whole))
    return false;
  const std::uint32_t tail = length - whole;
  if (tail == 0) return true;

  Platform::SecureArray<kDesBlock> block;
  std::memcpy(block.data, data + whole, std::min(kDesBlock, areaLeft - whole));
  Platform::SecureArray<kDesBlock> plain;
  if (!EVP_DecryptUpdate(ctx.get(), plain.data, &written, block.data, kDesBlock) ||
      written != static_cast<int>(kDesBlock))
    return false;
  std::memcpy(data + whole, plain.data, tail);
  return true;
}

// Whether u * x = 1 (mod m).
bool InverseOf(const BIGNUM& u, const BIGNUM& x, const BIGNUM& m) {
  BnCtxPtr ctx(BN_CTX_new());
  BnPtr product(BN_new());
  if (!ctx || !product || BN_is_zero(&m)) return false;
  return BN_mod_mul(product.get(), &u, &x, &m, ctx.get()) && BN_is_one(product.get());
}

std::uint32_t ReadRsa(Buffer& blob, RsaKeyPtr& rsa) {
  RsaKeyPtr key = RsaKey::NewZeroed();
  if (!key) return 0;
  for (BIGNUM* number : {key->e.get(), key->d.get(), key->n.get(), key->iqmp.get(), key->p.get(), key->q.get()}) {
    if (blob.GetBignumSSH(number) == 0) return 0;
  }
  if (!WithinSizeBounds(*key)) return 0;
  // Real files store u = p^-1 mod q, while iqmp must be q^-1 mod p: for
  // them the file's p is the key's q and its q the key's p. A file that
  // already stores q^-1 mod p is taken as it stands.
  if (!InverseOf(*key->iqmp, *key->q, *key->p) && InverseOf(*key->iqmp, *key->p, *key->q)) std::swap(key->p, key->q);
  if (!ComputeCrtExponents(*key)) return 0;
  rsa = std::move(key);
  return 1;
}

std::uint32_t ReadDsa(Buffer& blob, DsaKeyPtr& dsa) {
  {
    // Writers put 0 here. A number in its place is a layout this reader
    // does not know.
    BnPtr leading(BN_new());
    if (!leading || blob.GetBignumSSH(leading.get()) != 0) return 0;
  }
  DsaKeyPtr key = DsaKey::NewZeroed();
  if (!key) return 0;
  for (BIGNUM* number : {key->p.get(), key->g.get(), key->q.get(), key->pub_key.get(), key->priv_key.get()}) {
    if (blob.GetBignumSSH(number) == 0) return 0;
  }
  if (!WithinSizeBounds(*key)) return 0;
  dsa = std::move(key);
  return 1;
}

}  // namespace

std::uint32_t TryLoadSSHCom(KeyFileBytes bytes, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Buffer file;
  if (!ToBuffer(bytes, file)) return 0;

  const char* begin = file.GetNextLine();
  if (begin == nullptr || std::strncmp(begin, kBeginLine, sizeof kBeginLine - 1) != 0) return 0;

  Buffer body;
  if (!ReadBody(file, body)) return 0;
  Buffer blob;
  if (!Decode(body, blob)) return 0;

  const int leadingWords = HasTwoWordHeader(blob) ? 2 : 4;
  for (int i = 0; i < leadingWords; ++i) (void)blob.GetInt();

  const CString keyType = blob.GetString();
  if (!keyType) return 0;
  const bool isRsa = std::strncmp(keyType.get(), kRsaType, kTypePrefix) == 0;
  const bool isDsa = std::strncmp(keyType.get(), kDsaType, kTypePrefix) == 0;
  if (!isRsa && !isDsa) return 0;

  std::uint32_t cipherLength = 0;
  const CString cipher = blob.GetString(&cipherLength);
  if (!cipher) return 0;
  const bool encrypted =
      cipherLength == sizeof kTripleDes - 1 && std::memcmp(cipher.get(), kTripleDes, cipherLength) == 0;

  // The key data starts at the read position; the payload length is the
  // next word read, and the numbers are read on from there.
  const auto keyDataLength = blob.GetInt();
  if (!keyDataLength || *keyDataLength < kMinKeyData || *keyDataLength > blob.Len()) return 0;
  if (encrypted && !DecryptKeyData(password, reinterpret_cast<std::uint8_t*>(blob.Ptr()), *keyDataLength,
                                   blob.Len()))
    return 0;

  const auto payloadLength = blob.GetInt();
  if (!payloadLength || *payloadLength < kMinPayload || *payloadLength > *keyDataLength) return 0;

  return isRsa ? ReadRsa(blob, rsa) : ReadDsa(blob, dsa);
}

}  // namespace Farrowin::Security::Cryptography
