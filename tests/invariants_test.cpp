// One key store driven through long random sequences of operations, checked
// after every step against a small model of what each slot holds and of the
// message each failure must give.
//
// Every sequence is seeded. A failure prints its seed; replay it alone with
//   TESSARIL_INVARIANTS_SEED=<seed> tests/invariants_test
// and explore further with TESSARIL_INVARIANTS_SEQUENCES (how many),
// TESSARIL_INVARIANTS_FIRST_SEED (where to start) and
// TESSARIL_INVARIANTS_STEPS (steps per sequence).
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Buffer.h"
#include "support/Harness.h"
#include "support/TestSupport.h"

namespace {

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using testing_support::DataPath;
using testing_support::HeldDsa;
using testing_support::HeldRsa;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A slot as hex numbers in their fixed order ("absent" for a missing one,
// "0" for zero), as testing_support::Numbers gives them; empty when no key.
using Numbers = std::vector<std::string>;
constexpr char kPass[] = "fixture-pass";
// A slot lists its public numbers first, so the first 2 of an RSA slot's 8 and the first 4 of a
// DSA slot's 5 make up the public key. The blob, XML and OpenSSH checks all rely on this order.
constexpr std::size_t kRsaCount = 8, kDsaCount = 5;
constexpr std::size_t kRsaPublic = 2, kDsaPublic = 4;

// An unset or empty variable gives the fallback. strtoull reads text that does not begin with a
// number as 0.
std::uint64_t EnvNumber(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtoull(value, nullptr, 10) : fallback;
}

// What one operation on a fresh object gives: a kind and its numbers, or a message.
struct Outcome {
  // Empty means success. On failure kind stays -1 and numbers stays empty, so the defaulted
  // comparison covers successes and failures alike.
  std::string message;
  int kind = -1;
  Numbers numbers;
  bool operator==(const Outcome&) const = default;
};

// Only the library's own exception type becomes a message. Any other exception passes through and
// fails the test. Since "" stands for success, callers compare it with an expected message of "".
template <typename F>
std::string MessageOf(F&& operation) {
  try {
    operation();
  } catch (const tc::Exception& e) {
    return e.what();
  }
  return "";
}

// When Load throws, the assignment to kind never happens, so the outcome keeps kind -1 and no
// numbers beside the message. The fresh object makes the result independent of anything a sequence
// did before.
Outcome LoadFresh(const std::string& name, const std::string& password) {
  tc::Tessaril ks;
  Outcome out;
  try {
    out.kind = static_cast<int>(ks.Load(tc::Text(name), tc::Text(password)));
    out.numbers = out.kind == 0 ? HeldRsa(ks) : HeldDsa(ks);
  } catch (const tc::Exception& e) {
    out.message = e.what();
  }
  return out;
}

// The kind is found by looking at which slot was filled. That works because the object is new:
// with nothing loaded before, a filled RSA slot can only come from this text.
Outcome XmlFresh(const std::string& xml) {
  tc::Tessaril ks;
  Outcome out;
  out.message = MessageOf([&] { ks.FromXmlString(tc::Text(xml)); });
  if (out.message.empty()) {
    out.kind = tc::TessarilTestPeer::Rsa(ks) ? 0 : 1;
    out.numbers = out.kind == 0 ? HeldRsa(ks) : HeldDsa(ks);
  }
  return out;
}

// Zero counts as present here; only a missing number or an empty slot makes a key incomplete.
// AllNonzero is the stricter test, which the blob operations need.
bool Complete(const Numbers& n) {
  if (n.empty()) return false;
  for (const std::string& x : n)
    if (x == "absent") return false;
  return true;
}
// Looks at the first count numbers only, so a slot with just its public part passes with the
// public count and fails with the full one. An empty slot fails.
bool AllNonzero(const Numbers& n, std::size_t count) {
  for (std::size_t i = 0; i < count && i < n.size(); ++i)
    if (n[i] == "absent" || n[i] == "0") return false;
  return !n.empty();
}

// Big-endian bytes with no leading zero. Absent and zero both give an empty string, so callers
// that must tell them apart look at the hex text first.
std::string Magnitude(const std::string& hex) {
  if (hex == "absent" || hex == "0") return "";
  tc::BnPtr bn = testing_support::BnFromHex(hex);
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn.get())), '\0');
  BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}
// The way back from Magnitude. Leading zero bytes vanish in the conversion: the bytes 00 23 and
// the single byte 23 give the same text, which is what SetDamagedBlob's leading-zero case counts
// on.
std::string HexOf(const std::string& magnitude) {
  tc::BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(magnitude.data()),
                         static_cast<int>(magnitude.size()), nullptr));
  return testing_support::Hex(bn.get());
}

// Big-endian, high byte first: 7 becomes 00 00 00 07.
std::string U32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
// A length and then the bytes. "ssh-rsa" and "ssh-dss" both take 4 + 7 = 11 bytes this way, so the
// first number of a blob starts at offset 11 for either kind.
std::string Str(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())) + s; }

// The private-key blob (or, with count, the public-key blob) of a key.
std::vector<std::uint8_t> BlobOf(const Numbers& n, bool rsa, std::size_t count) {
  // Numbers go in as bare magnitudes, without the sign byte that OpenSshLineOf adds. The count
  // must not exceed the slot's size, as n is indexed unchecked; callers test the slot with
  // AllNonzero or take it from a fixture that loaded.
  std::string b = Str(rsa ? "ssh-rsa" : "ssh-dss");
  for (std::size_t i = 0; i < count; ++i) b += Str(Magnitude(n[i]));
  return {b.begin(), b.end()};
}

