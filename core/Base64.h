// Base64 (RFC 4648 alphabet and padding, no line breaks) into areas that the
// caller provides and bounds. Nothing is ever written outside targsize.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Farrowin::Security::Cryptography {

// An area of this size takes at most kBase64AreaSize - 1 decoded bytes: the
// decoder needs one spare byte after a padded final group.
inline constexpr std::uint32_t kBase64AreaSize = 8192;

// Writes the base64 text of srclength bytes and a NUL; returns the number of
// characters, NUL not counted, or -1 when the area is too small.
int b64_ntop(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize);
int uuencode(const std::uint8_t* src, std::size_t srclength, char* target, std::size_t targsize);

// Decodes the NUL-terminated text, skipping white space (C locale); returns
// the number of bytes, or -1 for text that is not base64 or an area that is
// too small. With a null target it only counts.
int b64_pton(const char* src, std::uint8_t* target, std::size_t targsize);
// A character's value in the base64 alphabet, or -1 for any other byte.
int Base64Value(unsigned char c);

// b64_pton of the first blank- or tab-delimited word of src.
int uudecode(const char* src, std::uint8_t* target, std::size_t targsize);

}  // namespace Farrowin::Security::Cryptography
