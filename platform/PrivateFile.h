// Writing a private-key file so that it is never seen half-written and never
// readable by others: the bytes go to a new file of mode 0600 in the same
// directory, which is flushed to disk and renamed over the target only when
// complete. Until Commit, the target is untouched; a writer that is dropped
// without Commit removes its temporary file.
#pragma once

#include <string>

namespace Farrowin::Platform {

class PrivateFile {
 public:
  PrivateFile() = default;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();

  // Creates the temporary file beside path; false when it cannot be created.
  bool Create(const char* path);
  // Descriptor of the temporary file, for writing.
  int fd() const { return m_Fd; }
  // Flushes, closes and renames the temporary file over the target.
  bool Commit();

 private:
  void Abandon();

  int m_Fd = -1;
  std::string m_Target;
  std::string m_Temp;
};

}  // namespace Farrowin::Platform