// The OpenSSH public-key line of a key, absent numbers written as zero.
std::string OpenSshLineOf(const Numbers& n, bool rsa) {
  // An mpint is signed, so a magnitude whose top bit is set needs a zero byte in front or it would
  // read as negative: the byte 80 is written as length 2 and then 00 80. Zero is written as length
  // 0 with no bytes.
  auto mpint = [](const std::string& hex) {
    std::string m = Magnitude(hex);
    if (!m.empty() && (static_cast<unsigned char>(m[0]) & 0x80)) m.insert(0, 1, '\0');
    return Str(m);
  };
  std::string blob = Str(rsa ? "ssh-rsa" : "ssh-dss");
  // The ssh-rsa format puts the exponent before the modulus, while the slot holds them the other
  // way round. The DSA numbers are already in the order of the format.
  if (rsa)
    blob += mpint(n[1]) + mpint(n[0]);
  else
    blob += mpint(n[0]) + mpint(n[1]) + mpint(n[2]) + mpint(n[3]);
  // Base64 gives 4 characters for each started group of 3 bytes, and EVP_EncodeBlock also writes a
  // closing NUL, hence the extra 1. A blob of 4 bytes needs 4 * 2 + 1 = 9, and the returned length
  // of 8 then trims the NUL.
  std::string text(4 * ((blob.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                               reinterpret_cast<const unsigned char*>(blob.data()), static_cast<int>(blob.size()));
  text.resize(static_cast<std::size_t>(length));
  return (rsa ? "ssh-rsa " : "ssh-dss ") + text;
}

// What the PrivateKey setter leaves for a blob: its message and the slot.
struct SetterModel {
  std::string message;
  // When set, the slot must stay as it was and the slot field below means nothing. Otherwise that
  // field replaces the old contents, even when there is a message; an empty one means the slot was
  // cleared.
  bool unchanged = false;
  Numbers slot;
};
SetterModel ModelSetter(int type, const std::string& blob) {
  SetterModel out;
  // These refusals come before the slot is touched, which is why only they report it as unchanged.
  // Each later failure in this function costs the slot its old key.
  if (blob.empty() || blob.size() > tc::kBufferMaxReservation || (type != 0 && type != 1)) {
    out.message = "Invalid key type.";
    out.unchanged = true;
    return out;
  }
  std::size_t at = 0;
  // A string as the key store reads one: nullopt when missing.
  auto string = [&]() -> std::optional<std::string> {
    // The offset never passes the end of the blob, so the subtraction cannot wrap. The length
    // check below likewise compares with the bytes left instead of adding to the offset.
    if (blob.size() - at < 4) return std::nullopt;
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(blob[at + i]);
    at += 4;
    if (length > tc::kBufferMaxString || length > blob.size() - at) return std::nullopt;
    std::string s = blob.substr(at, length);
    at += length;
    return s;
  };
  std::optional<std::string> name = string();
  // Going through c_str() ends the name at its first NUL, so a name with a NUL and more bytes
  // after it still matches. On a mismatch the function returns with an empty slot and unchanged
  // false: the setter has dropped the old key.
  if (!name || std::string(name->c_str()) != (type == 0 ? "ssh-rsa" : "ssh-dss")) {
    out.message = "Invalid key type.";
    return out;
  }
  const std::size_t count = type == 0 ? kRsaCount : kDsaCount;
  // The slot always ends up with its full count of numbers. After the first missing or empty one
  // nothing more is read and the rest are "0": an RSA blob cut inside its third number leaves two
  // real numbers and six zeros. Bytes after the last number are ignored.
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string> number;
    if (out.message.empty()) number = string();
    if (out.message.empty() && (!number || number->empty())) out.message = "Key data too short.";
    out.slot.push_back(out.message.empty() ? HexOf(*number) : "0");
  }
  return out;
}

// A fixture key file and what loading it on a fresh object gives.
struct Fixture {
  std::string path;
  bool text;  // a text format: CR LF line ends read like LF
  Outcome right, empty, wrong;  // with kPass, "", another pass phrase
};

struct Fixtures {
  std::vector<Fixture> files;
  std::vector<Fixture*> good;  // those that give a key with kPass
  std::vector<std::string> xmlTexts;
  bool blobsBuilt = false, xmlBuilt = false;

  // Built once, on first use, and shared by all the tests, because loading every fixture under
  // three pass phrases is repeated work. The temporary directory is a member, so the files made in
  // it last as long as the paths that name them.
  static Fixtures& Get() {
    static Fixtures fx;
    return fx;
  }

 private:
  TempDir m_Made;
  Fixtures() {
    namespace fs = std::filesystem;
    for (const char* folder : {"pem", "ssh1", "putty", "vandyke", "sshcom"}) {
      fs::path dir = DataPath(folder);
      if (!fs::is_directory(dir)) continue;
      std::vector<fs::path> paths;
      for (const auto& entry : fs::directory_iterator(dir)) paths.push_back(entry.path());
      // Directory order is not specified, and sequences pick fixtures by index. Without the sort a
      // seed could choose other files on another machine, and a replay would not repeat the
      // failure.
      std::sort(paths.begin(), paths.end());
      for (const fs::path& p : paths) {
        const std::string ext = p.extension().string();
        // Leaves out notes, scripts, public keys, hidden files and anything else that is not a
        // private-key fixture. What stays must load with kPass or be named in the refused table of
        // EveryFixtureLoadsAsItsKey.
        if (!fs::is_regular_file(p) || ext == ".md" || ext == ".dump" || ext == ".pub" || ext == ".py" ||
            ext == ".txt" || ext == ".ssh2" || p.filename().string()[0] == '.')
          continue;
        Fixture f{p.string(), std::string(folder) != "ssh1", {}, {}, {}};
        f.right = LoadFresh(f.path, kPass);
        f.empty = LoadFresh(f.path, "");
        f.wrong = LoadFresh(f.path, "not-the-pass");
        files.push_back(f);
      }
    }
    // No tool writes VanDyke files: they are made from the PEM fixtures' numbers.
    fs::create_directories(m_Made.path() / "vandyke");
    for (const char* name : {"rsa2048", "dsa1024"}) {
      std::vector<std::string> magnitudes;
      for (const std::string& hex : testing_support::PemNumbers(DataPath("pem/" + std::string(name) + ".pem")))
        magnitudes.push_back(Magnitude(hex));
      // Each key is made once in the clear and once encrypted. The first character of the pass
      // phrase tells the two apart for the file name, and the first letter of the key's name tells
      // DSA from RSA.
      for (const char* password : {"", kPass}) {
        const std::string path =
            m_Made.Path(std::string("vandyke/") + name + (*password ? "-enc" : "") + ".vdk");
        WriteFile(path, tessaril_fuzz::VanDykeKeyFile(name[0] == 'd', magnitudes, password));
        Fixture f{path, true, LoadFresh(path, kPass), LoadFresh(path, ""), LoadFresh(path, "not-the-pass")};
        files.push_back(f);
      }
    }
    // Taken only once files is complete: good holds pointers into that vector, and a later
    // push_back could move its elements and leave them dangling.
    for (Fixture& f : files)
      if (f.right.kind >= 0) good.push_back(&f);
    for (const char* name : {"xml/rsa2048.xml", "xml/dsa1024.xml"})
      if (std::filesystem::exists(DataPath(name))) xmlTexts.push_back(ReadFile(DataPath(name)));

    // Which of the operations are built: a blob and an XML text of a loaded
    // key must come back as the same key.
    for (Fixture* f : good) {
      tc::Tessaril ks;
      const auto kind = static_cast<SSHKeyTypes>(f->right.kind);
      ks.Load(tc::Text(f->path), tc::Text(kPass));
      // One fixture that survives the trip is enough to set the flag. An exception only leaves it
      // unset, so Step replaces those operations with others, and EveryFixtureLoadsAsItsKey
      // reports the lack.
      try {
        tc::Tessaril back;
        back.PrivateKey(kind, ks.PrivateKey(kind));
        blobsBuilt = blobsBuilt || (f->right.kind == 0 ? HeldRsa(back) : HeldDsa(back)) == f->right.numbers;
      } catch (const tc::Exception&) {
      }
      try {
        tc::Tessaril back;
        back.FromXmlString(tc::Text(ks.ToXmlString(kind, true)));
        xmlBuilt = xmlBuilt || (f->right.kind == 0 ? HeldRsa(back) : HeldDsa(back)) == f->right.numbers;
      } catch (const tc::Exception&) {
      }
    }
  }
};

struct Model {
  // An empty vector means the slot holds no key, which differs from a slot full of "0" or
  // "absent".
  Numbers rsa, dsa;
  // Keys that came whole from a generator or a fixture: Save must write them.
  bool rsaGenuine = false, dsaGenuine = false;
};

class Sequence {
 public:
  Sequence(std::uint64_t seed, const std::string& dir) : m_Rng(seed), m_Dir(dir) {}

  // Runs steps operations; the first broken expectation ends the sequence.
  std::string Run(int steps) {
    for (int step = 0; step < steps && m_Failure.empty(); ++step) {
      // Both slots are compared after every step, even when the operation concerned one, so a
      // change to the wrong slot shows at once. After a failed step the comparison is skipped, as
      // the model may not have been brought up to date.
      Step();
      if (!m_Failure.empty()) break;
      Expect(HeldRsa(m_Ks) == m_Model.rsa, "the RSA slot differs from the model");
      Expect(HeldDsa(m_Ks) == m_Model.dsa, "the DSA slot differs from the model");
    }
    if (m_Failure.empty()) return "";
    std::ostringstream out;
    out << m_Failure << "\n  after these steps:";
    for (const std::string& op : m_Log) out << "\n    " << op;
    return out.str();
  }

  static int s_DsaGenerations;  // a real DSA generation is slow: few per run
  static std::map<std::string, int> s_Counts;  // steps run, by operation

 private:
  // Every random choice of a sequence draws from this generator, so adding, removing or reordering
  // a draw changes what all existing seeds do from that point on.
  std::mt19937_64 m_Rng;
  std::string m_Dir;
  tc::Tessaril m_Ks;
  Model m_Model;
  std::vector<std::string> m_Log;
  std::string m_Failure;
  int m_RsaGenerations = 0;

  // Gives 0 to n - 1. n must be at least 1, as 0 would wrap to the largest value; callers check
  // for empty containers first. The standard does not fix the distribution's algorithm, so a seed
  // may give another sequence with another standard library.
  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_Rng); }
  bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
  // The counter's key is the text before the first space or parenthesis: "Save(0, ..." counts as
  // Save, and "Dispose" is taken whole. Operations log before they check, so that a failure
  // carries the right name.
  void Log(const std::string& op) {
    m_Log.push_back(op);
    ++s_Counts[op.substr(0, op.find_first_of(" ("))];
  }
  // Keeps only the first failure, since later ones are often its consequences. Execution goes on,
  // so code that updates the model afterwards must look at m_Failure itself.
  void Expect(bool condition, const std::string& what) {
    if (!condition && m_Failure.empty()) m_Failure = m_Log.empty() ? what : m_Log.back() + ": " + what;
  }
  void ExpectMessage(const std::string& actual, const std::string& expected) {
    Expect(actual == expected, "gave \"" + actual + "\", expected \"" + (expected.empty() ? "success" : expected) +
                                   "\"");
  }
  // Every kind but 0 gives the DSA slot, so -1 or 2 would silently land there. Operations that
  // draw from AnyKind must deal with invalid kinds before they use the result.
  Numbers& Slot(int kind) { return kind == 0 ? m_Model.rsa : m_Model.dsa; }
  bool& Genuine(int kind) { return kind == 0 ? m_Model.rsaGenuine : m_Model.dsaGenuine; }
  // A kind: mostly valid, sometimes one no operation accepts.
  int AnyKind() { return Chance(10) ? (Chance(50) ? 2 : -1) : static_cast<int>(Pick(2)); }
  std::string Damage(std::string bytes, bool text);

  void Step() {
    const Fixtures& fx = Fixtures::Get();
    // Each case is equally likely, and loading has several so that slots are often filled. Where
    // blobs or XML do not work, another operation takes the turn, which keeps sequences at their
    // full length.
    switch (Pick(15)) {
      case 0: return Generate();
      case 1:
      case 2:
        if (!fx.good.empty()) return LoadFixture();
        return Dispose();
      case 3:
      case 4: return LoadDamaged();
      case 5: return LoadOddNames();
      case 6: return Save();
      case 7: return GetBlobs();
      case 8: return PublicTexts();
      case 9:
        if (fx.blobsBuilt) return SetBlob();
        return GetBlobs();
      case 10:
        if (fx.blobsBuilt) return SetDamagedBlob();
        return PublicTexts();
      case 11:
        if (fx.xmlBuilt) return XmlRoundTrip();
        return Save();
      case 12:
        if (fx.xmlBuilt) return XmlDamaged();
        return LoadFixture();
      case 13: return Dispose();
      default: return Chance(50) ? LoadFixture() : Save();
    }
  }

  void Install(int kind, const Outcome& out, bool genuine) {
    Slot(kind) = out.numbers;
    Genuine(kind) = genuine;
  }

  // A Load on this object must give what it gives on a fresh one, and leave
  // the other slot (all slots, on failure) as they were.
  void ApplyLoad(const std::string& name, const std::string& password, const Outcome& expected, bool genuine) {
    // On failure the function returns without touching the model, and Run's comparison after the
    // step then shows whether both slots were kept. On success only the slot of the returned kind
    // is replaced.
    Outcome actual;
    try {
      actual.kind = static_cast<int>(m_Ks.Load(tc::Text(name), tc::Text(password)));
      actual.numbers = actual.kind == 0 ? HeldRsa(m_Ks) : HeldDsa(m_Ks);
    } catch (const tc::Exception& e) {
      actual.message = e.what();
    }
    Expect(actual == expected, "Load gave another outcome than on a fresh object: \"" + actual.message + "\"");
    if (!actual.message.empty()) {
      // The expected outcome comes from the same library, so equality alone would accept any
      // message as long as it were repeated. This fixes the set that Load may give.
      Expect(actual.message == "Failed to import key from file." || actual.message == "Failed to import key." ||
                 actual.message == "Filename empty",
             "Load failed with \"" + actual.message + "\"");
      return;
    }
    Expect(Complete(actual.numbers), "Load installed an incomplete key");
    if (m_Failure.empty()) Install(actual.kind, actual, genuine);
  }

  void LoadFixture() {
    const Fixtures& fx = Fixtures::Get();
    // Needs a loadable fixture, which the test asserts before it starts any sequence. One draw in
    // five is from all files, so those the library refuses take part as well.
    const Fixture& f = Chance(80) ? *fx.good[Pick(fx.good.size())] : fx.files[Pick(fx.files.size())];
    const int which = Chance(70) ? 0 : static_cast<int>(Pick(3));
    const char* password = which == 0 ? kPass : which == 1 ? "" : "not-the-pass";
    Log("Load " + f.path + " with pass phrase \"" + password + "\"");
    const Outcome& expected = which == 0 ? f.right : which == 1 ? f.empty : f.wrong;
    // A file in the clear gives the same key whatever the pass phrase, so an outcome equal to the
    // right one also counts as a genuine key.
    ApplyLoad(f.path, password, expected, which == 0 || expected == f.right);
  }

  void LoadDamaged() {
    const Fixtures& fx = Fixtures::Get();
    if (fx.files.empty()) return Dispose();
    const Fixture& f = fx.files[Pick(fx.files.size())];
    const std::string original = ReadFile(f.path);
    const std::string path = m_Dir + "/damaged";
    if (f.text && Chance(20)) {
      // CR LF line ends read like LF ones in every text format.
      std::string crlf;
      for (char c : original) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      WriteFile(path, crlf);
      Log("Load " + f.path + " with CR LF line ends");
      return ApplyLoad(path, kPass, f.right, f.right.kind >= 0);
    }
    // Damage may miss anything that matters, so the copy can still load, perhaps with altered
    // numbers. The expected outcome is therefore measured on a fresh object, and the key is not
    // marked genuine: Save may refuse it.
    WriteFile(path, Damage(original, f.text));
    Log("Load a damaged copy of " + f.path);
    const Outcome expected = LoadFresh(path, kPass);
    ApplyLoad(path, kPass, expected, false);
  }

  void LoadOddNames() {
    switch (Pick(3)) {
      case 0:
        Log("Load of an empty name");
        return ApplyLoad("", kPass, Outcome{"Filename empty", -1, {}}, false);
      case 1:
        Log("Load of a name no file has");
        return ApplyLoad(m_Dir + "/no-such-file", kPass, Outcome{"Failed to import key from file.", -1, {}}, false);
      default: {
        // A PEM key given as the name itself.
        const std::string pem = ReadFile(DataPath("pem/rsa1024.pem"));
        Log("Load of PEM text in place of a name");
        return ApplyLoad(pem, "", LoadFresh(DataPath("pem/rsa1024.pem"), ""), true);
      }
    }
  }

  void Generate() {
    const int kind = AnyKind();
    int bits = 512;
    bool real = true;
    if (kind == 1) {
      // DSA has a budget counted down across all sequences, RSA one of two generations counted up
      // in each sequence. Once it is spent, only sizes of 0 or -5 are tried, which must fail and
      // so cost no time.
      real = s_DsaGenerations > 0;
      bits = 1024;
    }
    if (kind == 0 && m_RsaGenerations >= 2) real = false;
    if (!real || Chance(20)) bits = Chance(50) ? 0 : -5;
    Log("Generate(" + std::to_string(kind) + ", " + std::to_string(bits) + ")");
    const std::string message = MessageOf([&] { m_Ks.Generate(static_cast<SSHKeyTypes>(kind), bits); });
    if (kind != 0 && kind != 1) return ExpectMessage(message, "Invalid key type");
    if (bits > 0) {
      (kind == 0 ? m_RsaGenerations : s_DsaGenerations) += kind == 0 ? 1 : -1;
      ExpectMessage(message, "");
      Numbers held = kind == 0 ? HeldRsa(m_Ks) : HeldDsa(m_Ks);
      Expect(Complete(held), "Generate made an incomplete key");
      // The hex text 23 is 2 * 16 + 3 = 35.
      if (kind == 0) Expect(held.size() == kRsaCount && held[1] == "23", "public exponent is not 35");
      Install(kind, Outcome{"", kind, held}, true);
      return;
    }
    // Unlike a failed Load, a Generate refused for its size empties the slot of its kind, so the
    // old key is gone. An invalid kind returned earlier and leaves both slots alone.
    ExpectMessage(message, "Failed to generate new key.");
    Slot(kind).clear();
  }

  void Save() {
    const int form = static_cast<int>(Pick(3));  // 0: with a kind; 1: without; 2: an invalid kind
    // The longest pass phrase Load reads back whole, one byte more, and one
    // whose NUL byte would end it for Load.
    static const std::string kPasswords[] = {"", "abc", "fixture-pass", "a", std::string(1023, 'L'),
                                             std::string(1024, 'L'), std::string("nul\0byte", 8)};
    const std::string password = kPasswords[Pick(std::size(kPasswords))];
    // Form 2 takes its kind from AnyKind, so it is invalid only about one time in ten and
    // otherwise acts like form 0. Form 1 starts at -1 and gets its kind from the model below.
    int kind = form == 0 ? static_cast<int>(Pick(2)) : form == 2 ? AnyKind() : -1;
    const std::string path = m_Dir + "/saved.pem";
    // A known content in place beforehand lets the check after a failure show that Save did not
    // open or truncate the file.
    WriteFile(path, "untouched");
    Log("Save(" + (form == 1 ? std::string("no kind") : std::to_string(kind)) + ", a pass phrase of " +
        std::to_string(password.size()) + " bytes)");
    std::string expected;
    // With both slots filled, the RSA key is the one written.
    if (form == 1) {
      if (!m_Model.rsa.empty())
        kind = 0;
      else if (!m_Model.dsa.empty())
        kind = 1;
      else
        expected = "Keys not loaded or generated";
    }
    // The order of these tests is the order in which Save must complain. Kind 2 with the pass
    // phrase "abc" gives the message about length, not the one about the kind. An empty pass
    // phrase passes them all, and the one with a NUL is 8 bytes long, so only the NUL can stop it.
    if (expected.empty() && password.size() >= 1 && password.size() <= 3)
      expected = "Password too short. It should be at least 4 bytes.";
    else if (expected.empty() && password.size() > 1023)
      expected = "Password too long. It should be at most 1023 bytes.";
    else if (expected.empty() && password.find('\0') != std::string::npos)
      expected = "Password must not contain a NUL byte.";
    else if (expected.empty() && kind != 0 && kind != 1)
      expected = "Invalid key type";
    else if (expected.empty() && !Complete(Slot(kind)))
      expected = "Failed to write key.";
    // For a complete key that is not genuine, either success or "Failed to write key." is
    // accepted, because the model does not work out whether the numbers fit together. A genuine
    // key has no such leeway.
    const std::string message = MessageOf([&] {
      if (form == 1)
        m_Ks.Save(tc::Text(path), tc::Text(password));
      else
        m_Ks.Save(static_cast<SSHKeyTypes>(kind), tc::Text(path), tc::Text(password));
    });
    // A complete key of arbitrary numbers is written only when they belong together.
    if (expected.empty() && !Genuine(kind) && message == "Failed to write key.") expected = message;
    ExpectMessage(message, expected);
    if (!message.empty()) {
      Expect(ReadFile(path) == "untouched", "a failed Save changed the file");
      return;
    }
    // Whatever Save writes loads back as the key, under the same pass phrase.
    const Outcome back = LoadFresh(path, password);
    // The kind is part of the comparison, so this also proves that a Save without a kind wrote the
    // key the model chose.
    Expect(back == (Outcome{"", kind, Slot(kind)}), "the saved file does not read back as the key");
  }

  void GetBlobs() {
    const int kind = AnyKind();
    const bool rsa = kind == 0;
    Log("PrivateKey(" + std::to_string(kind) + ") and PublicKey");
    std::vector<std::uint8_t> priv, pub;
    const std::string privMessage = MessageOf([&] { priv = m_Ks.PrivateKey(static_cast<SSHKeyTypes>(kind)); });
    const std::string pubMessage = MessageOf([&] { pub = m_Ks.PublicKey(static_cast<SSHKeyTypes>(kind)); });
    if (kind != 0 && kind != 1) {
      ExpectMessage(privMessage, "Invalid key type.");
      return ExpectMessage(pubMessage, "Invalid key type.");
    }
    const Numbers& held = Slot(kind);
    const std::string name = rsa ? "RSA" : "DSA";
    if (held.empty()) {
      ExpectMessage(privMessage, name + " key not loaded or generated.");
      return ExpectMessage(pubMessage, name + " key not loaded or generated.");
    }
    const std::size_t count = rsa ? kRsaCount : kDsaCount, publicCount = rsa ? kRsaPublic : kDsaPublic;
    // The private and public parts are judged apart. After an XML import without private numbers,
    // an RSA slot has two numbers and six absent: PrivateKey must fail while PublicKey still
    // succeeds.
    if (AllNonzero(held, count)) {
      ExpectMessage(privMessage, "");
      Expect(priv == BlobOf(held, rsa, count), "the private-key blob is not the key's");
    } else {
      ExpectMessage(privMessage, name + " private key not valid.");
    }
    if (AllNonzero(held, publicCount)) {
      ExpectMessage(pubMessage, "");
      Expect(pub == BlobOf(held, rsa, publicCount), "the public-key blob is not the key's");
    } else {
      ExpectMessage(pubMessage, name + " public key not valid.");
    }
  }

  void PublicTexts() {
    const int kind = AnyKind();
    Log("PublicKeyOpenSSH(" + std::to_string(kind) + ") and PublicKeySSH");
    std::string line, block;
    const std::string lineMessage = MessageOf([&] { line = m_Ks.PublicKeyOpenSSH(static_cast<SSHKeyTypes>(kind)); });
    const std::string blockMessage = MessageOf([&] { block = m_Ks.PublicKeySSH(static_cast<SSHKeyTypes>(kind)); });
    if (kind != 0 && kind != 1) {
      ExpectMessage(lineMessage, "Invalid key type.");
      return ExpectMessage(blockMessage, "Invalid key type.");
    }
    if (Slot(kind).empty()) {
      const std::string expected = std::string(kind == 0 ? "RSA" : "DSA") + " key not loaded or generated.";
      ExpectMessage(lineMessage, expected);
      return ExpectMessage(blockMessage, expected);
    }
    // Once a slot is filled these texts must succeed, even with zero or absent numbers, where the
    // blob calls refuse. A slot of zeros left by a failed setter thus gives a line with empty
    // numbers.
    ExpectMessage(lineMessage, "");
    ExpectMessage(blockMessage, "");
    Expect(line == OpenSshLineOf(Slot(kind), kind == 0), "the OpenSSH line is not the key's");
    std::string joined;
    std::istringstream lines(block);
    std::string l;
    // Lines starting with four dashes are the begin and end markers. Everything else is joined, so
    // a header line in the block would make the comparison fail. Dropping 8 characters from the
    // OpenSSH line removes "ssh-rsa " or "ssh-dss ".
    while (std::getline(lines, l))
      if (l.rfind("----", 0) != 0) joined += l;
    Expect(joined == line.substr(8), "the SSH2 public-key block does not carry the key's blob");
  }

  // A blob from the model or from a fixture key, installed whole.
  void SetBlob() {
    const Fixtures& fx = Fixtures::Get();
    Numbers source;
    bool sourceRsa;
    if (!fx.good.empty() && Chance(70)) {
      const Fixture& f = *fx.good[Pick(fx.good.size())];
      source = f.right.numbers;
      sourceRsa = f.right.kind == 0;
    } else {
      sourceRsa = Chance(50);
      source = Slot(sourceRsa ? 0 : 1);
      // The model's slot can serve as a source only if every number is there and nonzero, as a
      // zero would be written with length 0 and the setter would stop at it.
      if (!AllNonzero(source, sourceRsa ? kRsaCount : kDsaCount)) return GetBlobs();
    }
    const std::vector<std::uint8_t> blob = BlobOf(source, sourceRsa, sourceRsa ? kRsaCount : kDsaCount);
    // Mostly into the slot of its kind; sometimes into the other one.
    const int kind = Chance(85) ? (sourceRsa ? 0 : 1) : (sourceRsa ? 1 : 0);
    ApplySetter(kind, std::string(blob.begin(), blob.end()), "a whole blob", true);
  }

  void SetDamagedBlob() {
    const Fixtures& fx = Fixtures::Get();
    if (fx.good.empty()) return GetBlobs();
    const Fixture& f = *fx.good[Pick(fx.good.size())];
    const bool rsa = f.right.kind == 0;
    const std::vector<std::uint8_t> whole = BlobOf(f.right.numbers, rsa, rsa ? kRsaCount : kDsaCount);
    std::string blob(whole.begin(), whole.end());
    std::string how;
    switch (Pick(6)) {
      case 0:
        // Pick gives at most size - 1, so at least one byte goes. A cut to nothing leaves the slot
        // unchanged, while any other cut clears it or fills its tail with zeros.
        blob.resize(Pick(blob.size()));
        how = "cut to " + std::to_string(blob.size()) + " bytes";
        break;
      case 1: {
        // A number stored with a leading zero byte reads as the same number.
        const std::size_t number = Pick(rsa ? kRsaCount : kDsaCount);
        // Past the 11 bytes of the name. The loop steps over a length and its bytes for each
        // number before the chosen one, so the offset ends on the length field of that number.
        std::size_t at = 11;
        for (std::size_t i = 0; i < number; ++i) {
          std::uint32_t length = 0;
          for (int k = 0; k < 4; ++k) length = (length << 8) | static_cast<unsigned char>(blob[at + k]);
          at += 4 + length;
        }
        std::uint32_t length = 0;
        for (int k = 0; k < 4; ++k) length = (length << 8) | static_cast<unsigned char>(blob[at + k]);
        // The length grows by one to cover the added byte: a number of 128 bytes gets length 129
        // and then 00 before its own bytes. With the old length the last byte would be read as
        // part of the next field.
        blob.replace(at, 4, U32(length + 1) + std::string(1, '\0'));
        how = "number " + std::to_string(number) + " with a leading zero";
        break;
      }
      case 2:
        blob += std::string(1 + Pick(9), '\x7f');
        how = "bytes after the last number";
        break;
      case 3:
        blob = Damage(blob, false);
        how = "damaged";
        break;
      case 4:
        // 0 to 3 bytes are too few for even the length of the name. None at all is refused with
        // the slot kept; 1 to 3 clear it.
        blob.resize(Pick(4));
        how = "of " + std::to_string(blob.size()) + " bytes";
        break;
      default:
        // One length set to 0: the numbers from there on stay zero.
        blob.replace(11, 4, U32(0));
        how = "first number of length 0";
        break;
    }
    const int kind = Chance(90) ? f.right.kind : AnyKind();
    ApplySetter(kind, blob, "a blob " + how, false);
  }

  void ApplySetter(int kind, const std::string& blob, const std::string& what, bool genuine) {
    Log("PrivateKey(" + std::to_string(kind) + ", " + what + ")");
    // The expectation depends on the kind and the blob alone, not on what the slot held. The model
    // is updated after a failure too, because the setter then still replaces or clears the slot.
    const SetterModel expected = ModelSetter(kind, blob);
    const std::string message = MessageOf([&] {
      m_Ks.PrivateKey(static_cast<SSHKeyTypes>(kind), std::vector<std::uint8_t>(blob.begin(), blob.end()));
    });
    ExpectMessage(message, expected.message);
    if (!expected.unchanged && m_Failure.empty()) {
      Slot(kind) = expected.slot;
      Genuine(kind) = genuine && expected.message.empty();
    }
  }

  // ToXmlString, then FromXmlString of its text on the same object.
  void XmlRoundTrip() {
    const int kind = AnyKind();
    const bool includePrivate = Chance(70);
    Log(std::string("ToXmlString(") + std::to_string(kind) + (includePrivate ? ", true)" : ", false)") +
        " and FromXmlString of it");
    std::string xml;
    const std::string message =
        MessageOf([&] { xml = m_Ks.ToXmlString(static_cast<SSHKeyTypes>(kind), includePrivate); });
    if (kind != 0 && kind != 1) return ExpectMessage(message, "Invalid key type.");
    Numbers& held = Slot(kind);
    if (held.empty()) return ExpectMessage(message, "Keys not loaded or generated.");
    const bool rsa = kind == 0;
    // Index 2 for RSA and 4 for DSA is the first private number. Without it ToXmlString refuses
    // even when only the public part is asked for.
    if (held[rsa ? 2 : 4] == "absent") return ExpectMessage(message, "Only public key is available.");
    ExpectMessage(message, "");
    Expect(xml.rfind(rsa ? "<RSAKeyValue>" : "<DSAKeyValue>", 0) == 0, "the XML text has another root");

    // What comes back: the numbers present, nonzero and included.
    Numbers back = held;
    bool required = true;
    // A zero number does not come back, so it turns into absent. If that happens to a public
    // number the import must fail, and the slot keeps what it had.
    for (std::size_t i = 0; i < back.size(); ++i) {
      const bool isPublic = i < (rsa ? kRsaPublic : kDsaPublic);
      if (back[i] == "0" || (!includePrivate && !isPublic)) back[i] = "absent";
      if (isPublic && back[i] == "absent") required = false;
    }
    if (Chance(30)) xml = Respace(xml);
    const std::string importMessage = MessageOf([&] { m_Ks.FromXmlString(tc::Text(xml)); });
    ExpectMessage(importMessage, required ? "" : "Failed to import key from XML data.");
    if (required && m_Failure.empty()) {
      // Must be worked out before held, a reference into the model, is overwritten. The key stays
      // genuine only if nothing was lost; exporting without the private numbers ends that.
      const bool whole = back == held;
      held = back;
      Genuine(kind) = Genuine(kind) && whole;
    }
  }

  // White space and bytes outside printable ASCII anywhere, tags in another
  // case: the text reads as its compact form.
  std::string Respace(const std::string& xml) {
    static const char kNoise[] = {' ', '\t', '\n', '\r', '\x01', '\x80', '\xff'};
    std::string out;
    bool inTag = false;
    for (char c : xml) {
      if (c == '<') inTag = true;
      if (c == '>') inTag = false;
      // Noise goes in front of about one character in ten, inside tags and values alike. Only tag
      // characters are lowered, since letter case carries meaning in the Base64 values.
      if (Chance(10)) out += kNoise[Pick(sizeof kNoise)];
      out += inTag ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
    }
    return out;
  }

  // A damaged XML text: what it gives on a fresh object it must give here,
  // and on failure leave both slots as they were.
  void XmlDamaged() {
    const Fixtures& fx = Fixtures::Get();
    std::string xml;
    if (!fx.xmlTexts.empty() && Chance(60)) {
      xml = fx.xmlTexts[Pick(fx.xmlTexts.size())];
    } else {
      const int kind = static_cast<int>(Pick(2));
      // ToXmlString is called below without catching its message, so the slot must be one it
      // accepts. Otherwise XmlRoundTrip runs, which expects the refusals.
      if (Slot(kind).empty() || Slot(kind)[kind == 0 ? 2 : 4] == "absent") return XmlRoundTrip();
      xml = m_Ks.ToXmlString(static_cast<SSHKeyTypes>(kind), Chance(50));
    }
    std::string how = "damaged";
    switch (Pick(4)) {
      case 0:
        xml = Damage(xml, true);
        break;
      case 1:
        xml = Respace(xml);
        how = "respaced";
        break;
      case 2:
        // Overwrites the three letters after the first "<": text from ToXmlString then opens with
        // <ECDKeyValue> while its closing tag keeps the old name.
        xml.replace(1, 3, "ECD");
        how = "with another root";
        break;
      default:
        xml.resize(Pick(xml.size()));
        how = "cut";
        break;
    }
    Log("FromXmlString of a " + how + " XML text");
    // Measured before the call on this object. Respaced or damaged text may still import, so
    // neither success nor failure is assumed.
    const Outcome expected = XmlFresh(xml);
    const std::string message = MessageOf([&] { m_Ks.FromXmlString(tc::Text(xml)); });
    ExpectMessage(message, expected.message);
    if (!message.empty()) {
      Expect(message == "Failed to import key from XML data." || message == "Invalid key type.",
             "FromXmlString failed with \"" + message + "\"");
      return;
    }
    const Numbers held = expected.kind == 0 ? HeldRsa(m_Ks) : HeldDsa(m_Ks);
    Expect(held == expected.numbers, "FromXmlString installed another key than on a fresh object");
    // Marked as not genuine even if the text came through unharmed, because damage may have
    // changed a number without breaking the import.
    if (m_Failure.empty()) Install(expected.kind, expected, false);
  }

  void Dispose() {
    Log("Dispose");
    m_Ks.Dispose();
    // Resets the genuine marks along with both slots.
    m_Model = Model();
  }
};

