// Names across scripts through the program without windows: the archive's file names, its
// index page, the notification of each folder, the contact export, and "-find" (its lines and
// its case-insensitive match), for every row of the one table of scripts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "scripttable.h"

namespace fs = std::filesystem;
using namespace corvana;

namespace {

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the program without windows; stdout kept, stderr into the test's log.
TRun RunCorvana(const std::vector<std::string>& args) {
  std::string command = Quoted(std::string(CORVANA_BINARY_DIR) + "/corvana") + " -headless";
  for (const std::string& a : args) command += " " + Quoted(a);
  TRun run;
  static int runs = 0;
  const std::string err =
      "/tmp/corvana-scripts-err-" + std::to_string(::getpid()) + "-" + std::to_string(runs++);
  FILE* pipe = ::popen((command + " </dev/null 2>" + Quoted(err)).c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.Out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.Err = gen::ReadFileBytes(err);
  std::remove(err.c_str());
  return run;
}

std::string TempFolder() {
  char pattern[] = "/tmp/corvana-scripts-XXXXXX";
  return ::mkdtemp(pattern) ? pattern : "";
}

std::vector<std::string> FilesBelow(const fs::path& root, const std::string& extension) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == extension)
      out.push_back(fs::relative(it->path(), root).string());
  return out;
}

// A page's text with its numeric character references read (as a browser reads them).
std::string PageText(const std::string& html) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html.compare(i, 2, "&#") == 0) {
      const size_t semi = html.find(';', i);
      if (semi != std::string::npos && semi - i <= 9) {
        const std::string digits = html.substr(i + 2, semi - i - 2);
        const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
        const unsigned long cp =
            std::stoul(hex ? digits.substr(1) : digits, nullptr, hex ? 16 : 10);
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i = semi;
        continue;
      }
    }
    out += html[i];
  }
  return out;
}

