// Tessaril: a key store for SSH key pairs.
//
// An object holds at most one RSA key and one DSA key. Through it a program
// generates key pairs, loads private keys (PEM, SSH-1 RSA key files, PuTTY
// key files, VanDyke SSH2 private keys, SSH2 encrypted private keys), saves
// PEM, and exchanges keys as private-key blobs, public-key blobs, OpenSSH
// public-key lines, SSH2 public-key blocks and XML key values.
//
// Every failure throws Farrowin::Platform::Exception with a fixed message.
//
// Threads: one object is used by one thread at a time; separate objects may
// be used from separate threads at once.
//
// An object can be moved (into a std::vector, say) but not copied: a copy
// would be a second holder of the same private key. A moved-from object
// holds no key and stays usable, as after Dispose.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tessaril/Exception.h>
#include <tessaril/Export.h>
#include <tessaril/IDisposable.h>
#include <tessaril/Text.h>

namespace Farrowin::Security::Cryptography {

enum class SSHKeyTypes : std::int32_t { RSAKey = 0, DSAKey = 1 };

using Platform::Exception;
using Platform::Text;

struct RsaKey;
struct DsaKey;

class TESSARIL_API Tessaril : public Platform::IDisposable {
 public:
  Tessaril();
  ~Tessaril() override;
  Tessaril(const Tessaril&) = delete;
  Tessaril& operator=(const Tessaril&) = delete;
  Tessaril(Tessaril&& other) noexcept;
  // Releases the keys held here first, as Dispose does.
  Tessaril& operator=(Tessaril&& other) noexcept;

  // Releases both keys; the object stays usable and holds none.
  void Dispose() override;

  // Loads a private key from the file Filename or, when no such file opens,
  // from the text of Filename itself (PEM only), installs it and returns its kind.
  SSHKeyTypes Load(const Text& Filename, const Text& Password = {});

  // Writes the held key of kind Type as a traditional PEM file, encrypted
  // with DES-EDE3-CBC when Password is not empty. The file is replaced whole
  // (or left as it was on failure) and readable by its owner only.
  void Save(SSHKeyTypes Type, const Text& Filename, const Text& Password = {});
  // As above for the RSA key when one is held, else the DSA key.
  void Save(const Text& Filename, const Text& Password = {});

  // Makes a new key pair of kind Type (RSA with public exponent 35).
  void Generate(SSHKeyTypes Type, std::int32_t BitCount = 1024);

  // The private-key blob of the held key, and installing one.
  [[nodiscard]] std::vector<std::uint8_t> PrivateKey(SSHKeyTypes Type) const;
  void PrivateKey(SSHKeyTypes Type, const std::vector<std::uint8_t>& newVal);
  // The public-key blob.
  [[nodiscard]] std::vector<std::uint8_t> PublicKey(SSHKeyTypes Type) const;
  // "ssh-rsa AAAA..." with no comment and no line end.
  [[nodiscard]] std::string PublicKeyOpenSSH(SSHKeyTypes Type) const;
  // The RFC 4716 block, every line ended by a line feed.
  [[nodiscard]] std::string PublicKeySSH(SSHKeyTypes Type) const;

  // RSAKeyValue / DSAKeyValue texts.
  [[nodiscard]] std::string ToXmlString(SSHKeyTypes KeyType, bool IncludePrivate) const;
  void FromXmlString(const Text& XmlKey);

  [[nodiscard]] static std::string Version();

 private:
  std::string _PublicKey(SSHKeyTypes Type) const;
  static int WriteLen(std::uint32_t b, std::uint8_t* buff);

  std::unique_ptr<RsaKey> m_RSA;
  std::unique_ptr<DsaKey> m_DSA;

  friend struct TessarilTestPeer;
};

}  // namespace Farrowin::Security::Cryptography
