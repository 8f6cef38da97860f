#include "shell/headlesshost.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

#include "shell/maincore.h"

using namespace corvana;

namespace {

std::string ReadAll(FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

struct Capture {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  int64_t now = 0;
  ~Capture() {
    std::fclose(out);
    std::fclose(err);
  }
  THeadlessOptions Options(int live) {
    THeadlessOptions o;
    o.Out = out;
    o.Err = err;
    o.Live = live;
    o.Width = 40;
    o.Clock = [this] { return now; };
    return o;
  }
};

TEST(HeadlessHost, Questions) {
  Capture c;
  THeadlessHost no(c.Options(0));
  const std::string question = FolderListQuestion("/x/Inbox.dbx");
  const TQuestion folderList{TQuestionKind::qkOpenFolderListInstead, question};
  EXPECT_EQ(no.Ask(folderList), mbNo);
  THeadlessOptions withFf = c.Options(0);
  withFf.OpenFolderListInstead = true;
  THeadlessHost yes(withFf);
  EXPECT_EQ(yes.Ask(folderList), mbYes);
  try {
    no.Ask({TQuestionKind::qkClearCorruptedContacts, kCorruptedContactsQuestion});
    FAIL();
  } catch (const EHostCannotAsk& e) {
    EXPECT_NE(
        std::string(e.what()).find("Your contact file seems corrupted Do you want to clear it ?"),
        std::string::npos);
  }
  EXPECT_THROW(no.ChooseProfile({}), EHostCannotAsk);
}

TEST(HeadlessHost, TerminalTextIsSafe) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"two\r\nlines", "two lines"},
      {"esc \x1b[2Jclear\x07", "esc [2Jclear"},
      {"caf\xe9", "caf\xc3\xa9"},      // ANSI bytes shown as UTF-8
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 kept
      {"c1 \xc2\x9b"
       "31m",
       "c1 31m"},  // C1 control dropped
      {"trail \r\n", "trail"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

TEST(HeadlessHost, PlainProgressLinesAreThrottled) {
  Capture c;
  {
    THeadlessHost host(c.Options(0));
    TJobProgress s;
    s.Visible = true;
    s.Caption = " Inbox ";
    s.Line1 = "Subject\x1b]0;x";
    s.Line3 = "---";
    s.Position = 250;
    host.Progress(s);  // printed
    c.now = 500;
    s.Position = 500;
    host.Progress(s);  // too soon
    c.now = 1600;
    host.Progress(s);  // printed
    c.now = 3000;
    host.Progress(s);  // the same line again: not printed
    s.Visible = false;
    host.Progress(s);
    host.Balloon("Corvana", "Archiving completed");
  }
  EXPECT_EQ(ReadAll(c.out),
            "[ 25%] Inbox | Subject]0;x\n"
            "[ 50%] Inbox | Subject]0;x\n"
            "Corvana: Archiving completed\n");
}

TEST(HeadlessHost, LiveProgressLine) {
  Capture c;
  {
    THeadlessHost host(c.Options(1));
    TJobProgress s;
    s.Visible = true;
    s.Line1 = "A subject long enough to be cut at the terminal width";
    s.Position = 1000;
    host.Progress(s);
    host.Notice("done");
  }
  const std::string out = ReadAll(c.out);
  // One line of 39 columns, then cleared before the message.
  EXPECT_EQ(out, "\r[####################] 100% A subject l\r" + std::string(39, ' ') + "\r");
  EXPECT_EQ(ReadAll(c.err), "done\n");
}

// The live line fits the terminal in columns, not in bytes or characters: wide characters
// count two, combining marks none; it never wraps.
TEST(HeadlessHost, LiveLineFitsInColumns) {
  const struct {
    std::string line1;
    std::string shown;  // after the 28 columns of bar and percentage
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6 "},
      {"Cafe\xCC\x81 au lait, tout le jour", "Cafe\xCC\x81 au lai"},
  };
  for (const auto& c : cases) {
    Capture cap;
    {
      THeadlessHost host(cap.Options(1));
      TJobProgress s;
      s.Visible = true;
      s.Line1 = c.line1;
      s.Position = 1000;
      host.Progress(s);
    }
    const std::string out = ReadAll(cap.out);
    const std::string line = out.substr(1, out.find('\r', 1) - 1);
    EXPECT_EQ(TerminalColumns(line), 39u) << line;
    EXPECT_EQ(line, "[####################] 100% " + c.shown) << line;
  }
  EXPECT_EQ(TerminalColumns("a\xE4\xB8\x80"
                            "b"),
            4u);
  EXPECT_EQ(CutToColumns("a\xE4\xB8\x80"
                         "b",
                         2),
            "a");
  EXPECT_EQ(CutToColumns("a\xE4\xB8\x80"
                         "b",
                         3),
            "a\xE4\xB8\x80");
}

// Messages keep their line breaks, each line made safe; runs of empty lines fold into one.
TEST(HeadlessHost, MessagesKeepTheirLines) {
  Capture c;
  {
    THeadlessHost host(c.Options(0));
    host.Notice("Corvana could not start normally\r\nIt will now close without saving changes");
    host.Notice("Could not open a.dbx\r\n\r\n\r\nReported error:  \"x\x1b]0;y\"\n");
  }
  EXPECT_EQ(ReadAll(c.err),
            "Corvana could not start normally\nIt will now close without saving changes\n"
            "Could not open a.dbx\n\nReported error:  \"x]0;y\"\n");
}

// A signal is remembered for the rest of the process: a run that clears its cancel flag when
// it starts still sees it.
TEST(HeadlessHost, SignalSetsTheCancelFlag) {
  Capture c;
  THeadlessHost host(c.Options(0));
  THeadlessHost::InstallSignalHandlers();
  host.Cancel().Reset();
  EXPECT_FALSE(host.Cancel().Requested());
  host.Cancel().Request();
  EXPECT_TRUE(host.Cancel().Requested());
  host.Cancel().Reset();
  EXPECT_FALSE(host.Cancel().Requested());
  EXPECT_FALSE(THeadlessHost::Signalled());
  ::raise(SIGTERM);
  EXPECT_TRUE(host.Cancel().Requested());
  host.Cancel().Reset();
  EXPECT_TRUE(host.Cancel().Requested());
  EXPECT_TRUE(THeadlessHost::Signalled());
  // A second signal ends the process at once with the cancel status.
  EXPECT_EXIT(::raise(SIGINT), ::testing::ExitedWithCode(130), "");
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