int Sequence::s_DsaGenerations = 1;
std::map<std::string, int> Sequence::s_Counts;

// Works on its own copy. Binary data gets one of four kinds of damage; text has a fifth, the
// removal of a line. Empty input goes back as it is, since Pick cannot choose from nothing.
std::string Sequence::Damage(std::string bytes, bool text) {
  if (bytes.empty()) return bytes;
  switch (Pick(text ? 5 : 4)) {
    case 0:
      bytes.resize(Pick(bytes.size()));
      break;
    case 1:
      // One to four single-bit flips. Two may hit the same bit and cancel out, and the byte
      // written by the next case may equal the old one, so callers must not assume that the result
      // differs.
      for (std::size_t i = 0, n = 1 + Pick(4); i < n; ++i) bytes[Pick(bytes.size())] ^= static_cast<char>(1 << Pick(8));
      break;
    case 2:
      bytes[Pick(bytes.size())] = static_cast<char>(Pick(256));
      break;
    case 3: {
      // The length is held to the bytes that remain: with 10 bytes and a start at 7, it is 1 to 3.
      // The piece is copied to a random place, so the original stays and the data grows.
      const std::size_t at = Pick(bytes.size()), length = 1 + Pick(std::min<std::size_t>(64, bytes.size() - at));
      bytes.insert(Pick(bytes.size()), bytes.substr(at, length));
      break;
    }
    default: {
      // One line taken out.
      std::size_t start = bytes.find('\n', Pick(bytes.size()));
      if (start == std::string::npos) break;
      const std::size_t end = bytes.find('\n', start + 1);
      bytes.erase(start, end == std::string::npos ? std::string::npos : end - start);
      break;
    }
  }
  return bytes;
}

