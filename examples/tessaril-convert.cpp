// tessaril-convert: the library's main job from a shell. Loads any private-key
// file the library reads and prints its public key as an OpenSSH line (the
// default), an RFC 4716 block or an XML key value, or saves it as
// traditional PEM.
//
// Exit status: 0 on success; 1 when the library refuses, with
// "tessaril-convert: FILE: MESSAGE" on standard error (FILE is the key file,
// or OUT when saving fails); 2 for wrong arguments, with the usage line.
//
// A pass phrase comes from the first line of a file, never from the command
// line, where other users could read it. It is wiped once used and never
// printed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/crypto.h>

#include <tessaril/Tessaril.h>

namespace {

using Farrowin::Platform::Exception;
using Farrowin::Platform::Text;
using Farrowin::Security::Cryptography::SSHKeyTypes;
using Farrowin::Security::Cryptography::Tessaril;

constexpr char kName[] = "tessaril-convert";
constexpr char kUsage[] =
    "usage: tessaril-convert [--passphrase-file FILE] "
    "[--openssh | --rfc4716 | --xml | --xml-private | --pem OUT [--new-passphrase-file FILE]] KEYFILE\n";
// No pass phrase is this long; a longer first line is a wrong file.
constexpr std::size_t kMaxPassphrase = 64 * 1024;

enum class Output { OpenSsh, Rfc4716, Xml, XmlPrivate, Pem };

struct Options {
  std::optional<Output> output;
  const char* passphraseFile = nullptr;
  const char* newPassphraseFile = nullptr;
  const char* out = nullptr;
  const char* keyFile = nullptr;
};

// Bytes that are wiped when they go, and when they move to larger storage.
class Secret {
 public:
  Secret() = default;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  ~Secret() { OPENSSL_cleanse(m_Bytes.data(), m_Bytes.size()); }

  void Append(const char* data, std::size_t count) {
    if (m_Size + count > m_Bytes.size()) {
      std::vector<char> larger(std::max(2 * m_Bytes.size(), m_Size + count));
      std::memcpy(larger.data(), m_Bytes.data(), m_Size);
      OPENSSL_cleanse(m_Bytes.data(), m_Bytes.size());
      m_Bytes.swap(larger);
    }
    std::memcpy(m_Bytes.data() + m_Size, data, count);
    m_Size += count;
  }
  // The byte stays in the storage until it is wiped.
  void DropLast() { --m_Size; }
  std::string_view View() const { return {m_Bytes.data(), m_Size}; }

 private:
  std::vector<char> m_Bytes;
  std::size_t m_Size = 0;
};

// Wrong arguments. Thrown, not exited on, so that a pass phrase read before
// is wiped on the way out.
struct UsageError {
  std::string why;
};

// The first line of the file, without its line end (LF or CR LF).
void ReadPassphrase(const char* path, Secret& passphrase) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw UsageError{std::string(path) + ": " + std::strerror(errno)};
  char chunk[256];
  bool lineEnd = false;
  ssize_t got = 0;
  while (!lineEnd && (got = ::read(fd, chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::size_t take = static_cast<std::size_t>(got);
    if (const void* end = std::memchr(chunk, '\n', take)) {
      take = static_cast<std::size_t>(static_cast<const char*>(end) - chunk);
      lineEnd = true;
    }
    passphrase.Append(chunk, take);
    if (passphrase.View().size() > kMaxPassphrase) break;
  }
  const int readError = got < 0 ? errno : 0;
  OPENSSL_cleanse(chunk, sizeof chunk);
  ::close(fd);
  if (readError != 0) throw UsageError{std::string(path) + ": " + std::strerror(readError)};
  if (passphrase.View().size() > kMaxPassphrase)
    throw UsageError{std::string(path) + ": the first line is too long"};
  if (lineEnd && passphrase.View().ends_with('\r')) passphrase.DropLast();
}

Options Parse(int argc, char** argv) {
  Options o;
  auto value = [&](int& i) -> const char* {
    if (i + 1 >= argc) throw UsageError{std::string(argv[i]) + " needs a value"};
    return argv[++i];
  };
  auto setOutput = [&](Output output, const char* option) {
    if (o.output)
      throw UsageError{std::string("only one of --openssh, --rfc4716, --xml, --xml-private, --pem: ") + option};
    o.output = output;
  };
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (options && arg == "--passphrase-file") {
      if (o.passphraseFile) throw UsageError{"--passphrase-file given twice"};
      o.passphraseFile = value(i);
    } else if (options && arg == "--new-passphrase-file") {
      if (o.newPassphraseFile) throw UsageError{"--new-passphrase-file given twice"};
      o.newPassphraseFile = value(i);
    } else if (options && arg == "--openssh") {
      setOutput(Output::OpenSsh, argv[i]);
    } else if (options && arg == "--rfc4716") {
      setOutput(Output::Rfc4716, argv[i]);
    } else if (options && arg == "--xml") {
      setOutput(Output::Xml, argv[i]);
    } else if (options && arg == "--xml-private") {
      setOutput(Output::XmlPrivate, argv[i]);
    } else if (options && arg == "--pem") {
      setOutput(Output::Pem, argv[i]);
      o.out = value(i);
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + std::string(arg)};
    } else if (o.keyFile) {
      throw UsageError{"one KEYFILE only"};
    } else {
      o.keyFile = argv[i];
    }
  }
  if (!o.keyFile) throw UsageError{"no KEYFILE"};
  if (o.newPassphraseFile && o.output != Output::Pem) throw UsageError{"--new-passphrase-file goes with --pem OUT"};
  return o;
}

// Whatever the library refuses ends here.
int Refused(const char* file, const char* message) {
  std::fprintf(stderr, "%s: %s: %s\n", kName, file, message);
  return 1;
}

int Convert(const Options& o) {
  // Read before anything is loaded, so that a wrong argument costs no work.
  Secret passphrase, newPassphrase;
  if (o.passphraseFile) ReadPassphrase(o.passphraseFile, passphrase);
  if (o.newPassphraseFile) ReadPassphrase(o.newPassphraseFile, newPassphrase);

  Tessaril store;
  SSHKeyTypes kind;
  try {
    kind = store.Load(o.keyFile, Text(passphrase.View()));
  } catch (const Exception& error) {
    return Refused(o.keyFile, error.what());
  }

  const char* file = o.keyFile;
  try {
    switch (o.output.value_or(Output::OpenSsh)) {
      case Output::OpenSsh:
        std::printf("%s\n", store.PublicKeyOpenSSH(kind).c_str());
        break;
      case Output::Rfc4716:
        std::fputs(store.PublicKeySSH(kind).c_str(), stdout);
        break;
      case Output::Xml:
      case Output::XmlPrivate: {
        std::string xml = store.ToXmlString(kind, o.output == Output::XmlPrivate);
        std::printf("%s\n", xml.c_str());
        OPENSSL_cleanse(xml.data(), xml.size());
        break;
      }
      case Output::Pem:
        file = o.out;
        store.Save(kind, o.out, Text(newPassphrase.View()));
        break;
    }
  } catch (const Exception& error) {
    return Refused(file, error.what());
  }
  if (std::fflush(stdout) != 0) return Refused("standard output", std::strerror(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = "tessaril-convert";
  try {
    const Options options = Parse(argc, argv);
    file = options.keyFile;
    return Convert(options);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s: %s\n%s", kName, error.why.c_str(), kUsage);
    return 2;
  } catch (const std::exception& error) {  // out of memory, say
    return Refused(file, error.what());
  }
}
