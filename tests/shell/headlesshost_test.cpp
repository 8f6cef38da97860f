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
  EXPECT_EQ(no.Ask(question, TMsgDlgType::mtConfirmation, mbYesNo), mbNo);
  THeadlessOptions withFf = c.Options(0);
  withFf.OpenFolderListInstead = true;
  THeadlessHost yes(withFf);
  EXPECT_EQ(yes.Ask(question, TMsgDlgType::mtConfirmation, mbYesNo), mbYes);
  try {
    no.Ask(kCorruptedContactsQuestion, TMsgDlgType::mtConfirmation, mbYesNo);
    FAIL();
  } catch (const EHostCannotAsk& e) {
    EXPECT_NE(std::string(e.what()).find("Your contact file seems corrupted Do you want to clear it ?"),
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
      {"caf\xe9", "caf\xc3\xa9"},           // ANSI bytes shown as UTF-8
      {"caf\xc3\xa9", "caf\xc3\xa9"},       // UTF-8 kept
      {"c1 \xc2\x9b" "31m", "c1 31m"},      // C1 control dropped
      {"trail \r\n", "trail"},
  };
  for (const Case& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

TEST(HeadlessHost, PlainProgressLinesAreThrottled) {
  Capture c;
  {
    THeadlessHost host(c.Options(0));
    TProgressState s;
    s.Visible = true;
    s.Caption = " Inbox ";
    s.Line1 = "Subject\x1b]0;x";
    s.Line3 = "---";
    s.Position = 250;
    host.Progress(s);   // printed
    c.now = 500;
    s.Position = 500;
    host.Progress(s);   // too soon
    c.now = 1600;
    host.Progress(s);   // printed
    c.now = 3000;
    host.Progress(s);   // the same line again: not printed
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
    TProgressState s;
    s.Visible = true;
    s.Line1 = "A subject long enough to be cut at the terminal width";
    s.Position = 1000;
    host.Progress(s);
    host.ShowMessage("done");
  }
  const std::string out = ReadAll(c.out);
  // One line of 39 columns, then cleared before the message.
  EXPECT_EQ(out, "\r[####################] 100% A subject l\r" + std::string(39, ' ') + "\r");
  EXPECT_EQ(ReadAll(c.err), "done\n");
}

TEST(HeadlessHost, SignalSetsTheCancelFlag) {
  Capture c;
  THeadlessHost host(c.Options(0));
  THeadlessHost::InstallSignalHandlers();
  host.SetCancelRequested(false);
  EXPECT_FALSE(host.CancelRequested());
  ::raise(SIGINT);
  EXPECT_TRUE(host.CancelRequested());
  host.SetCancelRequested(false);
  EXPECT_FALSE(host.CancelRequested());
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}

}  // namespace