TEST(Invariants, RandomSequencesKeepTheModel) {
  const Fixtures& fx = Fixtures::Get();
  // Steps whose operations are missing are left out (EveryFixtureLoadsAsItsKey
  // says which), so that the other operations are still checked.
  ASSERT_FALSE(fx.good.empty()) << "no fixture loads";

  // 0 stands for no replay. A replay runs that one seed and ignores the first-seed and count
  // settings, but the number of steps still applies and must match the failing run.
  const std::uint64_t replay = EnvNumber("TESSARIL_INVARIANTS_SEED", 0);
  const std::uint64_t first = replay ? replay : EnvNumber("TESSARIL_INVARIANTS_FIRST_SEED", 1);
  const std::uint64_t count = replay ? 1 : EnvNumber("TESSARIL_INVARIANTS_SEQUENCES", 40);
  const int steps = static_cast<int>(EnvNumber("TESSARIL_INVARIANTS_STEPS", 60));
  TempDir dir;
  // By default seeds 1 to 40 run with 60 steps each, up to 2400 steps. Each sequence has a new key
  // store but shares the directory, where steps write their files anew before reading them.
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const std::string failure = Sequence(seed, dir.path().string()).Run(steps);
    if (!failure.empty()) {
      ADD_FAILURE() << "sequence " << seed << " failed (replay with TESSARIL_INVARIANTS_SEED=" << seed << "): "
                    << failure;
      break;
    }
  }
  std::cout << "steps run:";
  for (const auto& [op, n] : Sequence::s_Counts) std::cout << " " << op << " " << n << ";";
  std::cout << "\n";
}

