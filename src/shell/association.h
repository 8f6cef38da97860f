#pragma once
// The ".dbx" file association of the desktop.
//
// An installed program comes with its own desktop entry "org.corvana.Corvana.desktop" and MIME
// package (in PREFIX/share, see cmake/Install.cmake). When such a system entry exists, the
// program writes nothing under $XDG_DATA_HOME: it retires the user-level files that earlier
// versions wrote (only those it wrote itself, recognised by their content), since they would
// override the packaged entry.
//
// A copy without a system entry (a build or portable copy) registers itself only when the user
// agrees: the window offers it once (the offer is remembered in $XDG_STATE_HOME/corvana), never
// on an unattended run, and a settings item takes it back. Registering writes a desktop entry
// "corvana.desktop" in $XDG_DATA_HOME/applications that opens a store file with this program, a
// MIME package $XDG_DATA_HOME/mime/packages/corvana-dbx.xml that gives store files their own
// type, the program's icon as org.corvana.Corvana.svg in $XDG_DATA_HOME/icons/hicolor/scalable/
// apps (the entry names it by that theme name), and this program as the default application of
// that type in $XDG_CONFIG_HOME/mimeapps.list when no default is set. $XDG_DATA_HOME defaults
// to $HOME/.local/share, $XDG_CONFIG_HOME to $HOME/.config, $XDG_STATE_HOME to
// $HOME/.local/state.
//
// The type is application/x-outlook-express-dbx: store files are recognised by the name
// "*.dbx" (any case) and by the store signature at offset 0 followed by one of the kind bytes
// at offset 4.
//
// Once registered, the entry is checked at every windowed start: written again when its
// program no longer exists or its text is out of date; an entry that names another existing
// program (an installed copy beside a build, say) is left alone, so two copies do not take the
// association from each other at every start.
#include <functional>
#include <string>
#include <vector>

#include "store/identities.h"

namespace corvana {

inline constexpr const char* kDbxMimeType = "application/x-outlook-express-dbx";
inline constexpr const char* kDesktopEntryName = "corvana.desktop";
// The id of the installed desktop entry, metainfo and icon.
inline constexpr const char* kAppId = "org.corvana.Corvana";

// Runs a helper program: argv[0] is its name, looked up in PATH. The default runner starts it
// directly (no shell) with its input and output on /dev/null and waits for it; a program that
// is not found or fails is ignored.
using TToolRunner = std::function<void(const std::vector<std::string>& argv)>;
void RunToolQuietly(const std::vector<std::string>& argv, const TEnvLookup& env = {});

enum TAssociationStatus {
  asPresent,       // the entry names this program and is up to date
  asWritten,       // the entry was written (missing, its program gone, or out of date)
  asOtherProgram,  // the entry names another program that exists: left alone
  asFailed,        // no data folder, or a file could not be written (Error says which)
  asSystemEntry,   // an installed desktop entry serves: nothing of the user's is written
  asOffer,         // not registered and never offered: the window may offer it now
  asNotWanted,     // not registered, and offered before (or taken back)
};

struct TAssociationResult {
  TAssociationStatus Status = asFailed;
  bool MimePackageWritten = false;   // the MIME package was missing or out of date
  bool DefaultSet = false;           // mimeapps.list got the default for the type
  std::vector<std::string> Retired;  // user-level files (and mimeapps.list lines) taken away
  std::string SystemEntry;           // the installed desktop entry found, if any
  std::string Error;
};

// The check of a windowed start (never of an unattended run): with a system entry, retires
// what earlier versions wrote under the user's folders; else keeps a registration the user
// made up to date (as RegisterDbxAssociation), or tells whether to offer it. Never raises.
TAssociationResult CheckDbxAssociation(const std::string& programPath, const TEnvLookup& env = {},
                                       const TToolRunner& run = {});

// The installed desktop entry: applications/org.corvana.Corvana.desktop in the folders of
// $XDG_DATA_DIRS (by default /usr/local/share and /usr/share) or in the share folder of the
// program's own prefix; "" when there is none.
std::string FindSystemDesktopEntry(const std::string& programPath, const TEnvLookup& env = {});

// Takes back the user-level registration this program wrote (entry, MIME package, icon, the
// mimeapps.list default naming its entry), running the desktop's update tools afterwards;
// files of other programs, or changed by the user, stay. The names of what was removed.
std::vector<std::string> RetireUserAssociation(const TEnvLookup& env = {},
                                               const TToolRunner& run = {});

// The offer is remembered once made (whatever the answer).
bool AssociationOffered(const TEnvLookup& env = {});
void RememberAssociationOffered(const TEnvLookup& env = {});
// True when the user-level entry names this program (the settings item shows it checked).
bool RegisteredForUser(const std::string& programPath, const TEnvLookup& env = {});

// Registers this program for the user (the user agreed, or had agreed at an earlier start):
// writes what is missing or out of date (see above); runs update-mime-database after writing
// the MIME package and update-desktop-database after writing the entry. Never raises.
// programPath: the absolute path of the running program file.
TAssociationResult RegisterDbxAssociation(const std::string& programPath,
                                          const TEnvLookup& env = {}, const TToolRunner& run = {});

// The pieces, for the tests and the windows.
// One argument of an Exec line, quoted where the desktop entry rules ask for it ("%" doubled,
// reserved characters inside double quotes with '"', '`', '$' and '\' escaped), and then
// escaped as a string value ('\' doubled, line breaks and tabs as \n, \t, \r).
std::string QuoteExecArgument(const std::string& argument);
// The program an Exec value (as written in the file) starts: its first argument unquoted; ""
// when there is none.
std::string ExecProgram(const std::string& execValue);
// iconName: a theme name (or, as earlier versions wrote, a path).
std::string DesktopEntryText(const std::string& programPath, const std::string& iconName);
std::string MimePackageText();
// The program's icon as an SVG drawing (the same as data/icons/org.corvana.Corvana.svg).
std::string ProgramIconSvg();
// The drawing earlier versions wrote as "corvana.svg" (recognised when it is retired).
std::string FormerProgramIconSvg();

}  // namespace corvana
