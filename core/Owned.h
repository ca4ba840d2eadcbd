// Owners for the objects OpenSSL hands out: each is a unique_ptr that
// releases with the library's own free function, so that a failure path is a
// plain return. One line per type.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>

#include <memory>

namespace Farrowin::Security::Cryptography {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, FreeWith<Free>>;

// Parameter arrays that we build hold private numbers: their data is wiped
// before the array goes.
void FreeParamsCleansed(OSSL_PARAM* params);

using BnPtr = Owned<BIGNUM, BN_clear_free>;  // every number may be private
using BnCtxPtr = Owned<BN_CTX, BN_CTX_free>;
using BioPtr = Owned<BIO, BIO_free>;
using PkeyPtr = Owned<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxPtr = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdPtr = Owned<EVP_MD, EVP_MD_free>;
using MdCtxPtr = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherPtr = Owned<EVP_CIPHER, EVP_CIPHER_free>;
using CipherCtxPtr = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using KdfPtr = Owned<EVP_KDF, EVP_KDF_free>;
using KdfCtxPtr = Owned<EVP_KDF_CTX, EVP_KDF_CTX_free>;
using ParamBldPtr = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamsPtr = Owned<OSSL_PARAM, FreeParamsCleansed>;

}  // namespace Farrowin::Security::Cryptography
