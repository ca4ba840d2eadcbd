// The private-key blob, the public-key blob and the public-key texts.
//
// Both blobs are our own layout: a u32 length and the key name, then each
// number as a u32 length and its minimal unsigned magnitude. The texts carry
// the SSH public-key blob of RFC 4253 (mpints, RSA e before n) in base64.
#include <openssl/bn.h>

#include <cstring>
#include <initializer_list>

#include "core/Buffer.h"
#include "core/ByteOrder.h"
#include "core/Keys.h"
#include "core/Messages.h"
#include "keystore/KeyKind.h"
#include "platform/Runtime.h"
#include "tessaril/Tessaril.h"

namespace Farrowin::Security::Cryptography {
namespace {

constexpr char kRsaName[] = "ssh-rsa";
constexpr char kDsaName[] = "ssh-dss";
constexpr std::uint32_t kNameLength = 7;
constexpr std::size_t kBase64LineLength = 70;

// Bytes of the minimal magnitude; an absent number counts as zero.
std::uint32_t Length(const BIGNUM* number) {
  return number ? static_cast<std::uint32_t>(BN_num_bytes(number)) : 0;
}

using LengthWriter = int (*)(std::uint32_t, std::uint8_t*);

// The blob of the name and numbers, or empty when a number has length 0.
// The result is allocated once at its final size, so no partial copy of a
// private number is left behind in a freed block.
std::vector<std::uint8_t> MakeBlob(const char* name, std::initializer_list<const BIGNUM*> numbers,
                                   LengthWriter writeLen) {
  std::size_t size = 4 + kNameLength;
  for (const BIGNUM* number : numbers) {
    const std::uint32_t length = Length(number);
    if (length == 0) return {};
    size += 4 + length;
  }
  std::vector<std::uint8_t> blob(size);
  std::uint8_t* at = blob.data();
  at += writeLen(kNameLength, at);
  std::memcpy(at, name, kNameLength);
  at += kNameLength;
  for (const BIGNUM* number : numbers) {
    at += writeLen(Length(number), at);
    at += BN_bn2bin(number, at);
  }
  return blob;
}

// An absent number goes out as zero, an mpint of length 0.
bool PutNumber(Buffer& buffer, const BIGNUM* number) {
  return number ? buffer.PutBignum2(number) : buffer.PutInt(0);
}

}  // namespace

int Tessaril::WriteLen(std::uint32_t b, std::uint8_t* buff) {
  StoreBe32(buff, b);
  return 4;
}

std::vector<std::uint8_t> Tessaril::PrivateKey(SSHKeyTypes Type) const {
  if (!ValidKind(Type)) throw Exception(Messages::kInvalidKeyType);
  if (Type == SSHKeyTypes::RSAKey) {
    if (!m_RSA) throw Exception(Messages::kRsaNotLoaded);
    const RsaKey& k = *m_RSA;
    auto blob = MakeBlob(kRsaName,
                         {k.n.get(), k.e.get(), k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(), k.dmq1.get(),
                          k.iqmp.get()},
                         WriteLen);
    if (blob.empty()) throw Exception(Messages::kRsaPrivateNotValid);
    return blob;
  }
  if (!m_DSA) throw Exception(Messages::kDsaNotLoaded);
  const DsaKey& k = *m_DSA;
  auto blob = MakeBlob(kDsaName, {k.p.get(), k.q.get(), k.g.get(), k.pub_key.get(), k.priv_key.get()}, WriteLen);
  if (blob.empty()) throw Exception(Messages::kDsaPrivateNotValid);
  return blob;
}

std::vector<std::uint8_t> Tessaril::PublicKey(SSHKeyTypes Type) const {
  if (!ValidKind(Type)) throw Exception(Messages::kInvalidKeyType);
  if (Type == SSHKeyTypes::RSAKey) {
    if (!m_RSA) throw Exception(Messages::kRsaNotLoaded);
    auto blob = MakeBlob(kRsaName, {m_RSA->n.get(), m_RSA->e.get()}, WriteLen);
    if (blob.empty()) throw Exception(Messages::kRsaPublicNotValid);
    return blob;
  }
  if (!m_DSA) throw Exception(Messages::kDsaNotLoaded);
  const DsaKey& k = *m_DSA;
  auto blob = MakeBlob(kDsaName, {k.p.get(), k.q.get(), k.g.get(), k.pub_key.get()}, WriteLen);
  if (blob.empty()) throw Exception(Messages::kDsaPublicNotValid);
  return blob;
}

void Tessaril::PrivateKey(SSHKeyTypes Type, const std::vector<std::uint8_t>& newVal) {
  // One append takes at most this much; a larger blob is no blob of ours.
  if (newVal.empty() || newVal.size() > kBufferMaxReservation || !ValidKind(Type))
    throw Exception(Messages::kInvalidKeyType);
  const bool rsa = Type == SSHKeyTypes::RSAKey;

  Buffer blob;  // wipes its copy of the private numbers when it goes
  // Only a failed allocation refuses a blob of this size; nothing has changed yet.
  if (!blob.Append(newVal.data(), static_cast<std::uint32_t>(newVal.size()))) throw Exception(Messages::kInvalidKeyType);
  CString name = blob.GetString();

  // The old key goes before the name is looked at: a blob of the wrong kind
  // leaves no key of this kind.
  if (rsa)
    m_RSA.reset();
  else
    m_DSA.reset();
  if (!name || std::strcmp(name.get(), rsa ? kRsaName : kDsaName) != 0) throw Exception(Messages::kInvalidKeyType);

  // The new key is held from the start, so that a blob that stops early
  // leaves the numbers read so far and zero for the rest.
  bool complete;
  if (rsa) {
    m_RSA = RsaKey::NewZeroed();
    if (!m_RSA) throw Exception(Messages::kKeyDataTooShort);
    RsaKey& k = *m_RSA;
    complete = GetBignums2(blob, {k.n.get(), k.e.get(), k.d.get(), k.p.get(), k.q.get(), k.dmp1.get(),
                                  k.dmq1.get(), k.iqmp.get()});
  } else {
    m_DSA = DsaKey::NewZeroed();
    if (!m_DSA) throw Exception(Messages::kKeyDataTooShort);
    DsaKey& k = *m_DSA;
    complete = GetBignums2(blob, {k.p.get(), k.q.get(), k.g.get(), k.pub_key.get(), k.priv_key.get()});
  }
  if (!complete) throw Exception(Messages::kKeyDataTooShort);
  // Bytes after the last number are ignored.
}

std::string Tessaril::_PublicKey(SSHKeyTypes Type) const {
  if (!ValidKind(Type)) throw Exception(Messages::kInvalidKeyType);
  Buffer blob;
  bool written;
  if (Type == SSHKeyTypes::RSAKey) {
    if (!m_RSA) throw Exception(Messages::kRsaNotLoaded);
    written = blob.PutCString(kRsaName) && PutNumber(blob, m_RSA->e.get()) && PutNumber(blob, m_RSA->n.get());
    // Only a failed allocation stops the writers at these sizes.
    if (!written) throw Exception(Messages::kRsaPublicNotValid);
  } else {
    if (!m_DSA) throw Exception(Messages::kDsaNotLoaded);
    const DsaKey& k = *m_DSA;
    written = blob.PutCString(kDsaName) && PutNumber(blob, k.p.get()) && PutNumber(blob, k.q.get()) &&
              PutNumber(blob, k.g.get()) && PutNumber(blob, k.pub_key.get());
    if (!written) throw Exception(Messages::kDsaPublicNotValid);
  }
  return Platform::ToBase64String(reinterpret_cast<const std::uint8_t*>(blob.Ptr()), blob.Len());
}

std::string Tessaril::PublicKeyOpenSSH(SSHKeyTypes Type) const {
  std::string base64 = _PublicKey(Type);
  return (Type == SSHKeyTypes::RSAKey ? "ssh-rsa " : "ssh-dss ") + base64;
}

std::string Tessaril::PublicKeySSH(SSHKeyTypes Type) const {
  const std::string base64 = _PublicKey(Type);
  std::string block = "---- BEGIN SSH2 PUBLIC KEY ----\n";
  for (std::size_t pos = 0; pos < base64.size(); pos += kBase64LineLength) {
    block.append(base64, pos, kBase64LineLength);
    block += '\n';
  }
  block += "---- END SSH2 PUBLIC KEY ----\n";
  return block;
}

}  // namespace Farrowin::Security::Cryptography
