// The PEM step of Load: the named file or, when no file of that name opens,
// the name text itself. The plain and common encrypted forms are decoded
// directly (PemDirect.h); every other input reaches OpenSSL's PEM reader
// unchanged, in the library's own context.
#pragma once

#include <openssl/types.h>

#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

struct PemResult {
  RsaKeyPtr rsa;
  DsaKeyPtr dsa;
  // OpenSSL read a key of a kind other than RSA or DSA, or an RSA key of
  // more than two primes: nothing a held key, a blob or a foreign format can
  // carry whole.
  bool otherKind = false;
  // Neither the file nor a memory source over the name text could be had.
  bool noSource = false;
};

// At most one of rsa and dsa is set, complete, with numbers that belong
// together (core/KeyCheck.h); a key whose numbers do not is no key. The pass
// phrase is always handed on, so OpenSSL never prompts for one.
PemResult ReadPem(const char* name, const char* password);

// OpenSSL's PEM reader over source as ReadPem runs it, its key checked the
// same way. The direct decoder must agree with it: tests compare the two.
PemResult ReadPemWithOpenSsl(BIO* source, const char* password);

}  // namespace Farrowin::Security::Cryptography
