// The XML element scanner: one number element written, one element cut out
// of a text, one element's content read as a number.
#include "keystore/XmlNode.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/Base64.h"
#include "platform/Secure.h"

namespace Farrowin::Security::Cryptography {
namespace {

// Puts text and a NUL into b.
bool Hold(Buffer& b, std::string_view text) { return AppendXmlText(b, text) && b.Append("", 1); }

}  // namespace

bool AppendXmlText(Buffer& b, std::string_view text) {
  return text.size() <= kBufferMaxReservation && b.Append(text.data(), static_cast<std::uint32_t>(text.size()));
}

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

}  // namespace Farrowin::Security::Cryptography
