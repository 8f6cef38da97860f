/*
 * Turns the parsed run parameters into the program's options and into the texts shown about them.
 * One key table drives the check for wrong keys, the near-miss suggestion, the bare store path,
 * the usage line and the help, so these agree with each other. The TCommandLine constructor only
 * reads values and reports nothing; wrong keys and missing values come to light only through
 * CommandLineProblem, which a caller has to ask separately.
 */
#include "shell/commandline.h"

#include <algorithm>

namespace corvana {
namespace {

// The order matters: usage and help list the keys in it, and NearestKey settles ties by it. An
// empty second field marks a switch; it must be "" and not null, because the code dereferences it.
// A key added here passes CommandLineProblem at once but does nothing until the TCommandLine
// constructor reads it.
const std::vector<TCommandKey> kCommandKeys = {
    {"ff", "FOLDERS.DBX", "open a folder list (Folders.dbx)"},
    {"i", "NAME", "open the identity of that user name (from the registry file)"},
    {"mf", "NAME",
     "with -ff/-i: select the folder of that name or store file; alone: open that "
     "store file"},
    {"fps", "SET", "use that profile set (for -dp)"},
    {"a", "", "archive the selected folders at start"},
    {"ax", "", "as -a (the program ends when the run ends)"},
    {"asf", "", "with -a/-ax: archive the selected folders with their sub-folders"},
    {"p", "PROFILE", "with -a/-ax: archive with that profile"},
    {"dp", "", "with -a/-ax: archive each folder with its profile of the current profile set"},
    {"rm", "", "start minimised to the tray (no effect without windows)"},
    {"headless", "", "run without windows (implied without a display, and by -a/-ax for now)"},
    {"nosplash", "", "with windows: no splash window at start (the window shows at once)"},
    {"root", "DIR", "archive under DIR for this run (the saved profiles keep their roots)"},
    {"data", "DIR", "keep settings, profiles and contacts in DIR"},
    {"reg", "FILE",
     "the registry that lists the identities: a Windows user's NTUSER.DAT (in a backup "
     "Users/NAME/NTUSER.DAT, or Documents and Settings/NAME/NTUSER.DAT), Wine's user.reg or a "
     "registry export"},
    {"drive", "C=/path", "the folder holding drive C: of that registry (may be repeated)"},
    {"recover", "FILE", "recover the messages of a damaged store FILE into -root DIR (no windows)"},
    {"recoverall", "", "with -recover: every message, also those the store's index lists"},
    {"deleted", "", "with -recover: the deleted messages (their freed blocks)"},
    {"find", "TEXT",
     "without windows: the easy search for TEXT over what was opened (-ff/-i alone: every "
     "folder; with -mf/-asf: those); one line per match (folder path, date, sender, subject) and "
     "the count; with -a only the matches are archived"},
    {"exportcontacts", "FILE",
     "without windows: scan the opened folders for contacts and write "
     "the address book to FILE (.csv, .vcf or text; an existing FILE is "
     "refused)"},
    {"q", "",
     "without windows: no progress lines or notes on the terminal (results, warnings and errors still)"},
};

// The bare path, as the synopsis and --help show it.
constexpr const char* kBarePathWord = "STORE.DBX";
constexpr const char* kBarePathHelp =
    "without -ff, -i and -mf: open (and with -a archive) that store file";

// Keys asking for the help text or the version: "--help" is typed as the key "-help".
const char* const kHelpKeys[] = {"-help", "help", "h"};
// The first name of each list is the one NearestKey may suggest, so the long form has to stay in
// front.
const char* const kVersionKeys[] = {"-version", "version", "v"};  // "-V" too

// The edit distance of two key names: insertions, deletions, substitutions and swaps of two
// neighbouring letters ("-afs" is one edit from "-asf").
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j letters of b. Row and
  // column 0 stand for an empty prefix, which costs one edit per letter of the other.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // The swap case: for "afs" against "asf" the last two letters match crosswise, so d[3][3]
      // becomes d[1][1] + 1 = 1 instead of the 2 that two substitutions cost.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The known key nearest to a typed one: at most two edits away and fewer edits than the typed
// name has letters; the first in table order among equals, then "--help" and "--version" (as
// typed: "-help", "-version"). "" when none is near.
std::string NearestKey(const std::string& name) {
  std::string best;
  // One more than the largest distance accepted; the strict comparison below then also keeps the
  // first of several equally near keys.
  size_t bestDistance = 3;
  auto consider = [&](const std::string& known) {
    const size_t d = Distance(name, known);
    // The second condition stops a suggestion that shares nothing with what was typed: "x" is one
    // edit from "a", but 1 is not less than its length 1.
    if (d < bestDistance && d < name.size()) {
      best = known;
      bestDistance = d;
    }
  };
  for (const TCommandKey& k : kCommandKeys) consider(k.Name);
  consider(kHelpKeys[0]);
  consider(kVersionKeys[0]);
  return best;
}

// Null for the help and version names too, as they are not in the table; callers test for those
// first or accept null.
const TCommandKey* FindCommandKey(const std::string& name) {
  for (const TCommandKey& k : kCommandKeys)
    if (name == k.Name) return &k;
  return nullptr;
}

// Taking the array by reference lets the compiler deduce N, so the loop covers a list of any
// length.
template <size_t N>
bool AnyOf(const TRunParams& params, const char* const (&keys)[N]) {
  for (const char* k : keys)
    if (params.HasParam(k)) return true;
  return false;
}

template <size_t N>
bool IsOneOf(const std::string& name, const char* const (&keys)[N]) {
  for (const char* k : keys)
    if (name == k) return true;
  return false;
}

// The first word of a key that takes one, when the key was typed.
std::optional<std::string> Word(const TRunParams& params, const char* key) {
  if (!params.HasParam(key)) return std::nullopt;
  return params.ParamValue(key, 0);
}

// See TCommandLine::BarePath.
std::string BarePathOf(const TRunParams& params) {
  // Each of these keys already says what to open, so loose words are then ignored.
  if (params.HasParam("ff") || params.HasParam("i") || params.HasParam("mf")) return {};
  std::string path;
  for (const std::string& name : params.KeyNames()) {
    const std::vector<std::string>* values = params.Values(name);
    // Every word after this repeatable key is a drive mapping, never a store path.
    if (!values || name == "drive") continue;
    const TCommandKey* key = FindCommandKey(name);
    // The number of leading words that belong to the key itself. With the values "Work" and
    // "mail.dbx" under "p", the first is the profile and the path is "mail.dbx"; under the switch
    // "a" the count is 0 and every word is taken. The null test must precede the look at Argument.
    const size_t first = name.empty() || !key || !*key->Argument ? 0 : 1;
    for (size_t i = first; i < values->size(); ++i) {
      const std::string& word = (*values)[i];
      // Several loose words become one string with a line break between them, so the result is not
      // necessarily a single path.
      if (!word.empty()) path = path.empty() ? word : path + "\r\n" + word;
    }
  }
  return path;
}

std::string Synopsis(const TCommandKey& k) {
  return std::string("-") + k.Name + (*k.Argument ? std::string(" ") + k.Argument : "");
}

}  // namespace

const std::vector<TCommandKey>& CommandKeys() { return kCommandKeys; }

// Returns the first problem in the order of KeyNames, or "" when there is none.
std::string CommandLineProblem(const TRunParams& params) {
  for (const std::string& name : params.KeyNames()) {
    // The empty name carries words typed without a key, and the help and version names are absent
    // from the table; without this skip they would be called unknown.
    if (name.empty() || IsOneOf(name, kHelpKeys) || IsOneOf(name, kVersionKeys)) continue;
    const TCommandKey* key = FindCommandKey(name);
    if (!key) {
      const std::string nearest = NearestKey(name);
      // "-afs" gives "Unknown key -afs (did you mean -asf?)". A suggested "-help" brings its own
      // dash and so prints as "--help".
      return "Unknown key -" + name + (nearest.empty() ? "" : " (did you mean -" + nearest + "?)");
    }
    const std::vector<std::string>* values = params.Values(name);
    // Only the first word is checked; further ones are left for BarePathOf.
    if (*key->Argument && (!values || values->empty() || values->front().empty()))
      return "The key -" + name + " needs a value (" + key->Argument + ")";
  }
  return {};
}

std::string UsageText() {
  constexpr size_t kWidth = 96;
  const std::string start = "Usage: corvana";
  const std::string indent(start.size(), ' ');
  std::string text = start;
  size_t lineStart = 0;
  auto add = [&](const std::string& item) {
    // The 1 is the space before the item. A wrapped line counts its 14 columns of indent, so an
    // item of up to 81 characters still fits; items are never split.
    if (text.size() - lineStart + 1 + item.size() > kWidth) {
      text += "\n";
      lineStart = text.size();
      text += indent;
    }
    text += " " + item;
  };
  add(std::string("[") + kBarePathWord + "]");
  for (const TCommandKey& k : kCommandKeys) add("[" + Synopsis(k) + "]");
  text += "\n       corvana --help | --version | -V";
  return text;
}

std::string HelpText() {
  std::string text = UsageText() + "\n\n";
  auto line = [&text](const std::string& key, const std::string& help) {
    std::string left = "  " + key;
    // Help texts start at column 22. "-exportcontacts FILE" with its margin fills exactly 22, so
    // it takes the other branch and gets two spaces.
    if (left.size() < 22) left += std::string(22 - left.size(), ' ');
    else left += "  ";
    text += left + help + "\n";
  };
  line(kBarePathWord, kBarePathHelp);
  for (const TCommandKey& k : kCommandKeys) line(Synopsis(k), k.Help);
  line("--help", "print this text");
  line("--version", "print the version (-V too)");
  text +=
      "\nExit status: 0 everything asked was done; 1 the start failed (a wrong key, "
      "for instance);\n2 the run failed (a question nobody can answer); 3 some of what "
      "was asked was not\narchived (the error report's path is printed); 4 nothing was "
      "open or selected to archive\n(with -find -a: nothing found);\n130 cancelled (Ctrl-C, SIGTERM, or standard output "
      "closed).\n";
  return text;
}

// An optional stays empty when its key was not typed, while DataFolder and RegistryFile fall back
// to "". Since "ax" also sets Archive, ExitWhenDone never holds without it.
TCommandLine::TCommandLine(const TRunParams& params)
    : FolderList(Word(params, "ff")),
      Identity(Word(params, "i")),
      MessageFile(Word(params, "mf")),
      BarePath(BarePathOf(params)),
      Archive(params.HasParam("a") || params.HasParam("ax")),
      ExitWhenDone(params.HasParam("ax")),
      WithSubfolders(params.HasParam("asf")),
      Profile(Word(params, "p")),
      DefaultProfiles(params.HasParam("dp")),
      ProfileSet(Word(params, "fps")),
      Root(Word(params, "root")),
      Minimized(params.HasParam("rm")),
      Headless(params.HasParam("headless")),
      NoSplash(params.HasParam("nosplash")),
      DataFolder(Word(params, "data").value_or("")),
      RegistryFile(params.HasParam("reg") ? params.ParamText("reg") : ""),
      Help(AnyOf(params, kHelpKeys)),
      Version(AnyOf(params, kVersionKeys)),
      Quiet(params.HasParam("q")),
      Recover(Word(params, "recover")),
      RecoverAll(params.HasParam("recoverall")),
      Deleted(params.HasParam("deleted")),
      ExportContacts(Word(params, "exportcontacts")),
      Find(Word(params, "find")) {
  // Values may return null, so the pointer is tested before all the mappings are copied.
  if (const std::vector<std::string>* drives = params.Values("drive")) Drives = *drives;
}

}  // namespace corvana
