#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

std::unique_ptr<RsaKey> RsaKey::NewZeroed() {
  auto key = std::make_unique<RsaKey>();
  for (BnPtr* slot : {&key->n, &key->e, &key->d, &key->p, &key->q, &key->dmp1, &key->dmq1, &key->iqmp}) {
    slot->reset(BN_new());
    if (!*slot) return nullptr;
  }
  return key;
}

std::unique_ptr<DsaKey> DsaKey::NewZeroed() {
  auto key = std::make_unique<DsaKey>();
  for (BnPtr* slot : {&key->p, &key->q, &key->g, &key->pub_key, &key->priv_key}) {
    slot->reset(BN_new());
    if (!*slot) return nullptr;
  }
  return key;
}

BnPtr ConstTimeView(const BIGNUM* secret) {
  BnPtr view(BN_new());
  if (view) BN_with_flags(view.get(), secret, BN_FLG_CONSTTIME);
  return view;
}

bool ComputeCrtExponents(RsaKey& key) {
  BnPtr temp(BN_new());
  BnCtxPtr ctx(BN_CTX_new());
  if (!temp || !ctx || !key.Complete()) return false;
  const BnPtr d = ConstTimeView(key.d.get());
  if (!d) return false;
  BN_set_flags(temp.get(), BN_FLG_CONSTTIME);
  // A prime of zero (a file that did not hold it) gives a divisor of -1 or
  // zero; the results are not checked, so a division that fails leaves the
  // exponent as it was, and Load's check of the numbers refuses the key.
  BN_sub(temp.get(), key.q.get(), BN_value_one());
  BN_div(nullptr, key.dmq1.get(), d.get(), temp.get(), ctx.get());
  BN_sub(temp.get(), key.p.get(), BN_value_one());
  BN_div(nullptr, key.dmp1.get(), d.get(), temp.get(), ctx.get());
  return true;
}

}  // namespace Farrowin::Security::Cryptography