// The fixtures of every format reach the sequences: every file loads with
// the fixtures' pass phrase, except those of forms the library does not
// read, and files made from one PEM key hold its numbers.
TEST(Invariants, EveryFixtureLoadsAsItsKey) {
  const Fixtures& fx = Fixtures::Get();
  // Keyed by file name without the folder, so an entry applies to a file of that name in any
  // format. A fixture that is meant to be refused must be listed here with its exact message.
  const std::map<std::string, std::string> refused = {
      {"ec256.pem", "Failed to import key."},
      {"ed25519.pem", "Failed to import key."},
      {"rsa2048-v3.ppk", "Failed to import key from file."},
      {"rsa1024-enc.key", "Failed to import key from file."},  // cipher number 3
      // More than two primes: no held key carries them.
      {"rsa1024-3primes.pem", "Failed to import key."},
      {"rsa1024-3primes-pkcs8.pem", "Failed to import key."},
  };
  for (const char* folder : {"pem", "ssh1", "putty", "vandyke", "sshcom"}) {
    bool loads = false;
    // The folder is looked for as a path component, which also finds the VanDyke files made in the
    // temporary directory. That format passes even with no fixture folder of its own.
    for (const Fixture* f : fx.good) loads = loads || f->path.find(std::string("/") + folder + "/") != std::string::npos;
    EXPECT_TRUE(loads) << "no fixture of " << folder << " loads";
  }
  for (const Fixture& f : fx.files) {
    const std::string name = std::filesystem::path(f.path).filename().string();
    if (auto it = refused.find(name); it != refused.end()) {
      EXPECT_EQ(f.right.message, it->second) << f.path;
      continue;
    }
    EXPECT_EQ(f.right.message, "") << f.path;
    // The SSH-1 fixture is a key of its own; the PEM rsa1024 files are one.
    const bool pem = f.path.find("/pem/") != std::string::npos;
    for (const char* key : {"rsa2048", "dsa1024", "rsa1024"}) {
      // The match is by prefix, so rsa2048-enc.vdk is checked against the numbers of rsa2048.pem.
      // A new fixture whose name starts with one of these keys must hold that same key.
      if (name.rfind(key, 0) != 0 || (!pem && std::string(key) == "rsa1024")) continue;
      EXPECT_EQ(f.right.numbers, testing_support::PemNumbers(DataPath("pem/" + std::string(key) + ".pem"))) << f.path;
    }
  }
  // The sequences quietly swap out operations that do not work, so these two checks are what makes
  // a broken blob or XML path fail.
  EXPECT_TRUE(fx.blobsBuilt) << "a private-key blob does not read back as its key";
  EXPECT_TRUE(fx.xmlBuilt) << "an XML key value does not read back as its key";
}

