// Tessaril: a key store for SSH key pairs.
//
// An object holds at most one RSA key and one DSA key. Through it a program
// generates key pairs, loads private keys (PEM, SSH-1 RSA key files, PuTTY
// key files, VanDyke SSH2 private keys, SSH2 encrypted private keys), saves
// PEM, and exchanges keys as private-key blobs, public-key blobs, OpenSSH
// public-key lines, SSH2 public-key blocks and XML key values.
//
// Every failure throws Farrowin::Platform::Exception with a fixed message.
// Calls into the library, construction included, must come from one thread
// at a time across all objects: OpenSSL's algorithm tables and random
// generator are shared by the whole process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tessaril/Exception.h>
#include <tessaril/IDisposable.h>
#include <tessaril/Text.h>

namespace Farrowin::Security::Cryptography {

enum class SSHKeyTypes : std::int32_t { RSAKey = 0, DSAKey = 1 };

using Platform::Exception;
using Platform::Text;

struct RsaKey;
struct DsaKey;

class Tessaril : public Platform::IDisposable {
 public:
  Tessaril();
  ~Tessaril() override;
  Tessaril(const Tessaril&) = delete;
  Tessaril& operator=(const Tessaril&) = delete;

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
  std::vector<std::uint8_t> PrivateKey(SSHKeyTypes Type);
  void PrivateKey(SSHKeyTypes Type, const std::vector<std::uint8_t>& newVal);
  // The public-key blob.
  std::vector<std::uint8_t> PublicKey(SSHKeyTypes Type);
  // "ssh-rsa AAAA..." with no comment and no line end.
  std::string PublicKeyOpenSSH(SSHKeyTypes Type);
  // The RFC 4716 block, every line ended by a line feed.
  std::string PublicKeySSH(SSHKeyTypes Type);

  // RSAKeyValue / DSAKeyValue texts.
  std::string ToXmlString(SSHKeyTypes KeyType, bool IncludePrivate);
  void FromXmlString(const Text& XmlKey);

  static std::string Version();

 private:
  std::string _PublicKey(SSHKeyTypes Type);
  static int WriteLen(std::uint32_t b, std::uint8_t* buff);

  std::unique_ptr<RsaKey> m_RSA;
  std::unique_ptr<DsaKey> m_DSA;

  friend struct TessarilTestPeer;
};

}  // namespace Farrowin::Security::Cryptography
