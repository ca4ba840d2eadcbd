#include "core/OpenSsl.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <openssl/dsa.h>
#include <openssl/params.h>

#include <atomic>

#include "core/ErrorMark.h"

namespace Farrowin::Security::Cryptography {
namespace {

// Set once the legacy provider is in LibraryContext().
std::atomic<bool> g_legacyLoaded{false};

// The numbers of a key from one export: each EVP_PKEY_get_bn_param call
// exports the whole key again.
class Exported {
 public:
  explicit Exported(const EVP_PKEY* pkey) {
    if (EVP_PKEY_todata(pkey, EVP_PKEY_KEYPAIR, &m_Params) != 1) m_Params = nullptr;
  }
  ~Exported() { FreeParamsCleansed(m_Params); }
  Exported(const Exported&) = delete;
  Exported& operator=(const Exported&) = delete;
  bool Has(const char* name) const { return m_Params && OSSL_PARAM_locate_const(m_Params, name) != nullptr; }
  BnPtr Number(const char* name) const {
    const OSSL_PARAM* param = m_Params ? OSSL_PARAM_locate_const(m_Params, name) : nullptr;
    BIGNUM* bn = nullptr;
    if (param == nullptr || !OSSL_PARAM_get_BN(param, &bn)) return nullptr;
    return BnPtr(bn);
  }

 private:
  OSSL_PARAM* m_Params = nullptr;
};

struct Field {
  const char* name;
  const BnPtr* value;
};

PkeyPtr FromData(const char* type, std::initializer_list<Field> fields) {
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  for (const Field& f : fields) {
    if (!*f.value || !OSSL_PARAM_BLD_push_BN(bld.get(), f.name, f.value->get())) return nullptr;
  }
  ParamsPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(LibraryContext(), type, nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &pkey, EVP_PKEY_KEYPAIR, params.get()) <= 0) return nullptr;
  return PkeyPtr(pkey);
}

}  // namespace

void FreeParamsCleansed(OSSL_PARAM* params) {
  for (OSSL_PARAM* p = params; p && p->key; ++p) OPENSSL_cleanse(p->data, p->data_size);
  OSSL_PARAM_free(params);
}

OSSL_LIB_CTX* LibraryContext() {
  // Deliberately never freed: keys and cipher contexts of the host may still
  // refer to it while static destructors run. A function-local static is
  // made once even when several threads ask at the same time.
  static OSSL_LIB_CTX* const context = [] {
    OSSL_LIB_CTX* made = OSSL_LIB_CTX_new();
    // Loaded by name: once one provider is loaded explicitly, OpenSSL no
    // longer falls back to the default one by itself.
    if (made) OSSL_PROVIDER_load(made, "default");
    return made;
  }();
  return context;
}

bool LoadLegacyProvider() {
  static const bool loaded = [] {
    OSSL_LIB_CTX* context = LibraryContext();
    const bool done = context && OSSL_PROVIDER_load(context, "legacy") != nullptr;
    g_legacyLoaded.store(done, std::memory_order_release);
    return done;
  }();
  return loaded;
}

bool LegacyProviderLoaded() { return g_legacyLoaded.load(std::memory_order_acquire); }

CipherPtr FetchCipher(const char* name) {
  const ErrorMark mark;
  // Asked before the fetch: another thread may load the provider between a
  // fetch that failed for want of it and the question.
  const bool hadLegacy = LegacyProviderLoaded();
  CipherPtr cipher(EVP_CIPHER_fetch(LibraryContext(), name, nullptr));
  if (!cipher && !hadLegacy && LoadLegacyProvider()) cipher.reset(EVP_CIPHER_fetch(LibraryContext(), name, nullptr));
  return cipher;
}

