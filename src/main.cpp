// corvana: the mail archiver. With a display it opens the main window; without one (or with
// "-headless", and for an archive on start, "-a"/"-ax") it opens the stores the command line
// names, runs the archive on start with a terminal progress display, and prints where the
// archive index and the error report are.
//
// Exit status: 0 everything asked was archived without error entries (or nothing was asked);
// 1 the start-up failed (a command-line error among others); 2 the run failed (a question
// nobody could answer, an error outside a single message); 3 the run wrote error entries;
// 4 there was nothing to archive; 130 the run was cancelled (SIGINT or SIGTERM, or its output
// was a pipe whose reader went away).
//
// Results (the folder tree, the summary, "Archive index: ...") go to standard output; progress,
// notices and errors to standard error ("-q": no progress).
#include <signal.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "archive/archiveindex.h"
#include "archive/archiverun.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/formatsize.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "shell/commandline.h"
#include "shell/datafolder.h"
#include "shell/headlesshost.h"
#include "shell/maincore.h"
#include "shell/recoverrun.h"
#include "shell/runsummary.h"
#ifdef CORVANA_WITH_GUI
#include <dlfcn.h>

#include "gui/app.h"
#endif

using namespace corvana;

namespace {

#ifndef CORVANA_VERSION
#define CORVANA_VERSION "unknown"
#endif

#ifdef CORVANA_WITH_GUI
// The windows' library: beside the program (a build), else where the install puts it
// (CORVANA_WINDOWS_FROM_BINARY, relative to the program's folder). Null, with the loader's
// reason, when neither loads.
gui::TRunWindowedEntry LoadWindows(const std::string& programPath, std::string& error) {
  const size_t slash = programPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : programPath.substr(0, slash);
  std::vector<std::string> files = {dir + "/libcorvana_windows.so"};
#ifdef CORVANA_WINDOWS_FROM_BINARY
  files.push_back(dir + "/" CORVANA_WINDOWS_FROM_BINARY "/libcorvana_windows.so");
#endif
  for (const std::string& file : files) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) continue;
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      error = why ? why : file;
      return nullptr;
    }
    if (void* entry = ::dlsym(library, gui::kRunWindowedSymbol))
      return reinterpret_cast<gui::TRunWindowedEntry>(entry);
    error = file + ": no entry " + gui::kRunWindowedSymbol;
    return nullptr;
  }
  error = "libcorvana_windows.so is not where the program looks: " + files.back();
  return nullptr;
}
#endif

void PrintTree(TMainCore& core) {
  TFolderTree& tree = core.Tree();
  for (TFolderNode* node : tree.Nodes()) {
    std::string line(static_cast<size_t>(node->Level()) * 2, ' ');
    line += TerminalText(node->Text());
    if (const TCustomFolderRec* f = node->Folder(); f && node->Level() > 0) {
      if (!f->Data.FileName.empty())
        line += "  [" + TerminalText(f->Data.FileName) + ", " +
                std::to_string(f->Data.MessageCount) +
                (f->Data.MessageCount == 1 ? " message]" : " messages]");
    }
    std::cout << line << "\n";
  }
}

void PrintProfiles(const TQVProfileList& list, int depth) {
  for (int i = 0; i < list.Count(); ++i) {
    const TQVProfile* p = list.Items(i);
    std::cout << std::string(static_cast<size_t>(depth) * 2, ' ') << TerminalText(p->Name());
    if (!p->IsArchivingProfile()) std::cout << " (not archiving)";
    std::cout << "\n";
    PrintProfiles(p->SubProfiles(), depth + 1);
  }
}

void PrintOverview(TMainCore& core) {
  const std::vector<std::string> identities = core.IdentityItems();
  if (!identities.empty()) {
    std::cout << "Identities:\n";
    for (size_t i = 0; i < identities.size(); ++i)
      std::cout << "  " << TerminalText(identities[i].substr(1))
                << (static_cast<int>(i) == core.IdentityIndex() ? "  (open)" : "") << "\n";
  }
  if (core.TreeVisible()) {
    std::cout << "Folders of " << TerminalText(core.FolderSource().FileName()) << ":\n";
    PrintTree(core);
  }
  const TFileStatus status = core.UpdateFileStatus();
  if (status.Text != "-") std::cout << "Open: " << TerminalText(status.Text) << "\n";
  std::cout << "Profiles:\n";
  PrintProfiles(core.Profiles(), 1);
  std::cout << "Data folder: " << TerminalText(core.DataFolder()) << "\n";
  std::cout << "Nothing to archive was asked (-a).\n" << UsageText() << "\n";
}

// One line per message found (folder path, received date, sender, subject; tab-separated, UTF-8)
// and the count.
void PrintFound(const TFindResult& found) {
  for (const TFoundMessage& m : found.Found) {
    std::string date = FormatIsoDateTime(m.Received);
    if (date.size() > 10) date[10] = ' ';
    std::cout << TerminalText(m.Folder) << "\t" << date << "\t" << TerminalText(m.Sender) << "\t"
              << TerminalText(m.Subject) << "\n";
  }
  const size_t n = found.Found.size();
  std::cout << (n == 0 ? std::string("No message found")
                       : std::to_string(n) + (n == 1 ? " message found" : " messages found"))
            << "\n";
}

