#include "core/KeyCheck.h"

#include <initializer_list>

#include "core/KeySize.h"
#include "core/Limits.h"

namespace Farrowin::Security::Cryptography {
namespace {

// Temporaries from one BN_CTX frame, released (and wiped, as the pool
// does) on every return.
class Frame {
 public:
  Frame() : m_Ctx(BN_CTX_new()) {
    if (m_Ctx) BN_CTX_start(m_Ctx.get());
  }
  ~Frame() {
    if (m_Ctx) BN_CTX_end(m_Ctx.get());
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  BN_CTX* ctx() const { return m_Ctx.get(); }
  // Null once any allocation failed.
  BIGNUM* Get() { return m_Ctx ? BN_CTX_get(m_Ctx.get()) : nullptr; }

 private:
  BnCtxPtr m_Ctx;
};

bool NonNegative(std::initializer_list<const BIGNUM*> numbers) {
  for (const BIGNUM* n : numbers)
    if (BN_is_negative(n)) return false;
  return true;
}

bool Above(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) > 0; }
bool Below(const BIGNUM* a, const BIGNUM* b) { return BN_cmp(a, b) < 0; }

// a = b mod m, with m > 0 and the division in constant time on m's value.
bool ModEquals(const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, Frame& frame) {
  BIGNUM* r = frame.Get();
  return r && BN_mod(r, b, m, frame.ctx()) && BN_cmp(r, a) == 0;
}

// What x and y may be is decided by the domain numbers: everything here is
// a comparison, so a key of any size costs nothing until the sizes pass.
bool DomainAndPrivateInRange(const DsaKey& key) {
  if (!key.p || !key.q || !key.g || !key.priv_key) return false;
  const BIGNUM *p = key.p.get(), *q = key.q.get(), *g = key.g.get(), *x = key.priv_key.get();
  if (BN_is_negative(p) || BN_num_bits(p) > kMaxDsaPrimeBits) return false;
  // The comparisons with p bound every other number by p's size. An odd p is
  // what Montgomery arithmetic needs, and every prime above 2 is odd.
  if (!BN_is_odd(p) || !Below(q, p) || BN_is_negative(q)) return false;
  if (!Above(g, BN_value_one()) || !Below(g, p)) return false;
  return !BN_is_negative(x) && !BN_is_zero(x) && Below(x, q);
}

// g^x mod p in constant time on x, as OpenSSL computes a DSA public value.
bool PublicValue(const DsaKey& key, BIGNUM* y, Frame& frame) {
  return BN_mod_exp_mont_consttime(y, key.g.get(), key.priv_key.get(), key.p.get(), frame.ctx(), nullptr) == 1;
}

}  // namespace

bool Consistent(const RsaKey& key) {
  if (!key.Complete()) return false;
  const BIGNUM *n = key.n.get(), *e = key.e.get(), *p = key.p.get(), *q = key.q.get();
  if (!WithinSizeBounds(key) || !NonNegative({n, e, key.d.get(), p, q, key.dmp1.get(), key.dmq1.get(), key.iqmp.get()}))
    return false;
  if (!Above(p, BN_value_one()) || !Above(q, BN_value_one())) return false;

  Frame frame;
  BIGNUM *product = frame.Get(), *pm1 = frame.Get(), *qm1 = frame.Get();
  if (!qm1 || !BN_mul(product, p, q, frame.ctx()) || BN_cmp(product, n) != 0) return false;

  // From here on the arithmetic is on the secret numbers: d and the primes
  // are flagged for constant-time division, as OpenSSL flags them.
  const BnPtr d = ConstTimeView(key.d.get());
  const BnPtr pCt = ConstTimeView(p);
  if (!d || !pCt || !BN_sub(pm1, p, BN_value_one()) || !BN_sub(qm1, q, BN_value_one())) return false;
  BN_set_flags(pm1, BN_FLG_CONSTTIME);
  BN_set_flags(qm1, BN_FLG_CONSTTIME);
  if (!ModEquals(key.dmp1.get(), d.get(), pm1, frame) || !ModEquals(key.dmq1.get(), d.get(), qm1, frame))
    return false;
  // With dmp1 = d mod (p - 1), e d = e dmp1 mod (p - 1): the shorter
  // product saves two long divisions.
  const BnPtr dmp1 = ConstTimeView(key.dmp1.get()), dmq1 = ConstTimeView(key.dmq1.get());
  BIGNUM* product2 = frame.Get();
  if (!dmp1 || !dmq1 || !product2) return false;
  if (!BN_mul(product2, e, dmp1.get(), frame.ctx()) || !ModEquals(BN_value_one(), product2, pm1, frame)) return false;
  if (!BN_mul(product2, e, dmq1.get(), frame.ctx()) || !ModEquals(BN_value_one(), product2, qm1, frame)) return false;
  if (!Below(key.iqmp.get(), p)) return false;
  BIGNUM* r = frame.Get();
  return r && BN_mod_mul(r, q, key.iqmp.get(), pCt.get(), frame.ctx()) && BN_is_one(r);
}

bool Consistent(const DsaKey& key) {
  if (!key.Complete() || !DomainAndPrivateInRange(key) || BN_is_negative(key.pub_key.get())) return false;
  // A y longer than p cannot equal anything below p; refused before the
  // exponentiation.
  if (!Below(key.pub_key.get(), key.p.get())) return false;
  Frame frame;
  BIGNUM* y = frame.Get();
  return y && PublicValue(key, y, frame) && BN_cmp(y, key.pub_key.get()) == 0;
}

bool DerivePublicValue(DsaKey& key) {
  if (!DomainAndPrivateInRange(key)) return false;
  BnPtr y(BN_new());
  Frame frame;
  if (!y || !PublicValue(key, y.get(), frame)) return false;
  key.pub_key = std::move(y);
  return true;
}

}  // namespace Farrowin::Security::Cryptography
