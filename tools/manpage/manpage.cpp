// corvana-manpage FILE: writes the manual page of corvana (roff, section 1) to FILE, with one
// entry per key of the program's key table.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "shell/commandline.h"

namespace {

// Text for roff: '\' and '-' escaped, a leading '.' or '\'' kept from being a request.
std::string Roff(const std::string& s) {
  // Builds the result character by character, so a backslash added by one escape is not escaped
  // again. "-ff" becomes "\-ff", and "a\b" becomes "a\eb".
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  // Done after the loop, since the zero-width \& must itself stay unescaped: ".dbx files" becomes
  // "\&.dbx files". The start of the string is the one place looked at, so callers pass text
  // without line breaks.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
  return out;
}

// Writes one tagged paragraph: .TP, the bold tag on the next line, then the help as the body. The
// key "-root" with the argument "DIR" gives the tag line ".B \-root \fIDIR\fR"; an empty argument
// leaves out the italic part. Font changes are added outside Roff, which would otherwise turn them
// into visible text.
void Key(std::ostream& out, const std::string& key, const std::string& argument,
         const std::string& help) {
  out << ".TP\n.B " << Roff(key);
  if (!argument.empty()) out << " \\fI" << Roff(argument) << "\\fR";
  out << "\n" << Roff(help) << "\n";
}

}  // namespace

// Exit status 2 means wrong usage, 1 that the page could not be written, and 0 that it is
// complete.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: corvana-manpage FILE\n";
    return 2;
  }
  // A failed open is not tested here. It puts the stream in a failed state in which the following
  // output does nothing, and the test after close() reports it. Binary mode keeps line ends as
  // plain "\n" on every platform.
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  // These literals are finished roff and bypass Roff, so hyphens and fonts are escaped by hand:
  // "\\-" in the source is "\-" in the page. A request such as .SH has to begin a line, which is
  // why each piece before one ends in "\n".
  out << ".TH CORVANA 1 \"\" \"corvana " << CORVANA_VERSION << "\" \"User Commands\"\n"
      << ".SH NAME\ncorvana \\- browse, archive and rescue the mail of Outlook Express stores\n"
      << ".SH SYNOPSIS\n.B corvana\n[\\fIKEY\\fR ...] [\\fISTORE.DBX\\fR]\n.br\n"
      << ".B corvana \\-recover\n\\fISTORE.DBX\\fR \\fB\\-root\\fR \\fIDIR\\fR\n.br\n"
      << ".B corvana\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR | \\fB\\-V\\fR\n"
      << ".SH DESCRIPTION\n"
      << ".B corvana\nreads the .dbx message stores of Outlook Express 5 and later without ever "
         "writing to them. With a display it opens the main window; without one, or with "
         "\\fB\\-headless\\fR, it opens what the command line names, prints its folder tree, "
         "and with \\fB\\-a\\fR archives the selected folders with an archiving profile.\n"
      << ".PP\nKeys are typed as one argument made of '\\-' and the key's name, in any case; "
         "the words after a key are its value. A path that is no key's value is the store "
         "file or folder list to open.\n"
      << ".PP\nResults (the folder tree, the summary, the path of the archive index) go to "
         "standard output; progress, notices and errors to standard error.\n"
      << ".SH OPTIONS\n";
  // A store path is a plain argument and no key, so it gets its entry by hand ahead of the table.
  Key(out, "STORE.DBX", "", "without -ff, -i and -mf: open (and with -a archive) that store file");
  // The table's names come without their dash, which is added here. A key added to the table shows
  // up in the manual without a change to this file, in the table's order.
  for (const corvana::TCommandKey& k : corvana::CommandKeys())
    Key(out, std::string("-") + k.Name, k.Argument, k.Help);
  Key(out, "--help", "", "print a line on every key and the exit statuses");
  Key(out, "--version, -V", "", "print the version");
  // Unlike the keys, the exit statuses, files and variables below are typed in by hand and have to
  // be kept in step with the program. The examples stand between .nf and .fi so that each command
  // keeps its own line.
  out << ".SH EXIT STATUS\n"
      << ".TP\n.B 0\neverything asked was done (or nothing was asked)\n"
      << ".TP\n.B 1\nthe start failed (an unknown key, a key without its value, a profile, "
         "identity or store not found)\n"
      << ".TP\n.B 2\nthe run failed (a question nobody can answer)\n"
      << ".TP\n.B 3\nsome of what was asked was not archived; the error report's path is "
         "printed\n"
      << ".TP\n.B 4\nnothing was open or selected to archive\n"
      << ".TP\n.B 130\ncancelled (Ctrl\\-C, SIGTERM, or standard output closed)\n"
      << ".SH FILES\n"
      << ".TP\n.I $XDG_CONFIG_HOME/corvana/\n"
         "the data folder of an installed program (by default ~/.config/corvana): the "
         "settings corvana.ini, the profile sets corvana.fpr, the archiving profiles "
         "profiles.qvp with their backup profiles.~qvp, and the contact database "
         "AddressBook.adb. A build or portable copy (a file named \\fIportable\\fR beside the "
         "program, or these files beside it) keeps them beside the program; \\fB\\-data\\fR "
         "names another folder.\n"
      << ".TP\n.I $XDG_CACHE_HOME/corvana/archiveerrors.html\n"
         "the error report of the last run of an installed program (by default in "
         "~/.cache/corvana)\n"
      << ".TP\n.I /usr/share/corvana/\nthe start page and help of an installed program\n"
      << ".TP\n.I Users/NAME/NTUSER.DAT\n"
         "in a backup of Windows Vista or later (\\fIDocuments and Settings/NAME/NTUSER.DAT\\fR "
         "of Windows XP): the registry of a Windows user, which lists the Outlook Express "
         "identities; give it with \\fB\\-reg\\fR, and the backup's drive with "
         "\\fB\\-drive C=\\fR\\fIFOLDER\\fR. Wine's user.reg and registry editor exports are "
         "read too.\n"
      << ".SH ENVIRONMENT\n"
      << ".TP\n.B XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME\nwhere the program keeps its "
         "files (see FILES)\n"
      << ".TP\n.B DISPLAY, WAYLAND_DISPLAY\nwithout either, the program runs without windows\n"
      << ".TP\n.B WINEPREFIX\nwithout \\fB\\-reg\\fR, the identities of "
         "$WINEPREFIX/user.reg (else ~/.wine/user.reg)\n"
      << ".SH EXAMPLES\n.nf\n"
      << "corvana \\-ff /mnt/old/Folders.dbx \\-asf \\-a \\-p \"Mail files\" \\-root ~/archive\n"
      << "corvana \\-reg /mnt/old/Users/anna/NTUSER.DAT \\-drive C=/mnt/old \\-i Anna \\-asf "
         "\\-a \\-p \"Web pages\"\n"
      << "corvana \\-headless \\-recover damaged.dbx \\-root ~/rescued\n"
      << ".fi\n";
  // Closing writes out what is still buffered, so a full disk may show up only now. The test has
  // to follow it, and as stream errors stick, it also covers the open and every write before.
  out.close();
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
