#pragma once
// The ".dbx" file association of the desktop: a desktop entry "corvana.desktop" in
// $XDG_DATA_HOME/applications that opens a store file with this program, a MIME package
// $XDG_DATA_HOME/mime/packages/corvana-dbx.xml that gives store files their own type, the
// program's icon in $XDG_DATA_HOME/icons/hicolor/scalable/apps, and this program as the default
// application of that type in $XDG_CONFIG_HOME/mimeapps.list when no default is set.
// $XDG_DATA_HOME defaults to $HOME/.local/share and $XDG_CONFIG_HOME to $HOME/.config.
//
// The type is application/x-outlook-express-dbx: store files are recognised by the name
// "*.dbx" (any case) and by the store signature at offset 0 followed by one of the kind bytes
// at offset 4.
//
// Checked at every start: the entry is written when it is missing or when the program it names
// no longer exists; an entry that names another existing program (an installed copy beside a
// build, say) is left alone, so two copies do not take the association from each other at every
// start. An entry naming this program is kept up to date with this version's text.
#include <functional>
#include <string>
#include <vector>

#include "store/identities.h"

namespace corvana {

inline constexpr const char* kDbxMimeType = "application/x-outlook-express-dbx";
inline constexpr const char* kDesktopEntryName = "corvana.desktop";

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
};

struct TAssociationResult {
  TAssociationStatus Status = asFailed;
  bool MimePackageWritten = false;  // the MIME package was missing or out of date
  bool DefaultSet = false;          // mimeapps.list got the default for the type
  std::string Error;
};

// Checks the association and writes what is missing (see above); runs update-mime-database
// after writing the MIME package and update-desktop-database after writing the entry. Never
// raises. programPath: the absolute path of the running program file.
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
std::string DesktopEntryText(const std::string& programPath, const std::string& iconPath);
std::string MimePackageText();
// The program's icon as an SVG drawing.
std::string ProgramIconSvg();

}  // namespace corvana