// A key that loads saves as one that OpenSSL's own check accepts, in the
// clear and under a pass phrase: no fixture of any format gives numbers that
// do not belong together.
TEST(Invariants, EveryKeyThatLoadsSavesAsAValidKey) {
  if (!testing_support::HaveTool("openssl")) GTEST_SKIP() << "no openssl command";
  const Fixtures& fx = Fixtures::Get();
  TempDir dir;
  const std::string saved = dir.Path("saved.pem");
  for (const Fixture* f : fx.good) {
    for (const char* password : {"", kPass}) {
      SCOPED_TRACE(f->path + (*password ? " saved encrypted" : " saved in the clear"));
      tc::Tessaril ks;
      const auto kind = static_cast<SSHKeyTypes>(f->right.kind);
      ks.Load(tc::Text(f->path), tc::Text(kPass));
      // The fixture is opened with its own pass phrase, while the copy is saved under the one
      // being tried, so every key is written both ways whatever form it came in. The same file is
      // overwritten each time.
      ks.Save(kind, tc::Text(saved), tc::Text(password));
      std::string report;
      // An exit status of 0 means that OpenSSL could read the file and found the key consistent.
      // Its error output is joined to the report, so a failure shows the reason.
      EXPECT_EQ(testing_support::RunCommand("openssl pkey -check -noout -passin pass:" + std::string(password) +
                                                " -in '" + saved + "' 2>&1",
                                            &report),
                0)
          << report;
    }
  }
}

}  // namespace
