// The scanner behind the XML key values: one number element written, one
// element cut out of a text, one element's content read as a number. It is
// made for the RSAKeyValue / DSAKeyValue form only, not a general XML parser:
// no attributes, declarations, comments or entities.
#pragma once

#include <openssl/bn.h>

#include <memory>
#include <string_view>

#include "core/Buffer.h"
#include "core/Keys.h"

namespace Farrowin::Security::Cryptography {

// One element cut out of a text. Each buffer holds its text followed by a
// NUL; destroying the node wipes both.
struct _XmlNode {
  std::unique_ptr<Buffer> tag;      // between "<" and the first ">" after it
  std::unique_ptr<Buffer> content;  // between that ">" and the closing tag
};
using XmlNodePtr = std::unique_ptr<_XmlNode>;

// Appends text; false, having written nothing, when b refuses it.
bool AppendXmlText(Buffer& b, std::string_view text);

// Appends "<name>base64</name>" for num's minimal unsigned magnitude. A null
// or zero num writes nothing. Returns false, having written nothing, when b
// refuses a reservation.
bool EncodeXmlOutput(Buffer& b, const char* name, const BIGNUM* num);

// Cuts the first element out of the unread text of data (which ends at its
// first NUL, or at the end of the unread bytes) and consumes data through the
// element's closing tag, text ahead of it included. The closing tag must
// repeat the opening tag's bytes exactly. Null, with nothing consumed, when
// there is no "<tag>" with a non-empty tag, no closing tag after it, no
// content between them, or a tag or content too large for a Buffer.
XmlNodePtr GetXmlNode(Buffer& data);

// Reads an element's NUL-terminated content (changed in place) as base64 of
// an unsigned big-endian magnitude into num, releasing what num held. A
// content wrapped in "<" and ">" is read without them. When the content does
// not decode or yields no byte (it may hold at most kBase64AreaSize - 1
// bytes), num is left untouched.
void DecodeXmlInput(char* data, BnPtr& num);

}  // namespace Farrowin::Security::Cryptography
