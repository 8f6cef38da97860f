// The contact page's operations on the book, and the export files.
#include "contacts/contactops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "contacts/contactexport.h"
#include "contacts/contactscan.h"
#include "dbxwriter.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

class ContactOpsTest : public ::testing::Test {
protected:
  void SetUp() override {
    tmp_ = fs::temp_directory_path() /
           ("contactops_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp_);
    fs::create_directories(tmp_);
    book.AddAddress("John Smith", "john@x.org", efSentRecipient, 100);
    book.AddAddress("John Smith", "JS@Work.org", efReceivedSender, 200);
    book.AddAddress("Ann \\\"Q\\\" Lee", "ann@x.org", efNewsSender, 50);
    book.AddAddress("Ren\xE9 Roy", "rene@x.org", efSentSender, 10);
    book.Reindex();
  }
  void TearDown() override { fs::remove_all(tmp_); }

  TContact* John() { return book.FindByAddress("john@x.org"); }
  std::vector<const TContact*> All() const {
    std::vector<const TContact*> out;
    for (int i = 0; i < book.Count(); ++i) out.push_back(book.Contact(i));
    return out;
  }
  // Applies the pairs of one more scan.
  void Rescan(const std::vector<TContactSighting>& sightings) {
    ApplyContactSightings(book, sightings);
  }

  fs::path tmp_;
  TAddressBook book;
};

TEST_F(ContactOpsTest, ExportFilesByteForByte) {
  ASSERT_EQ(book.Count(), 3);
  // The display name is computed: capitalised word by word, so the quoted "Q" is lower case
  // there, while the entry's own name keeps it.
  const struct {
    const char* File;
    bool All;
    char Separator;
    std::string Expected;
  } cases[] = {
      {"all.csv", true, ',',
       "\"John Smith\",\"John Smith\",john@x.org\r\n"
       "\"John Smith\",\"John Smith\",js@work.org\r\n"
       "\"Ann \"\"q\"\" Lee\",\"Ann \"\"Q\"\" Lee\",ann@x.org\r\n"
       "\"Ren\xC3\xA9 Roy\",\"Ren\xC3\xA9 Roy\",rene@x.org\r\n"},
      {"last.CSV", false, ';',
       "\"John Smith\";js@work.org\r\n"
       "\"Ann \"\"q\"\" Lee\";ann@x.org\r\n"
       "\"Ren\xC3\xA9 Roy\";rene@x.org\r\n"},
      // Text: padded to 100 characters (the accented letter counts once), nothing quoted.
      {"last.txt", false, ',',
       "John Smith" + std::string(90, ' ') + "js@work.org\r\n" + "Ann \"q\" Lee" +
           std::string(89, ' ') + "ann@x.org\r\n" + "Ren\xC3\xA9 Roy" + std::string(92, ' ') +
           "rene@x.org\r\n"},
      {"all.lst", true, ',',
       "John Smith" + std::string(90, ' ') + "John Smith" + std::string(90, ' ') +
           "john@x.org\r\n" + "John Smith" + std::string(90, ' ') + "John Smith" +
           std::string(90, ' ') + "js@work.org\r\n" + "Ann \"q\" Lee" + std::string(89, ' ') +
           "Ann \"Q\" Lee" + std::string(89, ' ') + "ann@x.org\r\n" + "Ren\xC3\xA9 Roy" +
           std::string(92, ' ') + "Ren\xC3\xA9 Roy" + std::string(92, ' ') + "rene@x.org\r\n"},
      // vCard 4.0: every address, the name split where it splits, the dates seen.
      {"all.vcf", true, ',',
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;;\r\n"
       "EMAIL:john@x.org\r\nEMAIL:js@work.org\r\n"
       "NOTE:First seen 1900-04-09\\, last seen 1900-07-18\r\nEND:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann \"q\" Lee\r\nN:Lee;Ann \"q\";;;\r\n"
       "EMAIL:ann@x.org\r\nNOTE:First seen 1900-02-18\\, last seen 1900-02-18\r\n"
       "END:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ren\xC3\xA9 Roy\r\nN:Roy;Ren\xC3\xA9;;;\r\n"
       "EMAIL:rene@x.org\r\nNOTE:First seen 1900-01-09\\, last seen 1900-01-09\r\n"
       "END:VCARD\r\n"},
      // The last used address only.
      {"last.VCF", false, ',',
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;;\r\n"
       "EMAIL:js@work.org\r\nNOTE:First seen 1900-04-09\\, last seen 1900-07-18\r\n"
       "END:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ann \"q\" Lee\r\nN:Lee;Ann \"q\";;;\r\n"
       "EMAIL:ann@x.org\r\nNOTE:First seen 1900-02-18\\, last seen 1900-02-18\r\n"
       "END:VCARD\r\n"
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ren\xC3\xA9 Roy\r\nN:Roy;Ren\xC3\xA9;;;\r\n"
       "EMAIL:rene@x.org\r\nNOTE:First seen 1900-01-09\\, last seen 1900-01-09\r\n"
       "END:VCARD\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = (tmp_ / c.File).string();
    ExportContacts(path, All(), c.All, c.Separator);
    EXPECT_EQ(g::ReadFileBytes(path), c.Expected);
  }
}

// Values that hold what the formats give a meaning: an address with the separator or a quote is
// quoted in a comma-separated file (the row keeps its three fields), vCard escapes ',' ';' '\'
// and folds a long line after 75 octets without cutting a character.
TEST_F(ContactOpsTest, ExportValuesHoldingSeparatorsAndLongNames) {
  TAddressBook b;
  b.AddAddress("Ward, Alice", "\"a,b\"@x.org", efReceivedSender, 0);
  b.AddAddress(std::string(70, 'x') + " \xE9t\xE9", "long@x.org", efReceivedSender, 0);
  b.Reindex();
  std::vector<const TContact*> all;
  for (int i = 0; i < b.Count(); ++i) all.push_back(b.Contact(i));
  const TContact* ward = b.FindByAddress("\"a,b\"@x.org");
  ASSERT_NE(ward, nullptr);
  const std::string address = ward->Entries()[0].Address;
  ASSERT_NE(address.find(','), std::string::npos);
  std::string quoted = "\"";
  for (char c : address) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += "\"";
  EXPECT_NE(ContactExportText({ward}, false, ContactExportFormat("x.csv", ','))
                .find("\"," + quoted + "\r\n"),
            std::string::npos);
  // With ';' as the separator a comma needs no quotes.
  EXPECT_NE(ContactExportText({ward}, false, ContactExportFormat("x.csv", ';'))
                .find("\";" + address + "\r\n"),
            std::string::npos);

  const std::string vcf = ContactExportText(all, true, ContactExportFormat("x.vcf", ','));
  EXPECT_NE(vcf.find("FN:Ward\\, Alice\r\nN:Ward;Alice;;;\r\n"), std::string::npos) << vcf;
  // A contact without a name is known by its address: a card's formatted name is never empty.
  TAddressBook unnamed;
  unnamed.AddAddress("", "nobody@x.org", efReceivedSender, 0);
  unnamed.AddAddress("  ", "blank@x.org", efReceivedSender, 0);
  unnamed.Reindex();
  std::vector<const TContact*> nameless;
  for (int i = 0; i < unnamed.Count(); ++i) nameless.push_back(unnamed.Contact(i));
  const std::string cards = ContactExportText(nameless, true, ContactExportFormat("x.vcf", ','));
  EXPECT_NE(cards.find("FN:nobody@x.org\r\nEMAIL:nobody@x.org\r\n"), std::string::npos) << cards;
  EXPECT_NE(cards.find("FN:blank@x.org\r\nEMAIL:blank@x.org\r\n"), std::string::npos) << cards;
  EXPECT_EQ(cards.find("FN:\r\n"), std::string::npos) << cards;
  EXPECT_EQ(vcf.find("NOTE"), std::string::npos);  // no date known
  size_t start = 0;
  bool folded = false;
  while (start < vcf.size()) {
    const size_t end = vcf.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = vcf.substr(start, end - start);
    EXPECT_LE(line.size(), 75u) << line;
    folded |= line[0] == ' ';
    // A folded line never begins inside a UTF-8 sequence.
    if (line[0] == ' ' && line.size() > 1)
      EXPECT_NE(static_cast<unsigned char>(line[1]) & 0xC0, 0x80);
    start = end + 2;
  }
  EXPECT_TRUE(folded);
}

TEST_F(ContactOpsTest, ListSeparatorAndWriteErrors) {
  EXPECT_EQ(ListSeparatorFor(','), ';');
  EXPECT_EQ(ListSeparatorFor('.'), ',');
  EXPECT_EQ(LocaleListSeparator(), ',');  // the tests run with LC_ALL=C
  // A file that cannot be created, and one whose data cannot be written.
  EXPECT_THROW(ExportContacts((tmp_ / "no" / "such.csv").string(), All(), true, ','),
               EContactExportError);
  if (fs::exists("/dev/full")) {
    EXPECT_THROW(ExportContacts("/dev/full", All(), true, ','), EContactExportError);
  }
  // A file that must be new: an existing file stays as it was, and a symbolic link (even one
  // to nothing) is not followed.
  const fs::path existing = tmp_ / "existing.csv";
  { std::ofstream(existing) << "keep"; }
  EXPECT_THROW(ExportContacts(existing.string(), All(), true, ',', true), EContactExportError);
  std::ifstream in(existing);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  const fs::path link = tmp_ / "link.csv";
  fs::create_symlink(tmp_ / "target.csv", link);
  EXPECT_THROW(ExportContacts(link.string(), All(), true, ',', true), EContactExportError);
  EXPECT_FALSE(fs::exists(tmp_ / "target.csv"));
  ExportContacts((tmp_ / "new.csv").string(), All(), true, ',', true);
  EXPECT_TRUE(fs::exists(tmp_ / "new.csv"));
}

TEST_F(ContactOpsTest, OptionBitsAndCorrespondence) {
  const struct {
    TContactListChecks Checks;
    TContactListOptions Expected;
  } cases[] = {
      {{}, 0},
      {{true, true, false, false, true}, cloGroupedOnly | cloMultipleAddressesOnly},
      {{true, false, false, false, true}, cloGroupedOnly},
      // "Multiple addresses only" counts only with "Grouped contacts only".
      {{false, true, true, true, false}, cloSuspiciousOnly | cloShowHidden | cloHideNonHidden},
  };
  for (const auto& c : cases) EXPECT_EQ(ContactListOptions(c.Checks), c.Expected);

  TContact* ann = book.FindByAddress("ann@x.org");  // newsgroup only
  EXPECT_EQ(CorrespondenceCallback(true)(*ann), -1.0);
  EXPECT_EQ(CorrespondenceCallback(false)(*ann), 1.0);
  EXPECT_EQ(CorrespondenceCallback(true)(*John()), 1.0);
}

TEST_F(ContactOpsTest, RemoveAddressAndALaterScan) {
  EXPECT_EQ(SingleAddressProblem(2), kOneAddressOnly);
  EXPECT_EQ(SingleAddressProblem(0), kOneAddressNeeded);
  EXPECT_EQ(SingleAddressProblem(1), "");

  // One of two addresses: each side excludes the other's.
  TContact* john = John();
  bool still = false;
  TContact* moved = RemoveAddress(book, john, "js@work.org", &still);
  ASSERT_TRUE(still);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(john->AddressesText(), "john@x.org\r\n");
  EXPECT_EQ(moved->AddressesText(), "js@work.org\r\n");
  EXPECT_EQ(john->ExcludedText(), "js@work.org");
  EXPECT_EQ(moved->ExcludedText(), "john@x.org");
  book.Reindex();
  Rescan({{"Johnny", "js@work.org", efReceivedSender, 300},
          {"Johnny", "john@x.org", efSentRecipient, 300},
          {"John Smith", "js@work.org", efReceivedSender, 400},
          {"John Smith", "john@x.org", efSentRecipient, 400}});
  EXPECT_NE(book.FindByAddress("john@x.org"), book.FindByAddress("js@work.org"));

  // The only address: the old contact goes, nothing is excluded.
  TContact* ann = book.FindByAddress("ann@x.org");
  const int count = book.Count();
  TContact* annNew = RemoveAddress(book, ann, "ann@x.org", &still);
  EXPECT_FALSE(still);
  EXPECT_EQ(book.Count(), count);
  EXPECT_EQ(book.FindByAddress("ann@x.org"), annNew);
  EXPECT_TRUE(annNew->Excluded().empty());

  // Un-excluding lets the scan group them again.
  RemoveExcluded(*John(), "js@work.org");
  EXPECT_TRUE(John()->Excluded().empty());
}

TEST_F(ContactOpsTest, HideRenameMailtoAndDrops) {
  TContact* john = John();
  TContact* ann = book.FindByAddress("ann@x.org");
  TContact* rene = book.FindByAddress("rene@x.org");
  EXPECT_EQ(HideQuestion(*john),
            "Do you really want to hide John Smith with these addresses ?\r\njohn@x.org\r\n"
            "js@work.org\r\n");
  ann->Hidden = true;
  EXPECT_EQ(HideQuestion(*ann),
            "Do you really want to unhide Ann \"q\" Lee with this address ?\r\nann@x.org\r\n");

  // No, then Yes to All: the first stays, the others toggle without a question.
  std::vector<std::string> asked;
  std::vector<TMsgDlgBtn> answers = {mbNo, mbYesToAll};
  TContact* last = ToggleHidden({john, ann, rene}, [&](const std::string& q) {
    asked.push_back(q);
    return answers[asked.size() - 1];
  });
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(john->Hidden);
  EXPECT_FALSE(ann->Hidden);
  EXPECT_TRUE(rene->Hidden);
  EXPECT_EQ(last, rene);
  EXPECT_EQ(ToggleHidden({john}, [](const std::string&) { return mbNo; }), nullptr);

  // Rename; the same text changes nothing; an empty text brings the computed name back.
  EXPECT_FALSE(RenameContact(*john, "John Smith"));
  EXPECT_TRUE(RenameContact(*john, "Boss"));
  EXPECT_EQ(john->DisplayName(), "Boss");
  EXPECT_TRUE(RenameContact(*john, ""));
  EXPECT_EQ(john->DisplayName(), "John Smith");

  EXPECT_EQ(MailtoUrl("John Smith", " john@x.org "), "mailto:John%20Smith<john@x.org>");
  EXPECT_EQ(MailtoUrl("JOHN@x.org", "john@x.org"), "mailto:john@x.org");
  EXPECT_EQ(MailtoUrl("Ren\xE9 & Co", "r+1@x.org"), "mailto:Ren%C3%A9%20%26%20Co<r%2B1@x.org>");
  EXPECT_EQ(MailtoUrl("x", "  "), "");

  EXPECT_FALSE(AcceptContactDrop(john, john));
  EXPECT_FALSE(AcceptContactDrop(nullptr, john));
  EXPECT_TRUE(AcceptContactDrop(ann, john));

  // An address dropped on another contact moves there; a contact dropped merges into it.
  DropOnContact(book, ann, john, TContactDragKind::dkAddress, "js@work.org");
  EXPECT_EQ(book.FindByAddress("js@work.org"), ann);
  DropOnContact(book, ann, rene, TContactDragKind::dkContact);
  EXPECT_EQ(book.FindByAddress("rene@x.org"), ann);
  EXPECT_EQ(book.Count(), 2);
  // Merged contacts stay together through a later scan.
  book.Reindex();
  Rescan({{"Ren\xE9 Roy", "rene@x.org", efSentSender, 500}});
  EXPECT_EQ(book.FindByAddress("rene@x.org"), ann);
  EXPECT_EQ(book.Count(), 2);
}

}  // namespace
