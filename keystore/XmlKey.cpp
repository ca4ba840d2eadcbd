// XML key values: RSAKeyValue and DSAKeyValue texts, written and read.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Base64.h"
#include "core/Buffer.h"
#include "core/Keys.h"
#include "core/Messages.h"
#include "keystore/KeyKind.h"
#include "keystore/XmlNode.h"
#include "platform/Runtime.h"
#include "platform/Secure.h"
#include "tessaril/Tessaril.h"

namespace Farrowin::Security::Cryptography {
namespace {

template <typename Key>
struct Element {
  const char* name;
  BnPtr Key::*field;
  bool secret;
};

// The order in which the elements are written. Other tools' RSAKeyValue
// readers expect these names; the order of reading does not matter.
constexpr Element<RsaKey> kRsaElements[] = {
    {"Modulus", &RsaKey::n, false},   {"Exponent", &RsaKey::e, false}, {"P", &RsaKey::p, true},
    {"Q", &RsaKey::q, true},          {"DP", &RsaKey::dmp1, true},     {"DQ", &RsaKey::dmq1, true},
    {"InverseQ", &RsaKey::iqmp, true}, {"D", &RsaKey::d, true},
};

// X holds the public value and Y the private one, the reverse of the common
// DSAKeyValue convention: texts already written rely on it.
constexpr Element<DsaKey> kDsaElements[] = {
    {"P", &DsaKey::p, false},       {"Q", &DsaKey::q, false},         {"G", &DsaKey::g, false},
    {"X", &DsaKey::pub_key, false}, {"Y", &DsaKey::priv_key, true},
};

template <typename Key, std::size_t N>
bool WriteKey(Buffer& b, std::string_view root, const Key& key, const Element<Key> (&elements)[N],
              bool includePrivate) {
  if (!AppendXmlText(b, "<") || !AppendXmlText(b, root) || !AppendXmlText(b, ">")) return false;
  for (const Element<Key>& element : elements) {
    if (element.secret && !includePrivate) continue;
    if (!EncodeXmlOutput(b, element.name, (key.*element.field).get())) return false;
  }
  return AppendXmlText(b, "</") && AppendXmlText(b, root) && AppendXmlText(b, ">");
}

// Children that cannot be cut end the reading; children of other names are
// skipped; a later child of a name replaces the earlier one when it decodes.
template <typename Key, std::size_t N>
void ReadChildren(Buffer& content, Key& key, const Element<Key> (&elements)[N]) {
  while (XmlNodePtr child = GetXmlNode(content)) {
    for (const Element<Key>& element : elements) {
      if (Platform::_stricmp(child->tag->Ptr(), element.name) == 0) {
        DecodeXmlInput(child->content->Ptr(), key.*element.field);
        break;
      }
    }
  }
}

// Copies the bytes 0x21 to 0x7F of text, up to its NUL, and a NUL after them
// into out: blanks, line breaks, other control bytes and non-ASCII bytes
// vanish wherever they stand. The filtered text goes in in pieces of one
// reservation each, so that where a long text is refused does not depend on
// where its white space was. False when out cannot hold it.
bool Filter(const char* text, Buffer& out) {
  const std::size_t length = std::strlen(text);
  Platform::SecureBytes piece;
  piece.reserve(std::min<std::size_t>(length + 1, kBufferMaxReservation));
  auto flush = [&] {
    const bool taken = out.Append(piece.data(), static_cast<std::uint32_t>(piece.size()));
    piece.clear();
    return taken;
  };
  for (std::size_t i = 0; i <= length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (i < length && (c < 0x21 || c > 0x7f)) continue;
    piece.push_back(c);
    if (piece.size() == kBufferMaxReservation && !flush()) return false;
  }
  return piece.empty() || flush();
}

}  // namespace

std::string Tessaril::ToXmlString(SSHKeyTypes KeyType, bool IncludePrivate) const {
  if (!ValidKind(KeyType)) throw Exception(Messages::kInvalidKeyType);
  const bool rsa = KeyType == SSHKeyTypes::RSAKey;
  if (rsa ? !m_RSA : !m_DSA) throw Exception(Messages::kKeysNotLoadedXml);
  // Made whatever IncludePrivate says: a public-only key is not exported at all.
  if (rsa ? !m_RSA->d : !m_DSA->priv_key) throw Exception(Messages::kOnlyPublicKey);

  Buffer b;
  const bool written = rsa ? WriteKey(b, "RSAKeyValue", *m_RSA, kRsaElements, IncludePrivate)
                           : WriteKey(b, "DSAKeyValue", *m_DSA, kDsaElements, IncludePrivate);
  // Only a number of hundreds of kilobytes overflows one reservation; a text
  // without it would be a wrong key.
  if (!written) throw Exception(Messages::kXmlExportFailed);
  return std::string(b.Ptr(), b.Len());
}

void Tessaril::FromXmlString(const Text& XmlKey) {
  Buffer filtered;
  if (!Filter(XmlKey.c_str(), filtered)) throw Exception(Messages::kXmlImportFailed);
  XmlNodePtr root = GetXmlNode(filtered);
  if (!root) throw Exception(Messages::kXmlImportFailed);

  // The new key is complete before the held one is replaced, so that every
  // failure leaves both held keys as they were.
  const char* name = root->tag->Ptr();
  if (Platform::_stricmp(name, "rsakeyvalue") == 0) {
    auto key = std::make_unique<RsaKey>();
    ReadChildren(*root->content, *key, kRsaElements);
    if (!key->n || !key->e) throw Exception(Messages::kXmlImportFailed);
    m_RSA = std::move(key);
  } else if (Platform::_stricmp(name, "dsakeyvalue") == 0) {
    auto key = std::make_unique<DsaKey>();
    ReadChildren(*root->content, *key, kDsaElements);
    if (!key->p || !key->q || !key->g || !key->pub_key) throw Exception(Messages::kXmlImportFailed);
    m_DSA = std::move(key);
  } else {
    throw Exception(Messages::kInvalidKeyType);
  }
}

}  // namespace Farrowin::Security::Cryptography