RsaKeyPtr RsaFromPkey(const EVP_PKEY* pkey) {
  auto key = std::make_unique<RsaKey>();
  const Exported numbers(pkey);
  // A third prime has no place in our record: taking the first two would
  // make a key whose n is not their product.
  if (numbers.Has(OSSL_PKEY_PARAM_RSA_FACTOR3)) return nullptr;
  key->n = numbers.Number(OSSL_PKEY_PARAM_RSA_N);
  key->e = numbers.Number(OSSL_PKEY_PARAM_RSA_E);
  key->d = numbers.Number(OSSL_PKEY_PARAM_RSA_D);
  key->p = numbers.Number(OSSL_PKEY_PARAM_RSA_FACTOR1);
  key->q = numbers.Number(OSSL_PKEY_PARAM_RSA_FACTOR2);
  key->dmp1 = numbers.Number(OSSL_PKEY_PARAM_RSA_EXPONENT1);
  key->dmq1 = numbers.Number(OSSL_PKEY_PARAM_RSA_EXPONENT2);
  key->iqmp = numbers.Number(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  if (!key->Complete()) return nullptr;
  return key;
}

DsaKeyPtr DsaFromPkey(const EVP_PKEY* pkey) {
  auto key = std::make_unique<DsaKey>();
  const Exported numbers(pkey);
  key->p = numbers.Number(OSSL_PKEY_PARAM_FFC_P);
  key->q = numbers.Number(OSSL_PKEY_PARAM_FFC_Q);
  key->g = numbers.Number(OSSL_PKEY_PARAM_FFC_G);
  key->pub_key = numbers.Number(OSSL_PKEY_PARAM_PUB_KEY);
  key->priv_key = numbers.Number(OSSL_PKEY_PARAM_PRIV_KEY);
  if (!key->Complete()) return nullptr;
  return key;
}

PkeyPtr PkeyFromRsa(const RsaKey& key) {
  if (!key.Complete()) return nullptr;
  return FromData("RSA", {{OSSL_PKEY_PARAM_RSA_N, &key.n},
                          {OSSL_PKEY_PARAM_RSA_E, &key.e},
                          {OSSL_PKEY_PARAM_RSA_D, &key.d},
                          {OSSL_PKEY_PARAM_RSA_FACTOR1, &key.p},
                          {OSSL_PKEY_PARAM_RSA_FACTOR2, &key.q},
                          {OSSL_PKEY_PARAM_RSA_EXPONENT1, &key.dmp1},
                          {OSSL_PKEY_PARAM_RSA_EXPONENT2, &key.dmq1},
                          {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &key.iqmp}});
}

PkeyPtr PkeyFromDsa(const DsaKey& key) {
  if (!key.Complete()) return nullptr;
  return FromData("DSA", {{OSSL_PKEY_PARAM_FFC_P, &key.p},
                          {OSSL_PKEY_PARAM_FFC_Q, &key.q},
                          {OSSL_PKEY_PARAM_FFC_G, &key.g},
                          {OSSL_PKEY_PARAM_PUB_KEY, &key.pub_key},
                          {OSSL_PKEY_PARAM_PRIV_KEY, &key.priv_key}});
}

RsaKeyPtr GenerateRsaKey(int bits, unsigned long exponent) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(LibraryContext(), "RSA", nullptr));
  BnPtr e(BN_new());
  if (!ctx || !e || !BN_set_word(e.get(), exponent)) return nullptr;
  if (bits <= 0 || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) <= 0)
    return nullptr;
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_keygen(ctx.get(), &pkey) <= 0) return nullptr;
  return RsaFromPkey(PkeyPtr(pkey).get());
}

DsaKeyPtr GenerateDsaKey(int bits) {
  PkeyCtxPtr paramCtx(EVP_PKEY_CTX_new_from_name(LibraryContext(), "DSA", nullptr));
  if (!paramCtx || bits <= 0 || EVP_PKEY_paramgen_init(paramCtx.get()) <= 0 ||
      EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), bits) <= 0 ||
      // The subprime size the classic DSA_generate_parameters chose: 160 bits
      // below 2048, which is also the only size ssh-dss keys may have.
      EVP_PKEY_CTX_set_dsa_paramgen_q_bits(paramCtx.get(), bits < 2048 ? 160 : 256) <= 0)
    return nullptr;
  EVP_PKEY* params = nullptr;
  if (EVP_PKEY_paramgen(paramCtx.get(), &params) <= 0) return nullptr;
  PkeyPtr paramKey(params);
  PkeyCtxPtr keyCtx(EVP_PKEY_CTX_new_from_pkey(LibraryContext(), paramKey.get(), nullptr));
  EVP_PKEY* pkey = nullptr;
  if (!keyCtx || EVP_PKEY_keygen_init(keyCtx.get()) <= 0 || EVP_PKEY_keygen(keyCtx.get(), &pkey) <= 0)
    return nullptr;
  return DsaFromPkey(PkeyPtr(pkey).get());
}

}  // namespace Farrowin::Security::Cryptography
