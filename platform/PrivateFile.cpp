/*
 * Collects writes in a temporary file beside the target and renames it over the target on Commit,
 * so that the target stays as it was until then; without a Commit, Abandon deletes the temporary
 * file.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

namespace Farrowin::Platform {
namespace {

std::string DirectoryOf(const std::string& path) {
  // "key.pem" gives ".", "/key.pem" gives "/" and "/a/key.pem" gives "/a".
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

PrivateFile::~PrivateFile() { Abandon(); }

bool PrivateFile::Create(const char* path) {
  Abandon();
  m_Target = path;
  if (m_Target.empty() || m_Target.back() == '/') return false;
  // rename cannot cross file systems, hence the target's own directory.
  m_Temp = DirectoryOf(m_Target) + "/.tessaril-XXXXXX";
  // mkostemp creates the file with mode 0600 from the start.
  m_Fd = ::mkostemp(m_Temp.data(), O_CLOEXEC);
  if (m_Fd < 0) {
    m_Temp.clear();
    return false;
  }
  return true;
}

bool PrivateFile::Commit() {
  if (m_Fd < 0) return false;
  bool ok = ::fsync(m_Fd) == 0;
  // close stands left of && so that it runs even after a failed fsync.
  ok = ::close(m_Fd) == 0 && ok;
  m_Fd = -1;
  if (!ok || std::rename(m_Temp.c_str(), m_Target.c_str()) != 0) {
    Abandon();
    return false;
  }
  // With the name cleared, a later Abandon has nothing to unlink.
  m_Temp.clear();
  // Make the rename itself durable.
  int dir = ::open(DirectoryOf(m_Target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void PrivateFile::Abandon() {
  if (m_Fd >= 0) {
    ::close(m_Fd);
    m_Fd = -1;
  }
  if (!m_Temp.empty()) {
    ::unlink(m_Temp.c_str());
    m_Temp.clear();
  }
}

}  // namespace Farrowin::Platform
