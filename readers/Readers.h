// The readers of foreign private-key files that Load falls back on when the
// PEM reader finds no key, tried in this order.
//
// Each reads a key file, never key text given in place of a name: Load
// reads the file once (core/KeyFile.h) and hands every reader the same
// bytes; the forms that take a file name read it the same way first. A
// reader raises nothing and reports nothing: every cause of failure is the
// same empty result, with everything it built released. A key it returns is
// complete, within the key-size bounds (core/KeySize.h), and belongs to the
// caller; whether its numbers belong together is Load's to judge
// (core/KeyCheck.h). filename and password are zero-terminated 8-bit text;
// the password is empty, never null, when the host gave none.
#pragma once

#include <cstdint>

#include "core/KeyFile.h"
#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

// SSH-1 RSA key file. The key, or null.
RsaKeyPtr TryLoadMore(const char* filename, const char* password);
RsaKeyPtr TryLoadMore(KeyFileBytes file, const char* password);

// The other three return 1 with exactly one of rsa and dsa set (by the kind of
// key the file holds), or 0 with both left empty. Both are empty on entry.
std::uint32_t TryLoadPutty(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadPutty(KeyFileBytes file, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadVanDyke(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadVanDyke(KeyFileBytes file, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadSSHCom(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);
std::uint32_t TryLoadSSHCom(KeyFileBytes file, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa);

}  // namespace Farrowin::Security::Cryptography
