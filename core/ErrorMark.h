// OpenSSL's error queue is per thread and shared with the host: whatever our
// calls leave on it while a mark lives is dropped when the mark goes, so that
// the host never sees entries it did not cause.
#pragma once

#include <openssl/err.h>

namespace Farrowin::Security::Cryptography {

class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

}  // namespace Farrowin::Security::Cryptography
