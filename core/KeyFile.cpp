#include "core/KeyFile.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/Runtime.h"

namespace Farrowin::Security::Cryptography {

KeyFileRead ReadKeyFile(const char* name, Platform::SecureBytes& bytes) {
  bytes.clear();
  Platform::FileDescriptor fd(Platform::_open(name));
  if (fd.get() < 0) return KeyFileRead::kNotOpened;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxKeyFileSize)
    return KeyFileRead::kRefused;
  Platform::SecureBytes read(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < read.size()) {
    const int n = Platform::_read(fd.get(), read.data() + done, static_cast<unsigned>(read.size() - done));
    if (n <= 0) return KeyFileRead::kRefused;
    done += static_cast<std::size_t>(n);
  }
  // A file that grew while it was read is not the file whose size was
  // checked; one byte more is enough to tell.
  std::uint8_t more;
  if (Platform::_read(fd.get(), &more, 1) != 0) return KeyFileRead::kRefused;
  bytes.swap(read);
  return KeyFileRead::kRead;
}

bool ToBuffer(KeyFileBytes bytes, Buffer& file) {
  if (bytes.size() > kMaxKeyFileSize || !file.Reserve(static_cast<std::uint32_t>(bytes.size()))) return false;
  // Reservations are bounded on their own; the storage is already there.
  for (std::size_t done = 0; done < bytes.size();) {
    const std::size_t piece = std::min<std::size_t>(bytes.size() - done, kBufferMaxReservation);
    if (!file.Append(bytes.data() + done, static_cast<std::uint32_t>(piece))) return false;
    done += piece;
  }
  return true;
}

}  // namespace Farrowin::Security::Cryptography
