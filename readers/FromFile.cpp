// The forms of the readers that take a file name: the file is read as Load
// reads it (core/KeyFile.h), then parsed as the bytes Load hands on.
#include "core/KeyFile.h"
#include "readers/Readers.h"

namespace Farrowin::Security::Cryptography {
namespace {

template <std::uint32_t (*Reader)(KeyFileBytes, const char*, RsaKeyPtr&, DsaKeyPtr&)>
std::uint32_t FromFile(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  Platform::SecureBytes bytes;
  if (ReadKeyFile(filename, bytes) != KeyFileRead::kRead) return 0;
  return Reader(bytes, password, rsa, dsa);
}

}  // namespace

RsaKeyPtr TryLoadMore(const char* filename, const char* password) {
  Platform::SecureBytes bytes;
  if (ReadKeyFile(filename, bytes) != KeyFileRead::kRead) return nullptr;
  return TryLoadMore(KeyFileBytes(bytes), password);
}

std::uint32_t TryLoadPutty(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  return FromFile<TryLoadPutty>(filename, password, rsa, dsa);
}

std::uint32_t TryLoadVanDyke(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  return FromFile<TryLoadVanDyke>(filename, password, rsa, dsa);
}

std::uint32_t TryLoadSSHCom(const char* filename, const char* password, RsaKeyPtr& rsa, DsaKeyPtr& dsa) {
  return FromFile<TryLoadSSHCom>(filename, password, rsa, dsa);
}

}  // namespace Farrowin::Security::Cryptography
