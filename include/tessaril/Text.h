// Host text handed to the library. The narrow code page here is UTF-8, so the
// conversion to 8-bit text keeps the caller's bytes as they are; file names in
// particular are byte strings and are never re-encoded. Absent text (made from
// nullptr) counts as empty. Lengths are in bytes. A std::filesystem::path
// gives its native bytes, as the operating system names the file.
//
// A Text may carry a pass phrase, so its storage is wiped when it goes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <tessaril/Export.h>

namespace Farrowin::Platform {

class TESSARIL_API Text {
 public:
  Text() = default;
  Text(std::nullptr_t) {}
  Text(const char* text) : m_Bytes(text ? text : "") {}
  Text(const std::string& text) : m_Bytes(text) {}
  Text(std::string_view text) : m_Bytes(text) {}
  Text(const std::filesystem::path& path) : m_Bytes(path.string()) {}
  Text(const Text&) = default;
  Text& operator=(const Text& other);
  ~Text();

  // Zero-terminated 8-bit text; valid while this Text lives.
  [[nodiscard]] const char* c_str() const { return m_Bytes.c_str(); }
  [[nodiscard]] std::size_t size() const { return m_Bytes.size(); }
  [[nodiscard]] bool empty() const { return m_Bytes.empty(); }

 private:
  std::string m_Bytes;
};

}  // namespace Farrowin::Platform
