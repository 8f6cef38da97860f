#include "archive/naming.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "archive/qvprofiles.h"
#include "platform/codepage.h"
#include "platform/fsio.h"
#include "store/dbxfile.h"
#include "store/dbxrecords.h"

namespace corvana {
namespace {

// A FILETIME for a date-time; the tests run with TZ=UTC, so local time is UTC.
TFileTime FileTimeOf(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<TFileTime>(
             std::llround((EncodeDateTime(y, mo, d, h, mi, s) + 109205.0) * 86400.0)) *
         10000000ull;
}

class NamingTest : public ::testing::Test {
protected:
  void SetUp() override {
    msg.Data.Account = "Home";
    msg.Data.Subject = "Re: Lunch?";
    msg.Data.SortSubject = "Lunch?";
    msg.Data.SenderName = "  Carl Example ";
    msg.Data.SenderAddress = " carl@example.com ";
    msg.Data.ReceiverNames = "Ann;Bob";
    msg.Data.ReceiverAddresses = "ann@example.com;bob@example.com";
    msg.Data.ReceivedTime = FileTimeOf(2002, 5, 21, 14, 30, 5);
    msg.Data.SentTime = FileTimeOf(2001, 12, 31, 23, 59, 58);
    options.DatesWithTime = true;
    ctx.Message = &msg;
    ctx.Profile = &options;
    ctx.FolderName = "Inbox";
    ctx.Identity = "Main Identity";
  }
  std::string Compose(const std::string& pattern, int index = 0) {
    return ComposeTargetName(ctx, root, pattern, index);
  }
  std::vector<std::string> ComposeAll(const std::string& pattern) {
    // The list starts with a stale entry, so each expected result also shows that
    // ComposeTargetNames() empties the list before it adds paths.
    std::vector<std::string> list{"left over"};
    ComposeTargetNames(ctx, root, pattern, list);
    return list;
  }

