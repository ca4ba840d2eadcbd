#include "support/TestSupport.h"

#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/OpenSsl.h"

namespace testing_support {

std::string DataPath(const std::string& name) { return std::string(TESSARIL_TEST_DATA) + "/" + name; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tessaril-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
  m_Path = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(m_Path, ignored);
}

std::string Hex(const BIGNUM* bn) {
  if (bn == nullptr) return "absent";
  if (BN_is_zero(bn)) return "0";
  char* hex = BN_bn2hex(bn);
  std::string text(hex);
  OPENSSL_free(hex);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // BN_bn2hex pads to whole bytes; strip a leading zero nibble so that
  // numbers compare with other tools' output.
  std::size_t start = text[0] == '-' ? 1 : 0;
  while (text.size() > start + 1 && text[start] == '0') text.erase(start, 1);
  return text;
}

tc::BnPtr BnFromHex(const std::string& hex) {
  BIGNUM* bn = nullptr;
  if (!BN_hex2bn(&bn, hex.c_str())) ADD_FAILURE() << "bad hex " << hex;
  return tc::BnPtr(bn);
}

std::vector<std::string> Numbers(const tc::RsaKey* key) {
  if (!key) return {};
  return {Hex(key->n.get()), Hex(key->e.get()), Hex(key->d.get()), Hex(key->p.get()),
          Hex(key->q.get()), Hex(key->dmp1.get()), Hex(key->dmq1.get()), Hex(key->iqmp.get())};
}

std::vector<std::string> Numbers(const tc::DsaKey* key) {
  if (!key) return {};
  return {Hex(key->p.get()), Hex(key->q.get()), Hex(key->g.get()), Hex(key->pub_key.get()),
          Hex(key->priv_key.get())};
}

std::vector<std::string> HeldRsa(tc::Tessaril& ks) { return Numbers(tc::TessarilTestPeer::Rsa(ks).get()); }
std::vector<std::string> HeldDsa(tc::Tessaril& ks) { return Numbers(tc::TessarilTestPeer::Dsa(ks).get()); }

std::vector<std::pair<std::string, std::string>> ReadDump(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    std::size_t start = value.rfind("0x", 0) == 0 ? 2 : 0;
    value = value.substr(start);
    while (value.size() > 1 && value[0] == '0') value.erase(0, 1);
    fields.emplace_back(line.substr(0, eq), value);
  }
  return fields;
}

std::vector<std::string> PemNumbers(const std::string& path, const char* password) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, const_cast<char*>(password));
  std::fclose(f);
  if (!pkey) {
    ADD_FAILURE() << "OpenSSL cannot read " << path;
    return {};
  }
  tc::PkeyPtr owned(pkey);
  if (EVP_PKEY_get_base_id(pkey) == EVP_PKEY_RSA) return Numbers(tc::RsaFromPkey(pkey).get());
  return Numbers(tc::DsaFromPkey(pkey).get());
}

bool HaveTool(const char* name) { return RunCommand(std::string("command -v ") + name + " >/dev/null 2>&1") == 0; }

int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
