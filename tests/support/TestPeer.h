// The one way tests and fuzz targets look inside a key store.
#pragma once

#include "core/Keys.h"
#include "tessaril/Tessaril.h"

namespace Farrowin::Security::Cryptography {

struct TessarilTestPeer {
  static RsaKeyPtr& Rsa(Tessaril& ks) { return ks.m_RSA; }
  static DsaKeyPtr& Dsa(Tessaril& ks) { return ks.m_DSA; }
};

}  // namespace Farrowin::Security::Cryptography