  TOEMessageRec msg;
  TQVProfileData options;
  TNamingContext ctx;
  std::string root = "/archive/";
};

// Each forbidden or control character becomes one "_", so the length does not change. A dot is
// replaced only at the very front: ".." gives "_.". The backslash is left alone because it
// separates folders in a pattern, and bytes above ASCII pass through.
TEST(Naming, SanitizeReplacesWhatFileNamesCannotHold) {
  struct {
    std::string in, out;
  } cases[] = {
      {"a\"b*c/d:e;f<g>h?i|j", "a_b_c_d_e_f_g_h_i_j"},
      {std::string("tab\there\x01\x1F", 10), "tab_here__"},
      {".hidden.", "_hidden."},
      {"..", "_."},
      {"dir\\name", "dir\\name"},
      {"caf\xE9 & (x) [y] {z} ~#%'!", "caf\xE9 & (x) [y] {z} ~#%'!"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Sanitize(c.in), c.out) << c.in;
}

TEST_F(NamingTest, ExamplesOfTheDateOptions) {
  const std::string pattern = "%Account\\%Folder name\\%Received - %Subject.eml";
  EXPECT_EQ(Compose(pattern), "/archive/Home/Inbox/2002_05_21 14.30 - Re_ Lunch_.eml");
  options.DateWithSeconds = true;
  EXPECT_EQ(Compose(pattern), "/archive/Home/Inbox/2002_05_21  14.30.05 - Re_ Lunch_.eml");
  options.UseDateSeparator = false;
  EXPECT_EQ(Compose(pattern), "/archive/Home/Inbox/20020521  143005 - Re_ Lunch_.eml");
  options.DateWithSeconds = false;
  EXPECT_EQ(Compose(pattern), "/archive/Home/Inbox/20020521 1430 - Re_ Lunch_.eml");
  options.DatesWithTime = false;
  options.DateWithSeconds = true;  // seconds only count with the time
  EXPECT_EQ(Compose("%Received"), "/archive/20020521");
  // The system's short date pattern (C locale: mm/dd/yy) when dates are not forced to Y-M-D.
  options.ForceYMDDates = false;
  EXPECT_EQ(Compose("%Received|%Sent"), "/archive/052102_123101");
  options.UseDateSeparator = true;
  options.DatesWithTime = true;
  options.DateWithSeconds = false;
  EXPECT_EQ(Compose("%Sent"), "/archive/12_31_01 23.59");
}

TEST(Naming, DatePicturesAndTheCLocale) {
  TShortDateFormat c = LocaleShortDateFormat();
  EXPECT_EQ(c.Pattern, "mm/dd/yy");
  EXPECT_EQ(c.Separator, '/');
  TDateTime t = EncodeDateTime(2002, 5, 21, 7, 8, 9);
  struct {
    const char* picture;
    char dateSep;
    const char* out;
  } cases[] = {
      {"yyyy/mm/dd hh.mm", '/', "2002/05/21 07.08"}, {"dd/mm/yyyy", '.', "21.05.2002"},
      {"d/m/yy h:n:s", '-', "21-5-02 7:8:9"},        {"yyyymmdd  hhmmss", '/', "20020521  070809"},
      {"mmm ddd \"mm\" 'dd'", '/', "May Tue mm dd"}, {"mmmm dddd", '/', "May Tuesday"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(FormatDatePicture(k.picture, t, k.dateSep), k.out) << k.picture;
}

TEST_F(NamingTest, OnePathPerRecipient) {
  EXPECT_EQ(
      ComposeAll("%To (names)\\%Subject.eml"),
      (std::vector<std::string>{"/archive/Ann/Re_ Lunch_.eml", "/archive/Bob/Re_ Lunch_.eml"}));
  EXPECT_EQ(ComposeAll("%To (addresses)"),
            (std::vector<std::string>{"/archive/ann@example.com", "/archive/bob@example.com"}));
  EXPECT_EQ(Compose("%To (names)", 2), "");
  EXPECT_EQ(Compose("%Subject", 2), "");  // the index decides even without a recipient token
  // No recipient at all: one path under "(no recipient)".
  msg.Data.ReceiverNames = "";
  msg.Data.ReceiverAddresses = "";
  EXPECT_EQ(ComposeAll("%To (names)\\%To (addresses)"),
            (std::vector<std::string>{"/archive/(no recipient)/(no address)"}));
  // The shorter list decides.
  msg.Data.ReceiverNames = "a;b";
  msg.Data.ReceiverAddresses = "x";
  EXPECT_EQ(ComposeAll("%To (names)"), (std::vector<std::string>{"/archive/a"}));
  // An empty entry between two ";" stays an entry; a ";" at the end adds none.
  msg.Data.ReceiverNames = "a;;c;";
  msg.Data.ReceiverAddresses = "x;y;z";
  EXPECT_EQ(ComposeAll("%To (names)"),
            (std::vector<std::string>{"/archive/a", "/archive/_", "/archive/c"}));
  // A pattern without a recipient token gives the one path of the first recipient.
  EXPECT_EQ(ComposeAll("%Subject"), (std::vector<std::string>{"/archive/Re_ Lunch_"}));
}

TEST_F(NamingTest, DisplayNamesComeFromTheResolver) {
  EXPECT_EQ(Compose("%From (name) <%From (address)>"), "/archive/Carl Example _carl@example.com_");
  std::vector<std::pair<std::string, std::string>> asked;
  ctx.ResolveDisplayName = [&](const std::string& name, const std::string& address) {
    asked.emplace_back(name, address);
    return address == "bob@example.com" ? std::string("Robert") : name;
  };
  EXPECT_EQ(
      ComposeAll("%From (name)\\%To (names)"),
      (std::vector<std::string>{"/archive/Carl Example/Ann", "/archive/Carl Example/Robert"}));
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"Carl Example", "carl@example.com"}));
}

// A value is sanitized before it is trimmed: tab, CR and LF become "_" first, so trimming takes
// just the outer blanks and "_ s __" is left. Dots at the end of a subject go, while a folder
// keeps its own. A backslash from a value turns into "_", unlike one in the pattern, so message
// text makes no folders. A value left empty becomes "_".
TEST_F(NamingTest, FieldValuesAreCutSanitizedAndTrimmed) {
  struct {
    const char* what;
    std::string subject, folder, pattern, out;
  } cases[] = {
      {"three dots", "...", "Inbox", "%Subject", "_"},
      {"folder keeps its dot", "s", "Misc.", "%Folder name\\%Subject", "Misc./s"},
      {"trailing dots of a subject", "Hello...", "Inbox", "%Subject.eml", "Hello.eml"},
      {"leading dot", ".profile", "Inbox", "x %Subject", "x _profile"},
      {"colon and slash", "a:b/c", "Inbox", "%Subject", "a_b_c"},
      {"backslash makes no directory", "a\\b", "Inbox", "%Subject", "a_b"},
      {"literal text is sanitized", "s", "Inbox", "Mail:%Subject", "Mail_s"},
      {"spaces trimmed, controls replaced first", " \t s \r\n ", "Inbox", "[%Subject]", "[_ s __]"},
      {"empty value", "", "Inbox", "[%Subject]", "[_]"},
      {"sort subject first", "Re: x", "Inbox", "%Subject for sort|%Subject", "Lunch__Re_ x"},
      {"a value reading like a later token", "about %Account", "Inbox", "%Subject", "about Home"},
      {"unknown token stays", "s", "Inbox", "%Foo %Extension", "%Foo %Extension"},
  };
  // Tokens are replaced one after another: %Subject for sort before %Subject, which would
  // otherwise match its front and leave " for sort" behind, and %Account after %Subject, so "about
  // %Account" ends as "about Home". %Extension survives; ReplaceExtensionField() deals with it.
  for (const auto& c : cases) {
    msg.Data.Subject = c.subject;
    ctx.FolderName = c.folder;
    EXPECT_EQ(Compose(c.pattern), root + c.out) << c.what;
  }
  // The root is taken as it is.
  root = "C:\\My: Archive\\";
  EXPECT_EQ(Compose("%Account"), "C:\\My: Archive\\Home");
}

// Without a message %Identity is filled in and sanitized, but the rest of the pattern is not: the
// ":" after %Subject stays. The backslashes still become "/".
TEST_F(NamingTest, WithoutAMessageOnlyTheIdentityIsReplaced) {
  ctx.Message = nullptr;
  ctx.Identity = "Main: Identity";
  EXPECT_EQ(Compose("%Identity\\%Subject: x\\"), "/archive/Main_ Identity/%Subject: x/");
  // A recipient token does not make a list of paths without a message.
  EXPECT_EQ(ComposeAll("%To (names)\\Folders.dbx"),
            (std::vector<std::string>{"/archive/%To (names)/Folders.dbx"}));
}

TEST_F(NamingTest, LongPathsAreCutBelow230Characters) {
  root = "C:\\Archive\\Root\\123\\";  // 20 characters
  ASSERT_EQ(root.size(), 20u);
  msg.Data.Subject = std::string(300, 's');
  // One limit applies to each field value, and the longest that keeps the path below 230 wins.
  // Here 20 for the root, 5 for "Home/" and 4 for ".eml" leave 200 of the 300 characters, 229 in
  // total; "Home" is shorter than the limit and stays whole.
  std::string path = Compose("%Account\\%Subject.eml");
  EXPECT_EQ(path.size(), 229u);
  EXPECT_EQ(path, root + "Home/" + std::string(200, 's') + ".eml");

  // Two long fields are cut alike.
  msg.Data.SortSubject = std::string(150, 'o');
  // With 20 for the root and 1 for the separator, a limit of 104 gives 229 characters; 105 would
  // give 231.
  path = Compose("%Subject for sort\\%Subject");
  EXPECT_EQ(path, root + std::string(104, 'o') + "/" + std::string(104, 's'));

  // When even one-character values do not help, the last attempt is returned.
  root = std::string(240, 'r') + "\\";
  EXPECT_EQ(Compose("%Subject\\%Account.eml"), root + "s/H.eml");
}

// A cut can leave blanks or dots at the end that are then trimmed, so the length does not grow
// evenly with the limit. ComposeTargetNameByEveryLimit() is the slow reference. The fixed seed
// repeats the same 300 rounds on each run, so a failure can be reproduced from the round and
// pattern it prints.
TEST_F(NamingTest, TheFastLimitSearchAgreesWithTryingEveryLimit) {
  // Values full of blanks, dots and replaced characters, which cut back at different places.
  const std::string alphabet = "ab .. :\\x\t.";
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  auto text = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[(next() >> 16) % alphabet.size()];
    return s;
  };
  const std::string patterns[] = {"%Subject", "%Account\\%Subject for sort - %Subject.eml",
                                  "%From (name)\\%Folder name\\%Subject%Subject.",
                                  "x%Subject %Sent %Received"};
  for (int round = 0; round < 300; ++round) {
    msg.Data.Subject = text(50 + (next() >> 16) % 350);
    msg.Data.SortSubject = text((next() >> 16) % 300);
    msg.Data.SenderName = text((next() >> 16) % 260);
    msg.Data.Account = text((next() >> 16) % 40);
    ctx.FolderName = text((next() >> 16) % 250);
    // Roots of 0 to 239 characters allow for paths that need no cut as well as paths that no limit
    // can bring below the bound.
    root = std::string((next() >> 16) % 240, 'r');
    for (const std::string& p : patterns)
      ASSERT_EQ(Compose(p), ComposeTargetNameByEveryLimit(ctx, root, p, 0)) << round << " " << p;
  }
}

// Names from the store are ANSI bytes: they reach the file system as UTF-8, with '/' between
// folders; each name fits in 255 bytes of UTF-8 (keeping the extension), the root untouched.
TEST_F(NamingTest, NamesAreConvertedAndFitTheFileSystem) {
  root = "/r\xc3\xa9\\x/";  // a file-system path: UTF-8, '\' a character
  msg.Data.Subject = "Caf\xe9";
  ctx.FolderName = "Bo\xeete";
  EXPECT_EQ(Compose("%Folder name\\%Subject.eml"), "/r\xc3\xa9\\x/Bo\xc3\xaete/Caf\xc3\xa9.eml");
  // 200 accented characters: 200 bytes in ANSI (below the 230 bound), 400 in UTF-8.
  msg.Data.Subject = std::string(200, '\xe9');
  // Two bytes per character and 4 for ".eml" leave room for 125 characters: 250 + 4 = 254, while
  // one more would make 256 and pass the bound of 255.
  const std::string path = Compose("%Folder name\\%Subject.eml");
  const std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_LE(name.size(), kMaxNameComponentBytes);
  EXPECT_EQ(name.substr(name.size() - 4), ".eml");
  EXPECT_EQ(name.substr(0, name.size() - 4), [] {
    std::string e;
    for (int i = 0; i < 125; ++i) e += "\xc3\xa9";
    return e;
  }());
  EXPECT_EQ(FitNameComponent(std::string(300, 'a'), false).size(), 255u);
  EXPECT_EQ(FitNameComponent("abc.txt", true, 6), "ab.txt");
  // A cut never splits a character.
  EXPECT_EQ(FitNameComponent("\xc3\xa9\xc3\xa9\xc3\xa9", false, 5), "\xc3\xa9\xc3\xa9");
}

// The extension is what follows the last dot of the last name in the path, in lower case; the dot
// in the folder "A.b" does not count. Each %Extension is replaced, in a folder as well as in the
// file name.
TEST(Naming, ExtensionField) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"D:\\A\\%Extension\\photo.JPG", "D:\\A\\jpg\\photo.JPG"},
      {"D:\\A\\%Extension\\README", "D:\\A\\No extension\\README"},
      {"D:\\A\\%Extension\\x.tar.GZ", "D:\\A\\gz\\x.tar.GZ"},
      {"D:\\A.b\\%Extension\\%Extension-file", "D:\\A.b\\No extension\\No extension-file"},
      {"D:\\A\\photo.", "D:\\A\\photo."},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceExtensionField(c.in), c.out) << c.in;
}

