// XML key values: ToXmlString, FromXmlString and the element scanner under them.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <string>
#include <vector>

#include "core/Buffer.h"
#include "core/Keys.h"
#include "keystore/XmlNode.h"
#include "platform/Runtime.h"
#include "support/TestSupport.h"
#include "tessaril/Tessaril.h"

namespace tc = Farrowin::Security::Cryptography;
using tc::SSHKeyTypes;
using tc::TessarilTestPeer;
using testing_support::DataPath;
using testing_support::HeldDsa;
using testing_support::HeldRsa;
using testing_support::Hex;

namespace {

constexpr char kImportFailed[] = "Failed to import key from XML data.";

// Takes raw bytes, so the caller decides whether a leading zero byte is part of the number.
std::string B64(const std::string& bytes) {
  return Farrowin::Platform::ToBase64String(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Escapes nothing and uses one name for both tags. Cases that need tags that differ or are never
// closed spell out the text by hand.
std::string El(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
std::string RsaText(const std::string& children) { return "<RSAKeyValue>" + children + "</RSAKeyValue>"; }
std::string DsaText(const std::string& children) { return "<DSAKeyValue>" + children + "</DSAKeyValue>"; }

// Numbers in the order of testing_support::Numbers: n e d p q dmp1 dmq1 iqmp.
std::vector<std::string> Rsa(const std::string& n, const std::string& e, const std::string& d = "absent",
                             const std::string& p = "absent", const std::string& q = "absent",
                             const std::string& dmp1 = "absent", const std::string& dmq1 = "absent",
                             const std::string& iqmp = "absent") {
  // "absent" is what Hex gives for a null number, so a number the key lacks stays distinct from
  // one held as zero, which reads "0". A public key is therefore written as Rsa(n, e).
  return {n, e, d, p, q, dmp1, dmq1, iqmp};
}
// p q g pub priv.
std::vector<std::string> Dsa(const std::string& p, const std::string& q, const std::string& g,
                             const std::string& pub, const std::string& priv = "absent") {
  // pub is filled from the element X and priv from Y: P, Q, G and X holding 1, 2, 3 and 4 give
  // Dsa("1", "2", "3", "4"), with priv absent.
  return {p, q, g, pub, priv};
}

// The element names of a text, in order, opening tags only.
std::vector<std::string> Elements(const std::string& text) {
  // Collects the text between each opening '<' and the next '>'. For "<P>AQ==</P>" the first '<'
  // is at 0 and '>' at 2, so the name is the one character "P". The scan then goes on to the '<'
  // of "</P>", which the slash rules out. Content is not checked here, just names and their order.
  std::vector<std::string> names;
  for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    if (text[at + 1] == '/') continue;
    names.push_back(text.substr(at + 1, text.find('>', at) - at - 1));
  }
  return names;
}

// Modulus 0x010001 and exponent 0x23.
const std::string kN = El("Modulus", "AQAB");
// 0x23 is 35, the exponent that Generate gives its RSA keys, so the export test expects the same
// "Iw==".
const std::string kE = El("Exponent", "Iw==");
// DSA numbers 1, 2, 3, 4 and 5.
const std::string kP = El("P", "AQ=="), kQ = El("Q", "Ag=="), kG = El("G", "Aw=="), kX = El("X", "BA=="),
                  kY = El("Y", "BQ==");

// An object holding the RSA and DSA keys of the PEM fixtures, so that every
// test sees what an import changes and what it leaves.
class XmlKeyTest : public ::testing::Test {
 protected:
  // Both keys live in one object, since a load of one kind leaves the other in place. The numbers
  // are kept as hex text and not as pointers, so they can still be compared after an import has
  // replaced the key.
  void SetUp() override {
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
    rsaBefore = HeldRsa(ks);
    dsaBefore = HeldDsa(ks);
  }
  tc::Tessaril ks;
  std::vector<std::string> rsaBefore, dsaBefore;
};

// The length adds up as 13 for the root tag, 9 for <Modulus>, 172 for the modulus, 10 and 10 for
// </Modulus> and <Exponent>, 4 for "Iw==", 11 for </Exponent> and 14 for the closing root: 243.
// The modulus starts at 13 + 9 = 22, and its 128 bytes make 43 base64 groups of 4 characters.
TEST(XmlExport, Rsa1024WithExponent35IsA243CharacterText) {
  tc::Tessaril ks;
  ks.Generate(SSHKeyTypes::RSAKey, 1024);
  const std::string text = ks.ToXmlString(SSHKeyTypes::RSAKey, false);
  // Has to stop the test on failure: substr throws when the text is shorter than 22 characters.
  ASSERT_EQ(text.size(), 243u);
  const std::string modulus = text.substr(22, 172);
  EXPECT_EQ(text, "<RSAKeyValue><Modulus>" + modulus + "</Modulus><Exponent>Iw==</Exponent></RSAKeyValue>");
  const tc::RsaKey& key = *TessarilTestPeer::Rsa(ks);
  // A 1024-bit modulus fills exactly 128 bytes, so BN_bn2bin needs no padding. The comparison
  // below matters beyond the length check, because 129 bytes, with a zero sign byte in front,
  // would also encode to 172 characters.
  std::string n(128, '\0');
  BN_bn2bin(key.n.get(), reinterpret_cast<unsigned char*>(n.data()));
  EXPECT_EQ(modulus, B64(n));
}

TEST(XmlExport, ElementOrderAndTheDsaMapping) {
  tc::Tessaril ks;
  ks.Load(DataPath("pem/rsa2048.pem"));
  ks.Load(DataPath("pem/dsa1024.pem"));
  // D comes last in the text, while Numbers lists d third. Lists are compared whole, so a moved
  // element fails as surely as a lost one.
  EXPECT_EQ(Elements(ks.ToXmlString(SSHKeyTypes::RSAKey, true)),
            (std::vector<std::string>{"RSAKeyValue", "Modulus", "Exponent", "P", "Q", "DP", "DQ", "InverseQ", "D"}));
  EXPECT_EQ(Elements(ks.ToXmlString(SSHKeyTypes::RSAKey, false)),
            (std::vector<std::string>{"RSAKeyValue", "Modulus", "Exponent"}));
  // X is the public value here and Y the private one, which is why the public text below keeps X
  // and drops Y.
  EXPECT_EQ(Elements(ks.ToXmlString(SSHKeyTypes::DSAKey, true)),
            (std::vector<std::string>{"DSAKeyValue", "P", "Q", "G", "X", "Y"}));
  EXPECT_EQ(Elements(ks.ToXmlString(SSHKeyTypes::DSAKey, false)),
            (std::vector<std::string>{"DSAKeyValue", "P", "Q", "G", "X"}));
}

// The fixtures were written from `openssl rsa|dsa -text` dumps (see the
// README), so they check writer and reader against numbers found without
// this library.
TEST(XmlExport, MatchesTextsComputedIndependently) {
  for (const char* name : {"rsa2048", "dsa1024"}) {
    SCOPED_TRACE(name);
    const std::string pem = DataPath(std::string("pem/") + name + ".pem");
    const std::string xml = testing_support::ReadFile(DataPath(std::string("xml/") + name + ".xml"));
    // The first letter of the fixture's name picks the kind, so a fixture added to the list has to
    // start with 'r' for RSA and with another letter for DSA.
    const bool rsa = name[0] == 'r';
    const SSHKeyTypes kind = rsa ? SSHKeyTypes::RSAKey : SSHKeyTypes::DSAKey;

    tc::Tessaril loaded;
    loaded.Load(pem);
    // Compared byte for byte, so even a line end added to the XML fixture makes this fail.
    EXPECT_EQ(loaded.ToXmlString(kind, true), xml);

    tc::Tessaril imported;
    imported.FromXmlString(xml);
    // The import is checked against the PEM file's numbers and not by exporting again, so that a
    // mistake shared by writer and reader cannot cancel out.
    EXPECT_EQ(rsa ? HeldRsa(imported) : HeldDsa(imported), testing_support::PemNumbers(pem));
    // An empty list means that no key of that kind is held at all, unlike a key with "absent"
    // numbers.
    EXPECT_EQ(rsa ? HeldDsa(imported) : HeldRsa(imported), std::vector<std::string>{});
  }
}

TEST(XmlExport, Failures) {
  tc::Tessaril ks;
  // The object holds no key yet, and still the complaint is about the kind: the kind is checked
  // before the key's presence.
  EXPECT_THROW_MESSAGE(ks.ToXmlString(static_cast<SSHKeyTypes>(2), true), "Invalid key type.");
  EXPECT_THROW_MESSAGE(ks.ToXmlString(static_cast<SSHKeyTypes>(-1), false), "Invalid key type.");
  EXPECT_THROW_MESSAGE(ks.ToXmlString(SSHKeyTypes::RSAKey, false), "Keys not loaded or generated.");
  EXPECT_THROW_MESSAGE(ks.ToXmlString(SSHKeyTypes::DSAKey, true), "Keys not loaded or generated.");
  // With a DSA key held, asking for RSA still fails, so each kind is looked up on its own.
  ks.Load(DataPath("pem/dsa1024.pem"));
  EXPECT_THROW_MESSAGE(ks.ToXmlString(SSHKeyTypes::RSAKey, true), "Keys not loaded or generated.");
}

TEST_F(XmlKeyTest, RoundTrips) {
  for (SSHKeyTypes kind : {SSHKeyTypes::RSAKey, SSHKeyTypes::DSAKey}) {
    const bool rsa = kind == SSHKeyTypes::RSAKey;
    SCOPED_TRACE(rsa ? "RSA" : "DSA");
    const auto held = rsa ? rsaBefore : dsaBefore;

    tc::Tessaril full;
    full.FromXmlString(ks.ToXmlString(kind, true));
    EXPECT_EQ(rsa ? HeldRsa(full) : HeldDsa(full), held);
    // Comparing the texts as well shows that an imported key writes the same elements as the
    // loaded one.
    EXPECT_EQ(full.ToXmlString(kind, true), ks.ToXmlString(kind, true));

    tc::Tessaril pub;
    pub.FromXmlString(ks.ToXmlString(kind, false));
    // held[0] and held[1] are n and e; for DSA the first four are p, q, g and the public value.
    // The helpers fill the rest with "absent", so a private number that leaked into the public
    // text would show up here.
    EXPECT_EQ(rsa ? HeldRsa(pub) : HeldDsa(pub),
              rsa ? Rsa(held[0], held[1]) : Dsa(held[0], held[1], held[2], held[3]));
    // A key imported without private numbers cannot be exported again, not even as a public text.
    // Callers who want to pass on a public text have to keep the one they imported.
    EXPECT_THROW_MESSAGE(pub.ToXmlString(kind, false), "Only public key is available.");
    EXPECT_THROW_MESSAGE(pub.ToXmlString(kind, true), "Only public key is available.");
  }
  // The exports changed nothing.
  EXPECT_EQ(HeldRsa(ks), rsaBefore);
  // Both kinds were exported above, with and without private numbers, from the object that the
  // later comparisons relied on.
  EXPECT_EQ(HeldDsa(ks), dsaBefore);
}

TEST_F(XmlKeyTest, PartialAndZeroNumbersOnExport) {
  // Private numbers are taken one by one; what is absent or zero is not written.
  ks.FromXmlString(RsaText(kN + kE + El("DQ", "AA==") + El("D", "Bw==")));
  // The fixture's p, q and the other private numbers are gone: an import puts a whole new key in
  // place and does not merge into the old one. DQ was one zero byte, so it is held as "0" and not
  // as absent.
  EXPECT_EQ(HeldRsa(ks), Rsa("10001", "23", "7", "absent", "absent", "absent", "0"));
  // DQ is left out because its value is zero, so a zero number does not survive an export followed
  // by an import.
  EXPECT_EQ(ks.ToXmlString(SSHKeyTypes::RSAKey, true), RsaText(kN + kE + El("D", "Bw==")));

  ks.FromXmlString(RsaText(El("Modulus", "AA==") + kE + El("D", "Bw==")));
  // The DQ of the import before is absent again, since this text did not name it.
  EXPECT_EQ(HeldRsa(ks), Rsa("0", "23", "7"));
  // The rule for zero holds for required numbers too. The exported text has no Modulus, and
  // importing it would fail.
  EXPECT_EQ(ks.ToXmlString(SSHKeyTypes::RSAKey, false), RsaText(kE));
  EXPECT_EQ(HeldDsa(ks), dsaBefore);
}

struct ImportCase {
  const char* name;
  std::string text;
  const char* message;  // null: the import succeeds
  // Looked at just when the import succeeds; it then says which key must hold the numbers and
  // which must be unchanged. Failure cases fill it in to complete the row.
  SSHKeyTypes kind;
  std::vector<std::string> numbers;
};

void RunImportCases(tc::Tessaril& ks, const std::vector<std::string>& rsaBefore,
                    const std::vector<std::string>& dsaBefore, const std::vector<ImportCase>& cases) {
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Both keys are dropped and loaded again for every case, so that a key left by one case cannot
    // make the next one pass.
    TessarilTestPeer::Rsa(ks).reset();
    TessarilTestPeer::Dsa(ks).reset();
    ks.Load(DataPath("pem/rsa1024.pem"));
    ks.Load(DataPath("pem/dsa1024.pem"));
    if (c.message) {
      EXPECT_THROW_MESSAGE(ks.FromXmlString(c.text), c.message);
      // A refused import leaves both keys as they were, including the one of the kind it was about
      // to replace. The new key must therefore be complete before it takes the old one's place.
      EXPECT_EQ(HeldRsa(ks), rsaBefore);
      EXPECT_EQ(HeldDsa(ks), dsaBefore);
      continue;
    }
    EXPECT_NO_THROW(ks.FromXmlString(c.text));
    const bool rsa = c.kind == SSHKeyTypes::RSAKey;
    EXPECT_EQ(rsa ? HeldRsa(ks) : HeldDsa(ks), c.numbers);
    // A successful import touches one kind; the other must still hold the fixture's numbers.
    EXPECT_EQ(rsa ? HeldDsa(ks) : HeldRsa(ks), rsa ? dsaBefore : rsaBefore);
  }
}

// Bytes up to the blank and from 0x80 up are dropped before the text is scanned, in names as well
// as in content: "A Q\nA\tB" becomes "AQAB", which decodes to 0x010001. DEL, 0x7f, is in neither
// range, so it stays and spoils the base64. One pair of < and > around the content is taken off,
// while a lone final > stays and makes the decoding fail.
TEST_F(XmlKeyTest, ImportForms) {
  const auto rsaKey = SSHKeyTypes::RSAKey, dsaKey = SSHKeyTypes::DSAKey;
  const auto plain = Rsa("10001", "23");
  // Some literals below are split, as in "AQ\x80" "AB", because a hex escape takes in every hex
  // digit that follows it and would swallow the A and B. The text with a NUL gives its length, as
  // the string would otherwise end at the NUL.
  RunImportCases(ks, rsaBefore, dsaBefore, {
      {"compact", RsaText(kN + kE), nullptr, rsaKey, plain},
      {"indented", "  <RSAKeyValue>\r\n    <Modulus>AQAB</Modulus>\n\t<Exponent>Iw==</Exponent>\n</RSAKeyValue>\n",
       nullptr, rsaKey, plain},
      {"blanks inside names and base64",
       "<RSA KeyValue><Mod ulus>A Q\nA\tB</Modu lus><Exponent>I w = =</Exponent></RSAKeyValue >", nullptr, rsaKey,
       plain},
      {"control and non-ASCII bytes vanish",
       "\x01<RSAKeyValue>\x1f<Modulus>\xc3\xa9" "AQ\x80" "AB\xff</Modulus>" + kE + "</RSAKeyValue>\x7f", nullptr,
       rsaKey, plain},
      {"DEL is kept", RsaText(El("Modulus", "AQ\x7f" "AB") + kE), kImportFailed, rsaKey, {}},
      {"a NUL ends the text", RsaText(kN + kE) + std::string("\0junk", 5), nullptr, rsaKey, plain},
      {"names in any case", "<rsakeyvalue><MODULUS>AQAB</MODULUS><eXpOnEnT>Iw==</eXpOnEnT></rsakeyvalue>", nullptr,
       rsaKey, plain},
      {"text around the root", "junk" + RsaText(kN + kE) + "<more>", nullptr, rsaKey, plain},
      {"content wrapped in < and >", RsaText(El("Modulus", "<AQAB>") + kE), nullptr, rsaKey, plain},
      {"a final > alone is kept", RsaText(El("Modulus", "AQAB>") + kE), kImportFailed, rsaKey, {}},
      {"all private numbers", RsaText(kN + kE + El("P", "Ag==") + El("Q", "Aw==") + El("DP", "BA==") +
                                      El("DQ", "BQ==") + El("InverseQ", "Bg==") + El("D", "Bw==")),
       nullptr, rsaKey, Rsa("10001", "23", "7", "2", "3", "4", "5", "6")},
      {"other names skipped", RsaText(kG + kX + El("Foo", "AQ==") + kN + kY + kE), nullptr, rsaKey, plain},
      {"zero counts as present", RsaText(El("Modulus", "AA==") + kE), nullptr, rsaKey, Rsa("0", "23")},
      {"dsa", DsaText(kP + kQ + kG + kX), nullptr, dsaKey, Dsa("1", "2", "3", "4")},
      {"dsa with Y", DsaText(kP + kQ + kG + kX + kY), nullptr, dsaKey, Dsa("1", "2", "3", "4", "5")},
      {"dsa in any case", "<dsakeyvalue><p>AQ==</p><q>Ag==</q><g>Aw==</g><x>BA==</x></dsakeyvalue>",
       nullptr, dsaKey, Dsa("1", "2", "3", "4")},
      // X is the public value: a text in the common convention has them the other way round.
      {"common convention, Y only", DsaText(kP + kQ + kG + El("Y", "BA==")), kImportFailed, dsaKey, {}},
      {"common convention, X and Y", DsaText(kP + kQ + kG + El("Y", "BA==") + El("X", "BQ==")), nullptr, dsaKey,
       Dsa("1", "2", "3", "5", "4")},
  });
}

// Names are compared without regard to case, but a closing tag must repeat its opening tag
// exactly. That is why a root closed as </rsakeyvalue> fails although a root written in lower case
// throughout is accepted.
TEST_F(XmlKeyTest, ImportFailures) {
  const auto rsaKey = SSHKeyTypes::RSAKey, dsaKey = SSHKeyTypes::DSAKey;
  // A root that can be cut but has an unknown name gives "Invalid key type."; the other failures
  // give the general message. An XML declaration or a comment is itself taken as the first
  // element, and no closing tag matches it. An attribute becomes part of the root's tag, so
  // </RSAKeyValue> does not close it. "AR==" fails because R is 17, binary 010001, and its low
  // four bits, which belong to no byte, are not zero.
  RunImportCases(ks, rsaBefore, dsaBefore, {
      {"empty", "", kImportFailed, rsaKey, {}},
      {"white space only", " \r\n\t", kImportFailed, rsaKey, {}},
      {"no element", "RSAKeyValue", kImportFailed, rsaKey, {}},
      {"empty tag", "<>AQAB</>", kImportFailed, rsaKey, {}},
      {"no closing tag", "<RSAKeyValue>" + kN + kE, kImportFailed, rsaKey, {}},
      {"empty root", "<RSAKeyValue></RSAKeyValue>", kImportFailed, rsaKey, {}},
      {"self-closing root", "<RSAKeyValue/>", kImportFailed, rsaKey, {}},
      {"root closed in another case", "<RSAKeyValue>" + kN + kE + "</rsakeyvalue>", kImportFailed, rsaKey, {}},
      {"XML declaration", "<?xml version=\"1.0\"?>" + RsaText(kN + kE), kImportFailed, rsaKey, {}},
      {"comment", "<!-- key -->" + RsaText(kN + kE), kImportFailed, rsaKey, {}},
      {"attribute on the root", "<RSAKeyValue xmlns=\"urn:x\">" + kN + kE + "</RSAKeyValue>", kImportFailed, rsaKey,
       {}},
      {"other root name", "<ECKeyValue>" + kN + kE + "</ECKeyValue>", "Invalid key type.", rsaKey, {}},
      {"other root name, cut root", "<RSAKeyValu>" + kN + kE + "</RSAKeyValu>", "Invalid key type.", rsaKey, {}},
      {"no exponent", RsaText(kN), kImportFailed, rsaKey, {}},
      {"no modulus", RsaText(kE + El("D", "Bw==")), kImportFailed, rsaKey, {}},
      {"modulus does not decode", RsaText(El("Modulus", "AQA") + kE), kImportFailed, rsaKey, {}},
      {"modulus with bad pad", RsaText(El("Modulus", "AQ=") + kE), kImportFailed, rsaKey, {}},
      {"modulus with leftover bits", RsaText(El("Modulus", "AR==") + kE), kImportFailed, rsaKey, {}},
      {"dsa without G", DsaText(kP + kQ + kX + kY), kImportFailed, dsaKey, {}},
      {"dsa without X", DsaText(kP + kQ + kG + kY), kImportFailed, dsaKey, {}},
      {"dsa names in an RSA root", RsaText(kP + kQ + kG + kX), kImportFailed, rsaKey, {}},
  });
}

// An element that cannot be cut ends the reading of children: nothing after
// it is read, while what came before stands.
TEST_F(XmlKeyTest, ChildrenEndAtTheFirstElementThatCannotBeCut) {
  const auto rsaKey = SSHKeyTypes::RSAKey;
  const auto plain = Rsa("10001", "23");
  // D stands behind the broken element as a marker: if reading went on past it, d would be 7
  // instead of absent. The last case shows the contrast, where junk between children is passed
  // over and D is read.
  const std::string d = El("D", "Bw==");
  // Whether the import succeeds depends on what was read before the break. With the broken element
  // first there is no modulus and the text is refused; after Modulus and Exponent the same element
  // does no harm.
  RunImportCases(ks, rsaBefore, dsaBefore, {
      {"empty element first", RsaText("<P></P>" + kN + kE), kImportFailed, rsaKey, {}},
      {"empty element last", RsaText(kN + kE + "<P></P>" + d), nullptr, rsaKey, plain},
      {"self-closing element first", RsaText("<D/>" + kN + kE), kImportFailed, rsaKey, {}},
      {"self-closing element last", RsaText(kN + kE + "<D/>" + d), nullptr, rsaKey, plain},
      {"element never closed", RsaText(kN + kE + "<P>Ag==" + d), nullptr, rsaKey, plain},
      {"closed in another case", RsaText(kN + "<Exponent>Iw==</exponent>" + d), kImportFailed, rsaKey, {}},
      {"empty tag", RsaText(kN + kE + "<>" + d), nullptr, rsaKey, plain},
      {"junk between children", RsaText(kN + "junk" + kE + "junk" + d), nullptr, rsaKey, Rsa("10001", "23", "7")},
  });
}

TEST_F(XmlKeyTest, DuplicateNamesAndNumberSizes) {
  const auto rsaKey = SSHKeyTypes::RSAKey;
  // 8191 bytes is the largest number accepted and 8192 the first refused. With every byte 0xff, a
  // number cut short or shifted would not match the expected digits.
  const std::string bytes8191(8191, '\xff'), bytes8192(8192, '\xff');
  std::string hex8191;
  for (int i = 0; i < 8191; ++i) hex8191 += "ff";
  // Among elements of the same name the last one that decodes wins: "AQAA" turns 0x10001 into
  // 0x10000, while "!!" leaves 0x10001 standing. A number of 8192 bytes counts as one that does
  // not decode, so it is fatal alone but harmless after a good one.
  RunImportCases(ks, rsaBefore, dsaBefore, {
      {"later one decodes", RsaText(kN + kE + El("Modulus", "AQAA")), nullptr, rsaKey, Rsa("10000", "23")},
      {"later one in another case", RsaText(kN + kE + El("MODULUS", "AQAA")), nullptr, rsaKey, Rsa("10000", "23")},
      {"later one does not decode", RsaText(kN + kE + El("Modulus", "!!")), nullptr, rsaKey, Rsa("10001", "23")},
      {"8191 bytes", RsaText(El("Modulus", B64(bytes8191)) + kE), nullptr, rsaKey, Rsa(hex8191, "23")},
      {"8192 bytes", RsaText(El("Modulus", B64(bytes8192)) + kE), kImportFailed, rsaKey, {}},
      {"8192 bytes after a good one", RsaText(kN + El("Modulus", B64(bytes8192)) + kE), nullptr, rsaKey,
       Rsa("10001", "23")},
  });
}

// A text that a Buffer cannot hold is refused without harm; below that, the
// limit is one reservation for the root's tag and for its content.
TEST_F(XmlKeyTest, TextsTooLargeForABuffer) {
  const std::string head = "<RSAKeyValue>" + kN + kE;
  const std::string tail = "</RSAKeyValue>";
  // 13 is the length of "<RSAKeyValue>", which is not part of the content. What remains is 23
  // characters of Modulus and 25 of Exponent, 48 in all, so a filler of kBufferMaxReservation - 48
  // makes the content exactly one reservation long.
  const std::size_t children = head.size() - 13;
  const auto rsaKey = SSHKeyTypes::RSAKey;
  const auto plain = Rsa("10001", "23");
  // The filler is 'z' because it holds no '<': after the two numbers there is no further element
  // to cut, and just the size decides. The last two cases add the same count of bytes, but blanks
  // are dropped before they reach the buffer and so do not use up its room.
  RunImportCases(ks, rsaBefore, dsaBefore, {
      {"content of one reservation", head + std::string(tc::kBufferMaxReservation - children, 'z') + tail, nullptr,
       rsaKey, plain},
      {"content one byte over", head + std::string(tc::kBufferMaxReservation - children + 1, 'z') + tail,
       kImportFailed, rsaKey, {}},
      {"tag over one reservation",
       "<" + std::string(tc::kBufferMaxReservation + 1, 'T') + ">x</" + std::string(tc::kBufferMaxReservation + 1, 'T') +
           ">",
       kImportFailed, rsaKey, {}},
      {"megabytes of text after the root", head + tail + std::string(5 << 20, 'z'), nullptr, rsaKey, plain},
      {"more than a buffer holds", head + tail + std::string(tc::kBufferMaxSize, 'z'), kImportFailed, rsaKey, {}},
      // Only the filtered bytes count.
      {"white space does not count", head + tail + std::string(tc::kBufferMaxSize, ' '), nullptr, rsaKey, plain},
  });
}

// Works on the raw buffer, without the filter that an import applies first, so blanks stay in the
// tag: an element with an attribute can be cut if its closing tag repeats the attribute.
TEST(XmlNode, GetXmlNodeCutsTheFirstElement) {
  struct Case {
    const char* name;
    std::string data;
    const char* tag;  // null: no node, nothing consumed
    const char* content;
    const char* rest;
  };
  // Lengths are given so that the NUL at the end is part of the data: "<a>x</a>rest" is 12
  // characters and 13 bytes are stored. The scan stops at a NUL, so a closing tag behind it does
  // not count, but the NUL itself is not required.
  const Case cases[] = {
      {"element and rest", std::string("<a>x</a>rest\0", 13), "a", "x", "rest"},
      {"text ahead goes with it", std::string("junk<a>x</a>\0", 13), "a", "x", ""},
      {"first closing tag", std::string("<a>x</a></a>\0", 13), "a", "x", "</a>"},
      {"nested element is content", std::string("<a><b>y</b></a>\0", 16), "a", "<b>y</b>", ""},
      {"tag holds what it holds", std::string("<a b=\"1\">x</a b=\"1\">\0", 21), "a b=\"1\"", "x", ""},
      {"no terminating NUL", "<a>x</a>", "a", "x", ""},
      {"closing tag in another case", std::string("<a>x</A>\0", 9), nullptr, nullptr, nullptr},
      {"empty content", std::string("<a></a>\0", 8), nullptr, nullptr, nullptr},
      {"empty tag", std::string("<>x</>\0", 7), nullptr, nullptr, nullptr},
      {"self-closing", std::string("<a/>\0", 5), nullptr, nullptr, nullptr},
      {"no >", std::string("<a\0", 3), nullptr, nullptr, nullptr},
      {"no <", std::string("a>x</a>\0", 8), nullptr, nullptr, nullptr},
      {"no closing tag", std::string("<a>x\0", 5), nullptr, nullptr, nullptr},
      {"closing tag after the NUL", std::string("<a>x\0</a>", 9), nullptr, nullptr, nullptr},
      {"nothing", "", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tc::Buffer data;
    ASSERT_TRUE(data.Append(c.data.data(), static_cast<std::uint32_t>(c.data.size())));
    tc::XmlNodePtr node = tc::GetXmlNode(data);
    if (!c.tag) {
      EXPECT_EQ(node, nullptr);
      // When nothing can be cut the buffer keeps every byte, including the text ahead of the
      // element.
      EXPECT_EQ(std::string(data.Ptr(), data.Len()), c.data);
      continue;
    }
    ASSERT_NE(node, nullptr);
    // Tag and content each carry a NUL that is counted in Len, so a tag "a" is two bytes long.
    // Code that uses Len as the length of the text has to allow for it.
    EXPECT_EQ(std::string(node->tag->Ptr(), node->tag->Len()), std::string(c.tag) + '\0');
    EXPECT_EQ(std::string(node->content->Ptr(), node->content->Len()), std::string(c.content) + '\0');
    // Compared as C strings, up to the first NUL, because some cases end in one and one does not.
    EXPECT_STREQ(std::string(data.Ptr(), data.Len()).c_str(), c.rest);
  }
}

TEST(XmlNode, DecodeXmlInput) {
  struct Case {
    const char* name;
    std::string content;
    const char* before;  // null: the field starts absent
    const char* after;
  };
  const std::string bytes8191(8191, '\x01'), bytes8192(8192, '\x01');
  // The first byte, 0x01, prints as "1" since Hex drops the leading zero; the loop adds "01" for
  // the other 8190 bytes. The string must be complete before the table is built, as the table
  // keeps a pointer to its characters.
  std::string hex8191 = "1";
  for (int i = 1; i < 8191; ++i) hex8191 += "01";
  // Where the content is empty or does not decode, the field keeps what it had: "5" stays 5, and
  // an absent number stays absent. The import's rule for repeated elements rests on this. A blank
  // ends the base64 here, so "AQAB Iw==" yields 0x10001; in a whole import the filter would
  // already have removed it.
  const Case cases[] = {
      {"plain", "AQAB", nullptr, "10001"},
      {"wrapped", "<AQAB>", nullptr, "10001"},
      {"leading < only", "<AQAB", nullptr, "10001"},
      {"final > only", "AQAB>", nullptr, "absent"},
      {"wrapped nothing", "<>", nullptr, "absent"},
      {"empty", "", "5", "5"},
      {"not base64", "!!", "5", "5"},
      {"replaces", "AQAA", "5", "10000"},
      {"zero byte", "AA==", nullptr, "0"},
      {"first word only", "AQAB Iw==", nullptr, "10001"},
      {"8191 bytes", B64(bytes8191), nullptr, hex8191.c_str()},
      {"8192 bytes", B64(bytes8192), "5", "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tc::BnPtr num = c.before ? testing_support::BnFromHex(c.before) : nullptr;
    // A copy, because DecodeXmlInput takes a writable pointer and the table is const. No length is
    // passed, so the content has to end in a NUL.
    std::string content = c.content;
    tc::DecodeXmlInput(content.data(), num);
    EXPECT_EQ(Hex(num.get()), c.after);
  }
}

TEST(XmlNode, EncodeXmlOutput) {
  struct Case {
    const char* name;
    const char* hex;  // null: no number
    const char* text;
  };
  // Numbers are written as plain magnitudes: 0x80 is the single byte 80, "gA==", where a form with
  // a sign byte would be 00 80, "AIA=".
  const Case cases[] = {
      {"no number", nullptr, ""},
      {"zero", "0", ""},
      {"one byte", "23", "<Exponent>Iw==</Exponent>"},
      {"top bit set, no sign byte", "80", "<Exponent>gA==</Exponent>"},
      {"three bytes", "10001", "<Exponent>AQAB</Exponent>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tc::BnPtr num = c.hex ? testing_support::BnFromHex(c.hex) : nullptr;
    tc::Buffer b;
    // True also when there is no number or it is zero and nothing is written, so the result tells
    // failure apart from an element left out.
    EXPECT_TRUE(tc::EncodeXmlOutput(b, "Exponent", num.get()));
    EXPECT_EQ(std::string(b.Ptr(), b.Len()), c.text);
  }
}

// An element over one reservation is refused whole rather than left out of
// a text that would then describe another key.
TEST(XmlNode, ANumberTooLargeForOneReservation) {
  tc::BnPtr huge(BN_new());
  // The top bit at 800000 * 8 - 1 makes the number exactly 800000 bytes long, or 1066668 base64
  // characters. The element has to stay larger than kBufferMaxReservation for the refusal below to
  // happen.
  ASSERT_TRUE(BN_set_bit(huge.get(), 800000 * 8 - 1));
  tc::Buffer b;
  // One byte is put in first, so that a tag or part of a number left behind by the refused call
  // would be seen.
  ASSERT_TRUE(b.Append("<", 1));
  EXPECT_FALSE(tc::EncodeXmlOutput(b, "D", huge.get()));
  EXPECT_EQ(std::string(b.Ptr(), b.Len()), "<");

  tc::Tessaril ks;
  ks.FromXmlString(RsaText(kN + kE + El("D", "Bw==")));
  // The number is put in through the test peer because an import refuses numbers over 8191 bytes.
  // The small D imported first gives the object a private key to start from. BN_dup is needed
  // since d takes ownership and huge still frees its own copy.
  TessarilTestPeer::Rsa(ks)->d.reset(BN_dup(huge.get()));
  // The public text does not include D, so its size does not matter here; the full text below
  // fails as a whole.
  EXPECT_NO_THROW(ks.ToXmlString(SSHKeyTypes::RSAKey, false));
  EXPECT_THROW_MESSAGE(ks.ToXmlString(SSHKeyTypes::RSAKey, true), "Failed to export key to XML data.");
}

}  // namespace
