// The recovery of a damaged store from the command line.
#include "shell/recoverrun.h"

#include <filesystem>
#include <ostream>

#include "shell/headlesshost.h"
#include "store/recovery.h"
#include "store/storedamage.h"

namespace corvana {

namespace {
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

bool RecoverRequested(const TCommandLine& line) { return line.Recover.has_value(); }

int RunRecover(const TCommandLine& line, IJobSink& sink, std::ostream& out, std::ostream& err) {
  std::string file = line.Recover.value_or("");
  if (!line.Root) {
    err << "-recover needs -root DIR: the folder the recovered messages are saved into\n";
    return 1;
  }
  const std::string root = *line.Root;
  std::error_code ec;
  const std::string given = file;
  file = FindStoreFile(given);
  if (!std::filesystem::is_regular_file(file, ec)) {
    err << "Cannot read the store \"" << TerminalText(given) << "\"\n";
    return 1;
  }

  TRecoveryOptions options;
  options.FileName = file;
  options.DeletedMode = line.Deleted;
  // Deleted messages are added to the others; -recoverall takes the listed ones too.
  options.IgnoreValid = !line.RecoverAll;
  const TRecoveryResult found = RunRecoveryScan(options, sink);
  TJobProgress hide;
  sink.Progress(hide);
  if (!found.Error.empty() && found.FileSize == 0 && found.BytesScanned == 0 &&
      found.Messages.empty()) {
    err << TerminalText(found.Error) << "\n";
    return 1;
  }
  if (!found.IndexError.empty()) {
    // The reader's sentence that leads to recovery is of no use here, in recovery.
    std::string why = found.IndexError;
    std::string hint = RecoveryHint("");
    hint.resize(hint.size() - 4);  // without "FILE"
    if (const size_t at = why.find(hint); at != std::string::npos) why.erase(at);
    while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
    out << "The index of the store cannot be read (" << TerminalText(why)
        << "): every message found is listed\n";
  }
  if (!found.Error.empty()) err << "The scan ended early: " << TerminalText(found.Error) << "\n";

  TRecoverySaveResult saved;
  bool saveFailed = false;
  if (!found.Cancelled) {
    try {
      saved = SaveRecovered(file, found.Messages, root, sink);
    } catch (const std::exception& e) {
      err << TerminalText(e.what()) << "\n";
      saveFailed = true;
    }
    sink.Progress(hide);
  }
  for (const std::string& p : saved.Problems) err << "Not saved: " << TerminalText(p) << "\n";

  out << RecoveryFileSizeText(found.FileSize) << "\n"
      << TrimRight(RecoverySpeedText(
             found.ScanSeconds > 0 ? found.BytesScanned / found.ScanSeconds : 0, true))
      << "\n"
      << kRecoveryTotalTime << RecoveryTimeText(found.TotalSeconds) << "\n"
      << "Found: " << found.Messages.size() << ", duplicates removed: " << found.DuplicatesRemoved
      << ", saved: " << saved.Saved << ", skipped: " << saved.Skipped << "\n"
      << "Dropped (no message header, or a later part of another message): " << found.Dropped
      << "\n";
  if (saved.Incomplete > 0)
    out << "Saved only in part (their chains do not read to their end): " << saved.Incomplete
        << "\n";
  if (saved.Saved > 0) out << "Saved into " << TerminalText(root) << "\n";

  if (found.Cancelled || saved.Cancelled) {
    err << "Cancelled\n";
    return 130;
  }
  if (saveFailed || saved.Skipped > 0 || saved.Incomplete > 0 || !found.Error.empty() ||
      saved.Saved != static_cast<int64_t>(found.Messages.size()))
    return 3;
  return 0;
}

}  // namespace corvana