// Results written to a pipe whose reader went away end the run as Ctrl-C does (SIGPIPE is
// ignored, so the write fails instead of killing the program in the middle of a file).
int CheckedStatus(int status) {
  errno = 0;
  std::cout.flush();
  if (std::cout.fail() && errno == EPIPE) return 130;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (and the writing code report it) instead of ending
  // the process.
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string programPath = CurrentProgramPath(argv[0]);
  const TRunParams params(args, programPath);
  const TCommandLine line(params);
  if (line.Help) {
    std::cout << HelpText();
    return 0;
  }
  if (line.Version) {
    std::cout << "corvana " << CORVANA_VERSION << "\n";
    return 0;
  }
  if (const std::string problem = CommandLineProblem(params); !problem.empty()) {
    std::cerr << problem << "\n" << UsageText() << "\n(corvana --help explains every key)\n";
    return 1;
  }

  if (RecoverRequested(line)) {
    // A damaged store is read without the normal open, and without windows.
    THeadlessOptions recoverOptions;
    recoverOptions.Quiet = line.Quiet;
    THeadlessHost host(recoverOptions);
    THeadlessHost::InstallSignalHandlers();
    const int status = RunRecover(line, host, std::cout, std::cerr);
    host.EndProgress();
    return CheckedStatus(status);
  }

#ifdef CORVANA_WITH_GUI
  // With a display, and unless told otherwise, the windows.
  if (gui::WantsWindows(line) && !line.ExportContacts && !line.Find) {
    int status = -1;
    try {
      gui::TAppOptions app;
      app.ProgramPath = programPath;
      app.DataFolder = ChooseDataFolder(programPath, line.DataFolder);
      app.Version = CORVANA_VERSION;
      app.NoSplash = line.NoSplash;
      std::string error;
      if (const gui::TRunWindowedEntry runWindowed = LoadWindows(programPath, error)) {
        TIdentitySource identities = IdentitySourceFromParams(line);
        status = runWindowed(argc, argv, &line, &app, &identities);
      } else {
        std::cerr << "The windows could not be loaded: " << error << "\nrunning without windows\n";
      }
    } catch (const std::exception& e) {
      std::cerr << e.what() << "\n" << kStartupFailed << "\n";
      return 1;
    }
    if (status >= 0) return status;
    // No window system after all: the same start-up without windows.
  }
#endif
  THeadlessOptions options;
  options.OpenFolderListInstead = line.FolderList.has_value();
  options.ApplyFilter = line.Find.has_value();
  options.Quiet = line.Quiet;
  THeadlessHost host(options);
  THeadlessHost::InstallSignalHandlers();

  std::unique_ptr<TMainCore> core;
  try {
    TMainCoreConfig config;
    config.ProgramPath = programPath;
    config.DataFolder = ChooseDataFolder(programPath, line.DataFolder);
    config.Identities = IdentitySourceFromParams(line);
    core = std::make_unique<TMainCore>(host, line, std::move(config));
    core->SetHeadless(true);  // the error report speaks of no menus
    core->Start();
  } catch (const ECommandLineError&) {
    host.Notice(kStartupFailed);
    if (core) core->Close();
    return 1;
  } catch (const std::exception& e) {
    host.EndProgress();
    if (THeadlessHost::Signalled()) {
      // Stopped while a big store was being read.
      host.Notice("Cancelled");
      if (core) core->Close();
      return 130;
    }
    host.Notice(e.what());
    host.Notice(kStartupFailed);
    if (core) core->Close();
    return 1;
  }

  if (THeadlessHost::Signalled()) {
    host.Notice("Cancelled");
    core->Close();
    return 130;
  }
  if (line.ExportContacts) {
    const int status = core->ExportContactsHeadless(*line.ExportContacts);
    host.EndProgress();
    if (status != 0 || !core->ArchiveOnStartRequested()) {
      core->Close();
      for (const std::string& e : core->CloseErrors()) host.Notice("Warning: " + e);
      return status;
    }
  }
  if (line.Find) {
    const TFindResult found = core->FindMessages(*line.Find);
    PrintFound(found);
    if (!found.Errors.empty()) host.Notice(found.Errors);
    int status = -1;
    if (found.Cancelled) status = 130;
    else if (!core->ArchiveOnStartRequested()) status = 0;
    else if (found.Found.empty()) status = 4;  // nothing to archive
    if (status >= 0) {
      if (status == 4) host.Notice("Nothing was found to archive");
      core->Close();
      for (const std::string& e : core->CloseErrors()) host.Notice("Warning: " + e);
      return CheckedStatus(status);
    }
  }
  if (!core->ArchiveOnStartRequested()) {
    PrintOverview(*core);
    core->Close();
    return CheckedStatus(0);
  }

  TArchiveResult result;
  try {
    result = core->ArchiveOnStart();
  } catch (const std::exception& e) {
    result.Started = true;
    result.Failed = true;
    result.Message = e.what();
  }
  host.EndProgress();
  const int status =
      ArchiveOnStartSummary(*core, result, THeadlessHost::Signalled(), host, std::cout, std::cerr);
  core->Close();
  for (const std::string& e : core->CloseErrors()) host.Notice("Warning: " + e);
  return CheckedStatus(status);
}
