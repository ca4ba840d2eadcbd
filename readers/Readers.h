// The readers of foreign private-key files that Load falls back on when the
// PEM reader finds no key, tried in this order.
//
// Each opens and reads the named file itself (never key text from memory),
// raises nothing and reports nothing: every cause of failure is the same
// empty result, with everything it built released. A key it returns is
// complete and belongs to the caller; whether its numbers belong together is
// Load's to judge (core/KeyCheck.h). filename and password are
// zero-terminated 8-bit text; the password is empty, never null, when the
// host gave none.
#pragma once

#include <cstdint>

#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

// SSH-1 RSA key file. The key, or null.
RsaKeyPtr TryLoadMore(const char* filename, const char* password);

// The other three return 1 with exactly one of rsa and dsa set (by the kind of
// key the file holds), or 0 with both left empty. Both are empty on entry.
std::uint32_t TryLoadPutty(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadVanDyke(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadSSHCom(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);

}  // namespace Farrowin::Security::Cryptography
