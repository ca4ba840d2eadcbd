// The SSH-1 RSA private-key file: an identification, the cipher number, the
// public numbers and a comment in the clear, then the private part encrypted
// as a whole (in the clear under cipher number 0, DES-CBC under 2).
#include <openssl/crypto.h>

#include <cstdint>

#include "core/Buffer.h"
#include "core/KeySize.h"
#include "readers/Ciphers.h"
#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {
namespace {

// Compared with its terminating zero, which the file stores.
constexpr char kIdentification[] = "SSH PRIVATE KEY FILE FORMAT 1.1\n";
constexpr std::uint32_t kIdentificationLength = sizeof kIdentification;  // 33

// The whole file in one reservation: false when it is larger than one
// reservation may be.
bool TakeWhole(KeyFileBytes file, Buffer& data) {
  // Checked here as well as by AppendSpace: the size must fit its count.
  if (file.size() > kBufferMaxReservation) return false;
  // Grown to the size alone: the growth step's slack would be wiped too.
  const auto size = static_cast<std::uint32_t>(file.size());
  return data.Reserve(size) && data.Append(file.data(), size);
}

bool IdentificationMatches(Buffer& data) {
  if (data.Len() < kIdentificationLength) return false;
  for (std::uint32_t i = 0; i < kIdentificationLength; ++i) {
    const std::optional<std::int32_t> c = data.GetChar();
    if (!c || *c != static_cast<unsigned char>(kIdentification[i])) return false;
  }
  return true;
}

}  // namespace

RsaKeyPtr TryLoadMore(KeyFileBytes file, const char* password) {
  if (password == nullptr) password = "";
  Buffer data;
  if (!TakeWhole(file, data)) return nullptr;
  if (!IdentificationMatches(data)) return nullptr;

  const std::optional<std::int32_t> cipherNumber = data.GetChar();
  // The reserved word and the key bits (never compared with n) are dropped.
  if (!cipherNumber || !data.GetInt() || !data.GetInt()) return nullptr;

  RsaKeyPtr key = RsaKey::NewZeroed();
  if (!key) return nullptr;
  // A number the file does not hold in full stays zero; here only the check
  // bytes below judge the file, and Load then judges the numbers.
  data.GetBignum(key->n.get());
  data.GetBignum(key->e.get());
  (void)data.GetString();
  if (!WithinSizeBounds(*key)) return nullptr;

  const Cipher* cipher = cipher_by_number(*cipherNumber);
  if (cipher == nullptr) return nullptr;

  // The private part is everything that is left, encrypted as one piece.
  const std::uint32_t encryptedLength = data.Len();
  if (encryptedLength % cipher->block_length != 0) return nullptr;
  Buffer decrypted;
  std::uint8_t* plain = nullptr;
  if (!decrypted.Reserve(encryptedLength) || !decrypted.AppendSpace(&plain, encryptedLength)) return nullptr;
  {
    CipherContext cc;
    const bool done = cipher_set_key_string(&cc, cipher, password, 0) &&
                      cipher_crypt(&cc, plain, reinterpret_cast<const std::uint8_t*>(data.Ptr()), encryptedLength);
    cipher_cleanup(&cc);
    OPENSSL_cleanse(&cc, sizeof cc);
    if (!done) return nullptr;
  }

  // Two random bytes stored twice: the format's only test of the pass phrase,
  // which about one wrong pass phrase in 65,536 passes.
  if (decrypted.Len() < 4) return nullptr;
  const auto c0 = decrypted.GetChar(), c1 = decrypted.GetChar();
  const auto c2 = decrypted.GetChar(), c3 = decrypted.GetChar();
  if (*c0 != *c2 || *c1 != *c3) return nullptr;

  // The file stores d, u, p, q with u = p^-1 mod q; its p is our q, so that u
  // is exactly iqmp = q^-1 mod p. What follows q is padding.
  decrypted.GetBignum(key->d.get());
  decrypted.GetBignum(key->iqmp.get());
  decrypted.GetBignum(key->q.get());
  decrypted.GetBignum(key->p.get());

  if (!WithinSizeBounds(*key) || !ComputeCrtExponents(*key)) return nullptr;
  return key;
}

}  // namespace Farrowin::Security::Cryptography
