#pragma once
// The program's command line: the table of the keys it knows (what --help and the usage text
// print), the check that stops a start on a wrong key, and the command line parsed into fields
// that the start-up reads.
//
//   TRunParams params(args, programPath);
//   if (std::string problem = CommandLineProblem(params); !problem.empty()) ... // exit 1
//   TCommandLine line(params);
//   if (line.Archive) ...
//
// A new key is a row of kCommandKeys (commandline.cpp), a field of TCommandLine and its line in
// the TCommandLine constructor.
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "shell/runparams.h"

namespace corvana {

// A command-line key that cannot be applied (what() is the text shown to the user).
class ECommandLineError : public Exception {
public:
  using Exception::Exception;
};

// A key of the command line: its name as typed after '-', the word it takes ("" none) and a
// line saying what it does.
struct TCommandKey {
  const char* Name;
  const char* Argument;
  const char* Help;
};
// Every key the program knows, in the order of the usage text.
const std::vector<TCommandKey>& CommandKeys();
// The first fault of a command line, "" when none: a key the program does not know, or a key
// that takes a word given without one.
std::string CommandLineProblem(const TRunParams& params);
// The usage synopsis ("Usage: corvana ..."), every key of the table in its order.
std::string UsageText();
// The text of --help: the synopsis, one line per key and the exit statuses.
std::string HelpText();

// The command line as the program reads it. A key that takes a word is an optional (absent:
// the key was not typed; typed without its word: ""); a key that takes none is a flag.
struct TCommandLine {
  TCommandLine() = default;
  // Not explicit: whoever holds the parsed words holds the command line.
  TCommandLine(const TRunParams& params);  // NOLINT(google-explicit-constructor)

  // ---- what to open ----
  std::optional<std::string> FolderList;   // -ff FOLDERS.DBX
  std::optional<std::string> Identity;     // -i NAME
  std::optional<std::string> MessageFile;  // -mf NAME (with -ff/-i a folder's name)
  // The words that belong to no key, joined by "\r\n" ("" when none). These are the words of
  // the empty key and the words typed after a key that takes none ("-a", "-headless", ...) or
  // after the one word of a key that takes one ("-p NAME", "-root DIR", ...), "-drive" aside.
  // "-ff", "-i" and "-mf" name what to open themselves: with one of them there is no bare path.
  std::string BarePath;

  // ---- the archive on start ----
  bool Archive = false;                   // -a or -ax
  bool ExitWhenDone = false;              // -ax
  bool WithSubfolders = false;            // -asf
  std::optional<std::string> Profile;     // -p PROFILE
  bool DefaultProfiles = false;           // -dp
  std::optional<std::string> ProfileSet;  // -fps SET
  std::optional<std::string> Root;        // -root DIR

  // ---- the program ----
  bool Minimized = false;           // -rm
  bool Headless = false;            // -headless
  bool NoSplash = false;            // -nosplash
  std::string DataFolder;           // -data DIR ("" none)
  std::string RegistryFile;         // -reg FILE, its words joined ("" none)
  std::vector<std::string> Drives;  // the words of every -drive
  bool Help = false;                // --help, -help, -h
  bool Version = false;             // --version, -version, -V
  bool Quiet = false;               // -q: no progress on the terminal

  // ---- work without windows ----
  std::optional<std::string> Recover;         // -recover FILE
  bool RecoverAll = false;                    // -recoverall
  bool Deleted = false;                       // -deleted
  std::optional<std::string> ExportContacts;  // -exportcontacts FILE
  std::optional<std::string> Find;            // -find TEXT
};

}  // namespace corvana