struct TScriptsRun : ::testing::Test {
  void SetUp() override {
    Dir = TempFolder();
    ASSERT_FALSE(Dir.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // The row's stores, its data folder (with its "International" choice) and what to open.
  std::vector<std::string> Prepare(const test::TScriptCase& c, const std::string& name) {
    const std::string stores = Dir + "/" + name + "-stores", data = Dir + "/" + name + "-data";
    fs::create_directories(stores);
    fs::create_directories(data);
    test::WriteCharsetSettings(data, "corvana.ini", c.Charset);
    const std::string open = test::WriteScriptStores(stores, c);
    if (c.FolderBytes) return {"-data", data, "-ff", open};
    return {"-data", data, open};
  }
  std::string Dir;
};

TEST_F(TScriptsRun, EveryNameOfTheTableIsRightInTheArchiveTheIndexTheExportAndFind) {
  int row = 0;
  for (const test::TScriptCase& c : test::ScriptCases()) {
    SCOPED_TRACE(c.Label);
    const std::string name = std::to_string(row++);
    const std::string root = Dir + "/" + name + "-archive";
    const std::string folder = c.Folder, subject = c.Subject, sender = c.Sender;

    // The archive: the folder and the file named in UTF-8, the index page naming both, and the
    // folder's notification.
    std::vector<std::string> args = Prepare(c, name);
    if (c.FolderBytes) args.push_back("-asf");
    for (const char* a : {"-a", "-p", "Mail files", "-root"}) args.push_back(a);
    args.push_back(root);
    TRun archive = RunCorvana(args);
    EXPECT_EQ(archive.Status, 0) << archive.Out;
    EXPECT_EQ(FilesBelow(root, ".eml"),
              std::vector<std::string>{folder + "/2004_03_01 - " + subject + ".eml"});
    std::string pages;
    for (const std::string& page : FilesBelow(root, ".html"))
      pages += PageText(gen::ReadFileBytes(root + "/" + page));
    EXPECT_NE(pages.find(folder), std::string::npos);
    EXPECT_NE(pages.find(subject), std::string::npos);
    EXPECT_NE(archive.Err.find(folder + ": Archiving"), std::string::npos) << archive.Err;

    // The contact export.
    args = Prepare(c, name + "-export");
    const std::string csv = Dir + "/" + name + "-contacts.csv";
    args.push_back("-exportcontacts");
    args.push_back(csv);
    TRun exported = RunCorvana(args);
    EXPECT_EQ(exported.Status, 0) << exported.Out;
    EXPECT_NE(gen::ReadFileBytes(csv).find(sender), std::string::npos) << gen::ReadFileBytes(csv);

    // "-find" with the needle in another case: the one message, its texts in UTF-8.
    args = Prepare(c, name + "-find");
    args.push_back("-find");
    args.push_back(c.Needle);
    TRun found = RunCorvana(args);
    EXPECT_EQ(found.Status, 0);
    EXPECT_EQ(found.Out,
              folder + "\t2004-03-01 10:00:00\t" + sender + "\t" + subject + "\n1 message found\n");
  }
}

TEST_F(TScriptsRun, FindWithoutAMatchAndWithTheArchive) {
  const test::TScriptCase& c = test::ScriptCases().front();
  std::vector<std::string> args = Prepare(c, "none");
  args.insert(args.end(), {"-find", "nowhere at all"});
  TRun none = RunCorvana(args);
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Out, "No message found\n");

  // With -a: nothing found is nothing to archive; a match archives only what was found.
  const std::string root = Dir + "/archive";
  args.insert(args.end(), {"-asf", "-a", "-p", "Mail files", "-root", root});
  EXPECT_EQ(RunCorvana(args).Status, 4);
  EXPECT_TRUE(FilesBelow(root, ".eml").empty());

  args = Prepare(c, "some");
  args.insert(args.end(), {"-find", c.Needle, "-asf", "-a", "-p", "Mail files", "-root", root});
  TRun some = RunCorvana(args);
  EXPECT_EQ(some.Status, 0) << some.Out;
  EXPECT_EQ(FilesBelow(root, ".eml").size(), 1u);
}

// The folder column is the folder's path in the tree: two folders of one name tell apart.
TEST_F(TScriptsRun, FindPrintsTheFolderPath) {
  gen::Message m;
  m.text =
      "From: Ann <ann@example.com>\r\nSubject: Plan\r\n"
      "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\n\r\nthe yearly plan\r\n";
  m.subject = "Plan";
  m.senderName = "Ann";
  m.senderAddress = "ann@example.com";
  m.sentTime = m.receivedTime = gen::FileTimeFromUtc(2004, 3, 1, 10, 0, 0);
  m.flags = gen::kMsgFlagRead | 1u;
  for (const char* store : {"Inbox2002.dbx", "Sent2002.dbx"})
    gen::WriteFileBytes(Dir + "/" + store, gen::BuildMessageStore({m}, gen::StoreOptions{}));
  test::WriteFolderList(Dir + "/Folders.dbx", {{1, 0, "Local Folders", nullptr, 0},
                                               {2, 1, "Inbox", nullptr, 0},
                                               {3, 2, "2002", "Inbox2002.dbx", 1},
                                               {4, 1, "Sent Items", nullptr, 0},
                                               {5, 4, "2002", "Sent2002.dbx", 1}});
  fs::create_directories(Dir + "/data");
  const TRun found =
      RunCorvana({"-data", Dir + "/data", "-ff", Dir + "/Folders.dbx", "-find", "YEARLY"});
  EXPECT_EQ(found.Status, 0);
  EXPECT_EQ(found.Out,
            "Inbox/2002\t2004-03-01 10:00:00\tAnn\tPlan\n"
            "Sent Items/2002\t2004-03-01 10:00:00\tAnn\tPlan\n2 messages found\n");
}

// A record written by a Western Windows keeps "?" for the Cyrillic it could not hold: "-find"
// prints the subject and sender of the message's own header, as the grid shows them.
TEST_F(TScriptsRun, FindPrintsWhatTheRecordLostFromTheHeader) {
  gen::Message m;
  m.text =
      "From: =?koi8-r?b?98HT0Q==?= <vasya@example.ru>\r\n"
      "Subject: =?utf-8?b?0J/RgNC40LLQtdGCINC40Lcg0JzQvtGB0LrQstGL?=\r\n"
      "Date: Mon, 01 Mar 2004 10:00:00 +0000\r\n\r\nmarker text\r\n";
  m.subject = "?????? ?? ??????";
  m.senderName = "????";
  m.senderAddress = "vasya@example.ru";
  m.sentTime = m.receivedTime = gen::FileTimeFromUtc(2004, 3, 1, 10, 0, 0);
  m.flags = gen::kMsgFlagRead | 1u;
  gen::WriteFileBytes(Dir + "/Lost.dbx", gen::BuildMessageStore({m}, gen::StoreOptions{}));
  fs::create_directories(Dir + "/data");
  test::WriteCharsetSettings(Dir + "/data", "corvana.ini", 0);
  const TRun found = RunCorvana({"-data", Dir + "/data", Dir + "/Lost.dbx", "-find", "MARKER"});
  EXPECT_EQ(found.Status, 0);
  EXPECT_EQ(found.Out,
            "Lost\t2004-03-01 10:00:00\t\xD0\x92\xD0\xB0\xD1\x81\xD1\x8F\t\xD0\x9F\xD1\x80\xD0\xB8"
            "\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xB8\xD0\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2"
            "\xD1\x8B\n1 message found\n");
}

}  // namespace
