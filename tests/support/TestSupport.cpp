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

tc::RsaKey ConsistentRsa(int bits) {
  tc::BnCtxPtr ctx(BN_CTX_new());
  tc::RsaKey k;
  for (tc::BnPtr* n : {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dmp1, &k.dmq1, &k.iqmp}) n->reset(BN_new());
  tc::BnPtr pm1(BN_new()), qm1(BN_new()), phi(BN_new());
  BN_set_word(k.e.get(), 65537);
  for (;;) {
    BN_rand(k.p.get(), bits / 2, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_rand(k.q.get(), bits - bits / 2, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BN_mul(k.n.get(), k.p.get(), k.q.get(), ctx.get());
    BN_sub(pm1.get(), k.p.get(), BN_value_one());
    BN_sub(qm1.get(), k.q.get(), BN_value_one());
    BN_mul(phi.get(), pm1.get(), qm1.get(), ctx.get());
    if (BN_num_bits(k.n.get()) == bits && BN_mod_inverse(k.d.get(), k.e.get(), phi.get(), ctx.get()) &&
        BN_mod_inverse(k.iqmp.get(), k.q.get(), k.p.get(), ctx.get()))
      break;
  }
  BN_mod(k.dmp1.get(), k.d.get(), pm1.get(), ctx.get());
  BN_mod(k.dmq1.get(), k.d.get(), qm1.get(), ctx.get());
  return k;
}

tc::DsaKey ConsistentDsa(int pBits) {
  tc::BnCtxPtr ctx(BN_CTX_new());
  tc::DsaKey k;
  for (tc::BnPtr* n : {&k.p, &k.q, &k.g, &k.pub_key, &k.priv_key}) n->reset(BN_new());
  BN_rand(k.p.get(), pBits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
  BN_sub(k.q.get(), k.p.get(), BN_value_one());
  BN_sub_word(k.q.get(), 1);
  BN_set_word(k.g.get(), 2);
  BN_rand(k.priv_key.get(), 160, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BN_mod_exp(k.pub_key.get(), k.g.get(), k.priv_key.get(), k.p.get(), ctx.get());
  return k;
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
