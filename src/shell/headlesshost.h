#pragma once
// The sink of the program without windows (its jobs run on a worker thread while the main
// thread waits, so it is called from one thread at a time): questions that the command line cannot
// answer fail the run, the progress window becomes a terminal progress display, balloons become
// lines and SIGINT asks the running operation to stop at its next boundary.
//
// The progress display (on standard error) is one live line with a bar when standard error is a
// terminal, and plain lines otherwise (at most one a second, a repeated line is not printed
// again); "-q" turns it off. Text from stores
// is shown as UTF-8 (bytes that are not UTF-8 are read in the ANSI code page) with every control
// character dropped, so a hostile subject cannot drive the terminal.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/job.h"

namespace corvana {

struct THeadlessOptions {
  // The answer to the question whether a folder list beside the opened file should be opened
  // instead: yes when "-ff" was given, else no.
  bool OpenFolderListInstead = false;
  // The answer to whether the filter in force applies to an archive: yes when the run archives
  // what "-find" found.
  bool ApplyFilter = false;
  // Both default to standard error: standard output is left to the program's results.
  FILE* Out = stderr;  // progress, balloons
  FILE* Err = stderr;  // messages (errors and warnings)
  // Live one-line display; default: when Out is a terminal.
  int Live = -1;       // -1 decide, 0 plain lines, 1 live
  bool Quiet = false;  // no progress and no balloons ("-q"); messages still
  int Width = 0;       // columns of the live line; 0: the terminal's (80 when unknown)
  // Milliseconds of a steady clock; null: the system's.
  std::function<int64_t()> Clock;
};

// Terminal-safe text: UTF-8 as it is, anything else read in the ANSI code page; control
// characters (C0, DEL, C1) dropped, line breaks turned into single blanks.
std::string TerminalText(const std::string& text);

// The columns UTF-8 text takes on a terminal: wide (East Asian) characters take two, combining
// marks none, everything else one.
size_t TerminalColumns(const std::string& text);
// The longest beginning of UTF-8 text that takes at most `columns` columns.
std::string CutToColumns(const std::string& text, size_t columns);

class THeadlessHost : public IJobSink {
public:
  explicit THeadlessHost(THeadlessOptions options = {});
  ~THeadlessHost() override;

  // Answers the folder-list and the filter questions from the options; any other question throws
  // EHostCannotAsk with a text naming it.
  // Messages keep their line breaks (each line made terminal-safe, runs of empty lines
  // folded into one); balloons and progress are one line each.
  TMsgDlgBtn Ask(const TQuestion& question) override;
  void Notice(const std::string& text) override;
  void Balloon(const std::string& title, const std::string& text) override;
  void Progress(const TJobProgress& state) override;
  // Follows SIGINT and SIGTERM as well.
  TCancelToken& Cancel() override { return FCancel; }
  // Nothing shows pages without windows: the program prints where the index and the report
  // are from the run's result.
  void ShowPage(const std::string&) override {}

  // Ends a live progress line (before other output).
  void EndProgress();

  // SIGINT (and SIGTERM) set the cancel token of every headless host for the rest of the
  // process (Cancel().Reset() does not clear it); a second one ends the program at once with
  // status 130. SIGPIPE is ignored: a write to a closed pipe fails instead, and a host whose
  // write fails so stops the run as SIGINT does (see StopOnBrokenPipe).
  static void InstallSignalHandlers();
  // A SIGINT or SIGTERM was received, or the output was a pipe whose reader went away.
  static bool Signalled();
  // Called when a write of the program's own failed with EPIPE: the run stops at its next
  // boundary, files whole, as after Ctrl-C.
  static void StopOnBrokenPipe();

private:
  int64_t Now() const;
  void Write(FILE* f, const std::string& line);
  THeadlessOptions FOptions;
  bool FLive = false;
  TCancelToken FCancel;
  bool FLineOpen = false;
  int64_t FLastDraw = INT64_MIN / 2;
  std::string FLastPlain;
};

}  // namespace corvana
