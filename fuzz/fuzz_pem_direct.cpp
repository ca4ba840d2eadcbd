// Differential target: whatever the direct PEM decoder accepts, OpenSSL's
// own reader must read as the same key, or Load would give another key than
// OpenSSL for the same file. Both get the pass phrase of the committed
// encrypted fixtures, so that mutations of those still decrypt.
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "keystore/OpenSsl.h"
#include "keystore/PemDirect.h"

namespace tc = Farrowin::Security::Cryptography;

namespace {

constexpr char kPassphrase[] = "fixture-pass";

bool Same(const tc::BnPtr& a, const tc::BnPtr& b) { return a && b && BN_cmp(a.get(), b.get()) == 0; }

void Mismatch(const char* what) {
  std::fprintf(stderr, "direct PEM decoder disagrees with OpenSSL: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tc::RsaKeyPtr rsa;
  tc::DsaKeyPtr dsa;
  const tc::PemDirect direct = tc::DecodePemDirect(data, size, kPassphrase, rsa, dsa);
  if (direct == tc::PemDirect::kDeclined) return 0;

  BIO* bio = BIO_new_mem_buf(data, static_cast<int>(size));
  EVP_PKEY* pkey = PEM_read_bio_PrivateKey_ex(bio, nullptr, nullptr, const_cast<char*>(kPassphrase),
                                              tc::LibraryContext(), nullptr);
  BIO_free(bio);
  if (pkey == nullptr) Mismatch("OpenSSL reads no key");
  tc::PkeyPtr owned(pkey);
  if (direct == tc::PemDirect::kRsa) {
    tc::RsaKeyPtr theirs = EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA ? tc::RsaFromPkey(pkey) : nullptr;
    if (!theirs) Mismatch("OpenSSL reads another kind of key");
    if (!Same(rsa->n, theirs->n) || !Same(rsa->e, theirs->e) || !Same(rsa->d, theirs->d) ||
        !Same(rsa->p, theirs->p) || !Same(rsa->q, theirs->q) || !Same(rsa->dmp1, theirs->dmp1) ||
        !Same(rsa->dmq1, theirs->dmq1) || !Same(rsa->iqmp, theirs->iqmp))
      Mismatch("RSA numbers differ");
  } else {
    tc::DsaKeyPtr theirs = EVP_PKEY_get_base_id(pkey) == EVP_PKEY_DSA ? tc::DsaFromPkey(pkey) : nullptr;
    if (!theirs) Mismatch("OpenSSL reads another kind of key");
    if (!Same(dsa->p, theirs->p) || !Same(dsa->q, theirs->q) || !Same(dsa->g, theirs->g) ||
        !Same(dsa->pub_key, theirs->pub_key) || !Same(dsa->priv_key, theirs->priv_key))
      Mismatch("DSA numbers differ");
  }
  return 0;
}