TEST(Naming, NumberedCopiesTakeTheFirstFreeName) {
  auto dir =
      std::filesystem::temp_directory_path() / ("corvana_naming_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string d = dir.string() + "/";
  EXPECT_EQ(NextFreeNumberedName(d + "Report.eml"), d + "Report.eml");
  std::ofstream(d + "Report.eml") << "x";
  EXPECT_EQ(NextFreeNumberedName(d + "Report.eml"), d + "Report0000.eml");
  std::ofstream(d + "Report0000.eml") << "x";
  EXPECT_EQ(NextFreeNumberedName(d + "Report.eml"), d + "Report0001.eml");
  std::ofstream(d + "Notes") << "x";
  EXPECT_EQ(NextFreeNumberedName(d + "Notes"), d + "Notes0000");
  // A backslash is a character of a name.
  std::ofstream(d + "a\\b.eml") << "x";
  EXPECT_EQ(NextFreeNumberedName(d + "a\\b.eml"), d + "a\\b0000.eml");
  // The number never pushes a name past the file system's bound.
  const std::string longName = d + std::string(251, 'n') + ".eml";
  std::ofstream(longName) << "x";
  const std::string numbered = NextFreeNumberedName(longName);
  EXPECT_EQ(numbered, d + std::string(247, 'n') + "0000.eml");
  // With a writer the numbers given are remembered: the same result, the next one after it.
  TArchiveWriter writer(d);
  EXPECT_EQ(NextFreeNumberedName(d + "Report.eml", &writer), d + "Report0001.eml");
  ASSERT_EQ(writer.WriteNew(d + "Report0001.eml", "x"), 0);
  EXPECT_EQ(NextFreeNumberedName(d + "Report.eml", &writer), d + "Report0002.eml");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvana

namespace corvana {
namespace {

// "%Folder path": one directory per level of the folder tree, each level a name of its own
// (sanitized, cut, "_" when empty, a '\' inside it never makes a directory); the date fields.
TEST_F(NamingTest, FolderPathKeepsTheTreeAndDateFieldsSplitTheDate) {
  struct Case {
    std::vector<std::string> levels;
    std::string pattern, path;
  } cases[] = {
      {{"Inbox", "2002"}, "%Folder path\\%Subject.eml", "/archive/Inbox/2002/Re_ Lunch_.eml"},
      {{"Sent Items", "2002"}, "%Folder path\\x.eml", "/archive/Sent Items/2002/x.eml"},
      {{"Projects", "Clients: A", "B", "2004"},
       "%Folder path\\x.eml",
       "/archive/Projects/Clients_ A/B/2004/x.eml"},
      {{"a\\b", ".hidden", "Misc.", " "},
       "%Folder path\\x.eml",
       "/archive/a_b/_hidden/Misc./_/x.eml"},
      {{}, "%Folder path\\x.eml", "/archive/Inbox/x.eml"},  // the folder name alone
      {{"Inbox"}, "%Year\\%Month\\%Day - %Subject.eml", "/archive/2002/05/21 - Re_ Lunch_.eml"},
      {{"Inbox"}, "%Folder path\\%Year\\%Month\\x.eml", "/archive/Inbox/2002/05/x.eml"},
  };
  for (const Case& c : cases) {
    ctx.FolderPath = c.levels;
    EXPECT_EQ(Compose(c.pattern), c.path) << c.pattern;
  }
  // Each level is cut on its own, never the whole path: a deep tree keeps every level.
  ctx.FolderPath = {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c')};
  const std::string deep = Compose("%Folder path\\%Subject.eml");
  EXPECT_LT(deep.size(), 230u);
  EXPECT_EQ(std::count(deep.begin(), deep.end(), '/'), 5) << deep;
  EXPECT_EQ(deep, ComposeTargetNameByEveryLimit(ctx, root, "%Folder path\\%Subject.eml", 0));
}

// A folder named by its store's file name: the name is UTF-8 and goes into the path as it is
// (sanitized as any name), whatever page the record texts around it are decoded from.
TEST_F(NamingTest, AFileNameAsTheFolderNameIsKeptUnderEveryPage) {
  const std::string fruende = "Fr\xC3\xBCnde Caf\xC3\xA9";  // "Fründe Café"
  struct Case {
    int page;
    std::string subject;  // record bytes in that page
    std::string shown;    // the subject in UTF-8
  } cases[] = {
      {1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {1252, "Caf\xE9", "Caf\xC3\xA9"},
      {1250,
       "Doru\xE8"
       "en\xE1",
       "Doru\xC4\x8D"
       "en\xC3\xA1"},
      // Bytes of the UTF-8 name are lead bytes in Shift_JIS: none of them may swallow a sign.
      {932, "\x8E\xF3\x90M", "\xE5\x8F\x97\xE4\xBF\xA1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    SetAnsiCodePage(c.page);
    msg.Data.Subject = c.subject;
    ctx.FolderNameIsFileName = true;
    ctx.FolderName = fruende;
    ctx.FolderPath = {fruende};
    EXPECT_EQ(Compose("%Folder name\\%Subject.eml"),
              "/archive/" + fruende + "/" + c.shown + ".eml");
    EXPECT_EQ(Compose("%Folder path\\%Year - %Subject"),
              "/archive/" + fruende + "/2002 - " + c.shown);
    // The usual replacement of what file names cannot hold, a '\\' included; no directory.
    ctx.FolderName = "\xE3\x81\x82/b: \xE3\x81\x82\\c?";  // "あ/b: あ\c?"
    ctx.FolderPath = {};
    EXPECT_EQ(Compose("%Folder name - %Subject"),
              "/archive/\xE3\x81\x82_b_ \xE3\x81\x82_c_ - " + c.shown);
    EXPECT_EQ(Compose("%Folder path.eml"), "/archive/\xE3\x81\x82_b_ \xE3\x81\x82_c_.eml");
    // A record name stays record text, decoded from the page.
    ctx.FolderNameIsFileName = false;
    ctx.FolderName = c.subject;
    EXPECT_EQ(Compose("%Folder name.eml"), "/archive/" + c.shown + ".eml");
  }
  SetAnsiCodePage(1252);
  // Long names are cut below the bound at a character, the fast search agreeing with every limit.
  ctx.FolderNameIsFileName = true;
  ctx.FolderPath = {};
  msg.Data.Subject = std::string(150, 's');
  std::string accents;
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  ctx.FolderName = accents;
  for (const char* pattern : {"%Folder name\\%Subject.eml", "%Subject - %Folder name.eml"}) {
    const std::string path = Compose(pattern);
    EXPECT_LT(path.size(), 230u) << pattern;
    EXPECT_NE(path.find("\xC3\xA9\xC3\xA9"), std::string::npos) << pattern;
    EXPECT_EQ(path, ComposeTargetNameByEveryLimit(ctx, root, pattern, 0)) << pattern;
  }
}

// The local store's folders from their top-level folder; another account's under its name.
TEST(Naming, FolderTreePathStartsBelowTheAccount) {
  TOEFolderRec root(nullptr, false), local(nullptr, false), projects(nullptr, false),
      clients(nullptr, false), imap(nullptr, false), imapInbox(nullptr, false);
  root.Data.Name = "Outlook Express";
  root.Data.AccountType = atOutlookExpress;
  local.Data.Name = "Local Folders";
  local.Data.AccountType = atMail;
  local.SetParentFolder(&root);
  projects.Data.Name = "Projects";
  projects.SetParentFolder(&local);
  clients.Data.Name = "Clients: A";
  clients.SetParentFolder(&projects);
  imap.Data.Name = "imap.example.org";
  imap.Data.AccountType = atIMAP;
  imap.SetParentFolder(&root);
  imapInbox.Data.Name = "Inbox";
  imapInbox.SetParentFolder(&imap);
  EXPECT_EQ(FolderTreePath(clients), (std::vector<std::string>{"Projects", "Clients: A"}));
  EXPECT_EQ(FolderTreePath(projects), (std::vector<std::string>{"Projects"}));
  EXPECT_EQ(FolderTreePath(imapInbox), (std::vector<std::string>{"imap.example.org", "Inbox"}));
}

}  // namespace
}  // namespace corvana
