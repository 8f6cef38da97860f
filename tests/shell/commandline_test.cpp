/*
 * Checks how the words of a command line become fields, and that the usage and help texts cover
 * the table of keys. Parse supplies a fixed program path and builds the result from a plain word
 * list, so the tests need no real process arguments. Words that belong to no key end up in
 * BarePath, unless another key already names what to open.
 */
#include "shell/commandline.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace corvana;

namespace {
TCommandLine Parse(const std::vector<std::string>& args) {
  return TCommandLine(TRunParams(args, "/opt/corvana/corvana"));
}
}  // namespace

TEST(CommandLine, KeysBecomeFields) {
  // The first key is typed in capitals to show that case does not matter. "-ax" sets two fields,
  // Archive and ExitWhenDone.
  const TCommandLine l = Parse({"-FF",    "/s/Folders.dbx", "-mf",   "Inbox", "-ax",   "-asf",
                                "-p",     "Mail files",     "-fps",  "Set",   "-root", "/out",
                                "-rm",    "-nosplash",      "-data", "/d",    "-reg",  "/r.reg",
                                "-drive", "C=/c",           "D=/d"});
  EXPECT_EQ(l.FolderList, "/s/Folders.dbx");
  EXPECT_EQ(l.MessageFile, "Inbox");
  EXPECT_FALSE(l.Identity.has_value());
  EXPECT_TRUE(l.Archive);
  EXPECT_TRUE(l.ExitWhenDone);
  EXPECT_TRUE(l.WithSubfolders);
  EXPECT_EQ(l.Profile, "Mail files");
  EXPECT_FALSE(l.DefaultProfiles);
  EXPECT_EQ(l.ProfileSet, "Set");
  EXPECT_EQ(l.Root, "/out");
  EXPECT_TRUE(l.Minimized);
  EXPECT_TRUE(l.NoSplash);
  EXPECT_FALSE(l.Headless);
  EXPECT_EQ(l.DataFolder, "/d");
  EXPECT_EQ(l.RegistryFile, "/r.reg");
  EXPECT_EQ(l.Drives, (std::vector<std::string>{"C=/c", "D=/d"}));
  EXPECT_EQ(l.BarePath, "");  // -ff names what to open

  const TCommandLine r = Parse({"-recover", "/s/Bad.dbx", "-deleted", "-root", ""});
  EXPECT_EQ(r.Recover, "/s/Bad.dbx");
  EXPECT_TRUE(r.Deleted);
  EXPECT_FALSE(r.RecoverAll);
  EXPECT_EQ(r.Root, "");  // typed without its word: present, empty
  EXPECT_FALSE(r.Archive);
  EXPECT_FALSE(r.Profile.has_value());
  EXPECT_TRUE(r.Drives.empty());

  for (const char* help : {"--help", "-help", "-h"}) EXPECT_TRUE(Parse({help}).Help) << help;
  for (const char* version : {"--version", "-version"})
    EXPECT_TRUE(Parse({version}).Version) << version;
  EXPECT_FALSE(Parse({"-a"}).Help || Parse({"-a"}).Version);
}

TEST(CommandLine, BarePathIsEveryWordNoKeyTakes) {
  struct Case {
    std::vector<std::string> args;
    std::string bare;
  };
  // Several bare words are joined with a carriage return and line feed, so "/s/My" and "Inbox.dbx"
  // stay two lines and are not merged into one path with a space.
  const Case cases[] = {
      {{"/s/Inbox.dbx"}, "/s/Inbox.dbx"},
      // After a key taking no word, or after the one word of a key that takes one.
      {{"-a", "/s/Inbox.dbx", "-p", "Mail files"}, "/s/Inbox.dbx"},
      {{"-p", "Mail files", "/s/Inbox.dbx", "-a"}, "/s/Inbox.dbx"},
      {{"-root", "/out", "/s/My", "Inbox.dbx"}, "/s/My\r\nInbox.dbx"},
      // The words of -drive are all its own; an unknown key's words are bare.
      {{"-drive", "C=/c", "D=/d"}, ""},
      {{"-zz", "/s/Inbox.dbx"}, "/s/Inbox.dbx"},
      // -ff, -i and -mf name what to open: no bare path beside them.
      {{"-i", "Main", "/s/Inbox.dbx"}, ""},
      {{"-mf", "/s/Inbox.dbx", "/s/Other.dbx"}, ""},
      {{"-a", "-asf"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.args).BarePath, c.bare) << c.args[0];
}

TEST(CommandLine, UsageAndHelpNameEveryKeyOfTheTable) {
  const std::string usage = UsageText();
  const std::string help = HelpText();
  EXPECT_EQ(usage.rfind("Usage: corvana [STORE.DBX] ", 0), 0u);
  EXPECT_NE(usage.find("corvana --help | --version"), std::string::npos);
  for (const TCommandKey& k : CommandKeys()) {
    // A key without an argument has an empty string there, so the space is left out and the text
    // is just the dash and the name.
    const std::string key = std::string("-") + k.Name + (*k.Argument ? " " : "") + k.Argument;
    EXPECT_NE(usage.find("[" + key + "]"), std::string::npos) << key;
    // The leading line break and the trailing space pin down the whole key; without them "-a"
    // would be satisfied by the line for "-asf".
    EXPECT_NE(help.find("\n  " + key + " "), std::string::npos) << key;
  }
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 96u) << line;
  // The help text has to open with the complete usage text followed by an empty line, so the two
  // cannot drift apart.
  EXPECT_EQ(help.rfind(usage + "\n\n", 0), 0u);
}
