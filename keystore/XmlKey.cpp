// XML key values: RSAKeyValue and DSAKeyValue texts, written and read.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "keystore/Base64.h"
#include "keystore/Buffer.h"
#include "keystore/Keys.h"
#include "keystore/Tessaril.h"
#include "keystore/XmlNode.h"
#include "platform/Runtime.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

constexpr char kImportFailed[] = "Failed to import key from XML data.";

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

bool AppendText(Buffer& b, std::string_view text) {
  return text.size() <= kBufferMaxReservation && b.Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

// Puts text and a NUL into b.
bool Hold(Buffer& b, std::string_view text) { return AppendText(b, text) && b.Append("", 1); }

template <typename Key, std::size_t N>
bool WriteKey(Buffer& b, std::string_view root, const Key& key, const Element<Key> (&elements)[N],
              bool includePrivate) {
  if (!AppendText(b, "<") || !AppendText(b, root) || !AppendText(b, ">")) return false;
  for (const Element<Key>& element : elements) {
    if (element.secret && !includePrivate) continue;
    if (!EncodeXmlOutput(b, element.name, (key.*element.field).get())) return false;
  }
  return AppendText(b, "</") && AppendText(b, root) && AppendText(b, ">");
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

bool EncodeXmlOutput(Buffer& b, const char* name, const BIGNUM* num) {
  if (num == nullptr) return true;
  const std::size_t length = static_cast<std::size_t>(BN_num_bytes(num));
  if (length == 0) return true;
  Platform::SecureBytes magnitude(length);
  BN_bn2bin(num, magnitude.data());
  // 4 * ceil(L / 3) + 1 characters are needed; 2L + 10 always covers them.
  Platform::SecureBytes area(2 * length + 10);
  char* text = reinterpret_cast<char*>(area.data());
  const int chars = uuencode(magnitude.data(), length, text, area.size());
  if (chars < 0) return false;
  if (chars == 0) return true;

  // One reservation for the whole element, so that a refusal writes nothing.
  const std::size_t nameLength = std::strlen(name);
  const std::size_t total = 2 * nameLength + static_cast<std::size_t>(chars) + 5;
  if (total > kBufferMaxReservation) return false;
  std::uint8_t* p = nullptr;
  if (!b.AppendSpace(&p, static_cast<std::uint32_t>(total))) return false;
  auto put = [&p](const char* s, std::size_t n) {
    std::memcpy(p, s, n);
    p += n;
  };
  put("<", 1);
  put(name, nameLength);
  put(">", 1);
  put(text, static_cast<std::size_t>(chars));
  put("</", 2);
  put(name, nameLength);
  put(">", 1);
  return true;
}

XmlNodePtr GetXmlNode(Buffer& data) {
  // The text ends at its NUL and never goes beyond the unread bytes. Each
  // search below looks only as far as its match and checks that no NUL came
  // first, so that cutting the children of a long content one by one does
  // not scan the rest of it again for every child.
  const std::string_view text(data.Ptr(), data.Len());
  auto find = [&text](std::string_view needle, std::size_t from) {
    const std::size_t at = text.find(needle, from);
    if (at == std::string_view::npos) return at;
    return text.substr(from, at + needle.size() - from).find('\0') == std::string_view::npos ? at
                                                                                           : std::string_view::npos;
  };

  const std::size_t open = find("<", 0);
  if (open == std::string_view::npos) return nullptr;
  const std::size_t close = find(">", open + 1);
  if (close == std::string_view::npos || close == open + 1) return nullptr;
  const std::string_view tag = text.substr(open + 1, close - open - 1);

  std::string closing = "</";
  closing.append(tag);
  closing += '>';
  const std::size_t end = find(closing, close + 1);
  if (end == std::string_view::npos || end == close + 1) return nullptr;
  const std::string_view content = text.substr(close + 1, end - close - 1);

  auto node = std::make_unique<_XmlNode>();
  node->tag = std::make_unique<Buffer>();
  node->content = std::make_unique<Buffer>();
  if (!Hold(*node->tag, tag) || !Hold(*node->content, content)) return nullptr;
  data.Consume(static_cast<std::uint32_t>(end + closing.size()));
  return node;
}

void DecodeXmlInput(char* data, BnPtr& num) {
  if (data == nullptr) return;
  if (*data == '<') {
    ++data;
    const std::size_t length = std::strlen(data);
    if (length > 0 && data[length - 1] == '>') data[length - 1] = '\0';
  }
  Platform::SecureArray<kBase64AreaSize> area;
  const int length = uudecode(data, area.data, area.size());
  if (length <= 0) return;
  if (BIGNUM* value = BN_bin2bn(area.data, length, nullptr)) num.reset(value);
}

std::string Tessaril::ToXmlString(SSHKeyTypes KeyType, bool IncludePrivate) {
  if (KeyType != SSHKeyTypes::RSAKey && KeyType != SSHKeyTypes::DSAKey) throw Exception("Invalid key type.");
  const bool rsa = KeyType == SSHKeyTypes::RSAKey;
  if (rsa ? !m_RSA : !m_DSA) throw Exception("Keys not loaded or generated.");
  // Made whatever IncludePrivate says: a public-only key is not exported at all.
  if (rsa ? !m_RSA->d : !m_DSA->priv_key) throw Exception("Only public key is available.");

  Buffer b;
  const bool written = rsa ? WriteKey(b, "RSAKeyValue", *m_RSA, kRsaElements, IncludePrivate)
                           : WriteKey(b, "DSAKeyValue", *m_DSA, kDsaElements, IncludePrivate);
  // Only a number of hundreds of kilobytes overflows one reservation; a text
  // without it would be a wrong key.
  if (!written) throw Exception("Failed to export key to XML data.");
  return std::string(b.Ptr(), b.Len());
}

void Tessaril::FromXmlString(const Text& XmlKey) {
  Buffer filtered;
  if (!Filter(XmlKey.c_str(), filtered)) throw Exception(kImportFailed);
  XmlNodePtr root = GetXmlNode(filtered);
  if (!root) throw Exception(kImportFailed);

  // The new key is complete before the held one is replaced, so that every
  // failure leaves both held keys as they were.
  const char* name = root->tag->Ptr();
  if (Platform::_stricmp(name, "rsakeyvalue") == 0) {
    auto key = std::make_unique<RsaKey>();
    ReadChildren(*root->content, *key, kRsaElements);
    if (!key->n || !key->e) throw Exception(kImportFailed);
    m_RSA = std::move(key);
  } else if (Platform::_stricmp(name, "dsakeyvalue") == 0) {
    auto key = std::make_unique<DsaKey>();
    ReadChildren(*root->content, *key, kDsaElements);
    if (!key->p || !key->q || !key->g || !key->pub_key) throw Exception(kImportFailed);
    m_DSA = std::move(key);
  } else {
    throw Exception("Invalid key type.");
  }
}

}  // namespace Farrowin::Security::Cryptography
