// The archive's save policy: which parts become files under each save type, and what the run
// learns of the files written.
#include "archive/savepolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archiverun.h"
#include "archive/qvprofiles.h"
#include "content/mime.h"
#include "platform/fsio.h"

namespace corvana {
namespace {

// Decisions() reaches the parts by position, so their order matters: part 0 of the outer body is
// the alternative holding text and HTML, part 1 the PDF, part 2 the attached message.
const std::string kMessage =
    "Subject: s\r\nContent-Type: multipart/mixed; boundary=m\r\n\r\n"
    "--m\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
    "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
    "--a\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
    "--a--\r\n"
    "--m\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nPDF\r\n"
    "--m\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\n\r\ninner text\r\n"
    "--m--\r\n";

// A policy made by Policy() updates the counters and lists kept here, which is how the tests see
// its results. The error callback holds this fixture's address, so the fixture must outlive the
// policy and must not be moved.
struct PolicyFixture {
  TQVProfileData profile;
  TArchiveWriter writer{""};
  int64_t files = 0, bytes = 0, pending = 0;
  std::vector<std::string> saved;
  std::vector<std::string> errors;
  TArchiveSavePolicy Policy() {
    return TArchiveSavePolicy({profile, nullptr, writer, files, bytes, pending, saved,
                               [this](const std::string& e) { errors.push_back(e); }});
  }
};

// The decisions for the plain part, the HTML part, the PDF and the attached message ('P', 'H',
// 'A', 'M' when decoded, '-' when not).
std::string Decisions(TArchiveSavePolicy& policy, const TMimeMsg& m) {
  const TMimeMsg& alt = *m.Part(0);
  const TMimeMsg* parts[] = {alt.Part(0), alt.Part(1), m.Part(1), m.Part(2)};
  const char marks[] = "PHAM";
  std::string r;
  // The letters follow the order of parts: "P-A-" takes the text and the PDF and refuses the HTML
  // and the attached message.
  for (int i = 0; i < 4; ++i) r += policy.DecodePart(*parts[i]) ? marks[i] : '-';
  return r;
}

TEST(ArchiveSavePolicy, PartsDecodedBySaveType) {
  const TMimeMsg m(kMessage);
  struct Case {
    int saveType;
    bool attachedMailsAsAttachments;
    const char* exclude;
    const char* decisions;
  } cases[] = {
      {stGroup, true, "", "----"},
      {stMailWithAttachments, true, "", "PHAM"},
      {stTextPreferredWithAttachments, true, "", "P-AM"},
      {stTextPreferredWithAttachments, false, "", "P-A-"},
      {stTextPreferred, true, "", "P---"},
      {stWebPreferredWithAttachments, true, "", "-HAM"},
      {stWebPreferred, true, "", "-H--"},
      {stAttachmentsOnly, true, "", "--AM"},
      {stAttachmentsOnly, true, "pdf", "---M"},
      {stHeaderOnly, true, "", "----"},
      {stReserved14, true, "", "----"},
  };
  for (const Case& c : cases) {
    PolicyFixture f;
    f.profile.SaveType = static_cast<uint8_t>(c.saveType);
    f.profile.AttachedMailsAsAttachments = c.attachedMailsAsAttachments;
    // Exclusion works by extension: under stAttachmentsOnly, "pdf" turns "--AM" into "---M", and
    // the attached message stays.
    f.profile.ExcludeExtensions = c.exclude;
    TArchiveSavePolicy policy = f.Policy();
    EXPECT_EQ(Decisions(policy, m), c.decisions) << c.saveType << " " << c.exclude;
  }
  // A number outside the save types is refused at every decision.
  PolicyFixture f;
  f.profile.SaveType = 99;
  TArchiveSavePolicy policy = f.Policy();
  try {
    policy.DecodePart(m);
    ADD_FAILURE() << "no error";
  } catch (const EArchiveError& e) {
    EXPECT_STREQ(e.what(), kUnknownSaveType);
  }
  EXPECT_FALSE(SaveTypeFromNumber(15).has_value());
  // An empty optional equals no value, so this comparison also proves that 14 is accepted, while
  // 15 is not.
  EXPECT_EQ(SaveTypeFromNumber(14), stReserved14);
}

TEST(ArchiveSavePolicy, FilesCountOnceOnDiskAndErrorsBecomeEntries) {
  const TMimeMsg m(kMessage);
  PolicyFixture f;
  TArchiveSavePolicy policy = f.Policy();
  std::string name = "/x/a.pdf";
  EXPECT_TRUE(policy.WritePart(m, std::string(10, 'x'), name));
  EXPECT_EQ(f.files, 0);  // not on disk yet
  // The true flag is what makes the file count, so the 10 bytes given to WritePart are added only
  // now. The 5 of the message saved below bring the total to 15; same.pdf adds neither bytes nor a
  // name.
  policy.PartSaved(m, "/x/a.pdf", true);
  policy.PartSaved(m, "/x/same.pdf", false);  // an identical file already there
  EXPECT_TRUE(policy.WriteMessage(m, std::string(5, 'x'), name));
  policy.Saved(m, "/x/Mail.eml", true);
  policy.Saved(m, "", false);  // the end of a save of parts
  EXPECT_EQ(f.files, 2);
  EXPECT_EQ(f.bytes, 15);
  EXPECT_EQ(f.saved, (std::vector<std::string>{"/x/a.pdf", "/x/Mail.eml"}));

  std::string retryName = "/x/b.pdf";
  // The error's text goes through the callback into errors; the result is false and the name
  // passed in is left as it was.
  EXPECT_FALSE(policy.SaveError(m, "data", EMimeFileError("Cannot create file"), retryName));
  EXPECT_EQ(f.errors, std::vector<std::string>{"Cannot create file"});
  EXPECT_EQ(retryName, "/x/b.pdf");
}

}  // namespace
}  // namespace corvana
