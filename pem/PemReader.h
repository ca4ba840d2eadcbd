// The PEM step of Load, over the bytes of the named file or, when no file of
// that name opens, over the name text itself. The plain and common encrypted
// forms are decoded directly (PemDirect.h); every other input within the
// library's bounds (PemBounds.h) reaches OpenSSL's PEM reader unchanged, in
// the library's own context.
#pragma once

#include "core/KeyFile.h"
#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

struct PemResult {
  RsaKeyPtr rsa;
  DsaKeyPtr dsa;
  // OpenSSL read a key of a kind other than RSA or DSA, or an RSA key of
  // more than two primes: nothing a held key, a blob or a foreign format can
  // carry whole.
  bool otherKind = false;
  // No memory source over the bytes could be had.
  bool noSource = false;
};

// At most one of rsa and dsa is set, complete, within the key-size bounds
// and with numbers that belong together (core/KeyCheck.h); a key whose
// numbers do not is no key. The pass phrase is always handed on, so OpenSSL
// never prompts for one. Bytes beyond the bounds give no key.
PemResult ReadPem(KeyFileBytes bytes, const char* password);

// The second half of ReadPem: OpenSSL's PEM reader over the bytes, with the
// same bounds before it and the same checks of its key after it. The direct
// decoder must agree with it: tests compare the two.
PemResult ReadPemWithOpenSsl(KeyFileBytes bytes, const char* password);

}  // namespace Farrowin::Security::Cryptography
