/*
 * Ties .dbx files to this program on a desktop that follows the XDG rules, and takes that tie
 * back. CheckDbxAssociation decides: a system-wide entry retires the user's own files, an entry
 * for this program is refreshed through RegisterDbxAssociation, and otherwise the result tells
 * whether to offer the association. Registering writes a MIME package, an icon, a desktop entry
 * and a default, then runs the database tools for what changed. Retiring removes files whose
 * content it recognises. Environment and tool runner are passed in, with the real ones as
 * defaults.
 */
#include "shell/association.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/fsio.h"

// Started tools get this process environment. The lookup passed around in this code decides just
// where a tool is found.
extern char** environ;

namespace corvana {
namespace {

constexpr const char* kMimePackageName = "corvana-dbx.xml";
constexpr const char* kIconName = "org.corvana.Corvana.svg";
// What earlier versions wrote: the icon under another name, named by its path in the entry.
constexpr const char* kFormerIconName = "corvana.svg";
// Written into the desktop entry and compared again by IsOwnEntry. After a change of this text,
// entries written before it are no longer recognised and stay behind when the association is
// retired.
constexpr const char* kEntryComment =
    "Browse and archive the mail of Outlook Express stores (.dbx)";

// The callers append names directly to folder paths, so folders are kept with a closing slash. An
// empty path becomes "/", which is why XdgFolder tests for an empty value first.
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

// A base folder of the XDG rules: the variable when it holds an absolute path, else
// $HOME/fallback; "" when neither is known.
std::string XdgFolder(const TEnvLookup& env, const char* variable, const char* fallback) {
  // A relative path in the variable is ignored and the fallback used. With HOME=/home/u and the
  // fallback ".config" the result is "/home/u/.config/".
  if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/')
    return WithSlash(*value);
  if (auto home = env("HOME"); home && !home->empty() && (*home)[0] == '/')
    return WithSlash(WithSlash(*home) + fallback);
  return {};
}

// The whole content of a regular file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text) {
  struct stat st {};
  // Folders and devices are refused before opening, and so are pipes, where a read could wait
  // forever. A link to a regular file is accepted, since stat follows it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  // text is assigned at the very end, so a failed read leaves the caller's string as it was. An
  // empty file counts as read and gives "".
  text = buffer.str();
  return true;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program name looked up the way a desktop does: a path as it is, a bare name in PATH.
std::string FindProgram(const std::string& name, const TEnvLookup& env) {
  if (name.empty()) return {};
  // A name with a slash is tested as it stands and PATH is not searched for it.
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : std::string();
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  if (auto value = env("PATH"); value && !value->empty()) path = *value;
  size_t from = 0;
  while (from <= path.size()) {
    size_t end = path.find(':', from);
    if (end == std::string::npos) end = path.size();
    std::string folder = path.substr(from, end - from);
    // Empty PATH elements are skipped, although a shell would take them as the current folder.
    if (!folder.empty()) {
      std::string candidate = WithSlash(folder) + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    from = end + 1;
  }
  return {};
}

// A string value of a desktop entry or of an XML text: the characters that need escaping.
std::string EscapeStringValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string UnescapeStringValue(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the end has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // The backslash is kept too, so a sequence like \" reaches ExecProgram whole and is resolved
      // there as part of the quoting.
      default: out += '\\', out += c;  // not a string escape: the quoting rules read it
    }
  }
  return out;
}

// The value of key in the [Desktop Entry] group of a desktop file; false when absent.
bool DesktopEntryValue(const std::string& text, const std::string& key, std::string& value) {
  // Reads line by line and returns the first match within the group. A key with a language mark
  // such as "Name[de]" is a different name and does not match "Name".
  std::istringstream in(text);
  std::string line;
  bool inGroup = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      // The next group header ends the search area, so keys of action groups further down are not
      // taken for those of the entry.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    size_t start = eq + 1;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
    // Blanks after the '=' are dropped, those at the end of the line are kept.
    value = line.substr(start);
    return true;
  }
  return false;
}

// Writes a file when its content differs from text (or it is missing). 0 when nothing had to be
// written, 1 when it was written, -1 on failure (error set).
int EnsureFile(const std::string& folder, const std::string& name, const std::string& text,
               std::string& error) {
  std::string path = folder + name;
  std::string existing;
  // Comparing first leaves an up-to-date file untouched, and the 0 tells the caller that the
  // database tool need not run.
  if (ReadWholeFile(path, existing) && existing == text) return 0;
  // Both calls give 0 or an error number, which strerror turns into text below.
  int rc = ForceDirectories(folder, 0755);
  if (rc == 0) rc = ReplaceFileContents(path, text);
  if (rc != 0) {
    error = "Cannot write " + path + ": " + std::strerror(rc);
    return -1;
  }
  return 1;
}

// Adds "type=corvana.desktop;" to the [Default Applications] group of mimeapps.list when that
// group has no entry for the type; everything else in the file stays as it was.
int EnsureDefaultApplication(const std::string& configHome, std::string& error) {
  const std::string path = configHome + "mimeapps.list";
  std::string text;
  // A missing file counts as empty and is created later. One that exists but cannot be read ends
  // the attempt, because writing would replace the user's other defaults with this single line.
  if (!ReadWholeFile(path, text) && ::access(path.c_str(), F_OK) == 0) {
    error = "Cannot read " + path;
    return -1;
  }
  const std::string entry = std::string(kDbxMimeType) + "=" + kDesktopEntryName + ";";
  // Lines with their ends, so that the rest of the file is written back byte for byte.
  std::vector<std::string> lines;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(from, end - from));
    from = end;
  }
  auto bare = [](std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  };
  bool inGroup = false;
  // An index into lines before which the new entry goes; npos means that the group has not been
  // seen.
  size_t insertAt = std::string::npos;  // after the group's last entry
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = bare(lines[i]);
    if (!line.empty() && line[0] == '[') {
      inGroup = line == "[Default Applications]";
      // Right behind the header, for a group that has no entries. If the group appears twice, the
      // later one receives the entry.
      if (inGroup) insertAt = i + 1;
      continue;
    }
    if (!inGroup) continue;
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      if (key == kDbxMimeType) return 0;  // a default is set: it stays
    }
    if (!line.empty() && line[0] != '#') insertAt = i + 1;
  }
  // No such group yet: it is added at the end, after a blank line if the file already has text.
  // The last line first gets the line end it may lack.
  if (insertAt == std::string::npos) {
    if (!lines.empty() && lines.back().back() != '\n') lines.back() += '\n';
    if (!lines.empty() && bare(lines.back()) != "") lines.push_back("\n");
    lines.push_back("[Default Applications]\n");
    insertAt = lines.size();
  } else if (insertAt > 0 && lines[insertAt - 1].back() != '\n') {
    // Without this, the new entry would be joined to a last line that has no line end.
    lines[insertAt - 1] += '\n';
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry + "\n");
  std::string out;
  for (const std::string& line : lines) out += line;
  // ForceDirectories comes first because the configuration folder may not exist yet; mode 0700
  // keeps a new one to the user.
  int rc = ForceDirectories(configHome, 0700);
  if (rc == 0) rc = ReplaceFileContents(path, out);
  if (rc != 0) {
    error = "Cannot write " + path + ": " + std::strerror(rc);
    return -1;
  }
  return 1;
}

// Does the work in a fixed order: package and icon, desktop entry, default, then the tools, which
// have to see the finished files. It may throw; RegisterDbxAssociation turns that into a result.
TAssociationResult Register(const std::string& programPath, const TEnvLookup& env,
                            const TToolRunner& run) {
  TAssociationResult result;
  const std::string dataHome = XdgFolder(env, "XDG_DATA_HOME", ".local/share");
  const std::string configHome = XdgFolder(env, "XDG_CONFIG_HOME", ".config");
  if (dataHome.empty() || configHome.empty()) {
    result.Error = "No home folder";
    return result;
  }
  // The desktop starts the entry from a folder of its own choosing, so a relative path would not
  // lead back to the program.
  if (programPath.empty() || programPath[0] != '/') {
    result.Error = "The program path is not absolute";
    return result;
  }
  const std::string applications = dataHome + "applications/";
  const std::string mimeFolder = dataHome + "mime/";
  const std::string iconFolder = dataHome + "icons/hicolor/scalable/apps/";

  // The MIME package and the icon belong to no copy in particular: kept whole in every case.
  int mime =
      EnsureFile(mimeFolder + "packages/", kMimePackageName, MimePackageText(), result.Error);
  if (mime < 0) return result;
  result.MimePackageWritten = mime > 0;
  if (EnsureFile(iconFolder, kIconName, ProgramIconSvg(), result.Error) < 0) return result;

  const std::string entryPath = applications + kDesktopEntryName;
  const std::string wanted = DesktopEntryText(programPath, kAppId);
  std::string existing;
  // Starts out as "to be written", which holds for a missing entry, one without a usable Exec line
  // and one whose program has gone.
  result.Status = asWritten;
  if (ReadWholeFile(entryPath, existing)) {
    std::string exec;
    std::string program = DesktopEntryValue(existing, "Exec", exec) ? ExecProgram(exec) : "";
    // An entry for this very program is kept if it matches byte for byte and rewritten otherwise.
    // One that starts another program that can still be found is left alone.
    if (program == programPath) result.Status = existing == wanted ? asPresent : asWritten;
    else if (!FindProgram(program, env).empty()) result.Status = asOtherProgram;
  }
  if (result.Status == asWritten &&
      EnsureFile(applications, kDesktopEntryName, wanted, result.Error) < 0) {
    result.Status = asFailed;
    return result;
  }

  // Also done when the entry starts another copy: the default names the entry file and not the
  // program behind it.
  int def = EnsureDefaultApplication(configHome, result.Error);
  result.DefaultSet = def > 0;

  // The databases are rebuilt just for folders that changed, which spares two program starts on an
  // ordinary run.
  if (result.MimePackageWritten) run({"update-mime-database", WithSlash(mimeFolder)});
  if (result.Status == asWritten) run({"update-desktop-database", WithSlash(applications)});
  // Set after the tools have run, so that a failure with mimeapps.list does not keep the files
  // already written from taking effect.
  if (def < 0) result.Status = asFailed;
  return result;
}

}  // namespace

// Starts a tool, waits for it and ignores how it ended. A tool that is not installed is passed
// over, so callers learn of no failure here.
void RunToolQuietly(const std::vector<std::string>& argv, const TEnvLookup& env) {
  if (argv.empty()) return;
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  std::string program = FindProgram(argv[0], lookup);
  if (program.empty()) return;
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which stay valid until the call returns.
  // posix_spawn wants char* but does not change the text.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  // Input comes from /dev/null and both outputs go there, so a tool can neither wait for the
  // terminal nor write to it.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return;
  int status = 0;
  // Waiting collects the child, which would otherwise remain as a zombie; a signal that interrupts
  // the wait just repeats it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Applies three layers, and the order matters: '%' is doubled, then the argument is quoted if
// needed, then the string escapes of the file format are added. For /a$b the quoting gives "/a\$b"
// and the last step "/a\\$b". ExecProgram undoes them in reverse.
std::string QuoteExecArgument(const std::string& argument) {
  static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
  std::string percent;
  for (char c : argument) {
    percent += c;
    if (c == '%') percent += '%';
  }
  std::string quoted = percent;
  // An empty argument needs the quotes as well, or it would vanish from the command line. The
  // length given to find_first_of leaves out the closing zero of the array.
  if (percent.empty() ||
      percent.find_first_of(kReserved, 0, sizeof(kReserved) - 1) != std::string::npos) {
    quoted = "\"";
    for (char c : percent) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  return EscapeStringValue(quoted);
}

// Takes the program, the first argument, out of an Exec value. The string escapes go first, then
// the quoting, then the doubled '%', so that ExecProgram(QuoteExecArgument(p)) gives p back;
// registering and checking compare paths on that basis.
std::string ExecProgram(const std::string& execValue) {
  const std::string s = UnescapeStringValue(execValue);
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  std::string arg;
  if (i < s.size() && s[i] == '"') {
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      // Inside quotes a backslash stands for the character after it, so an escaped quote does not
      // end the argument.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      arg += s[i];
    }
  } else {
    for (; i < s.size() && s[i] != ' ' && s[i] != '\t'; ++i) arg += s[i];
  }
  std::string out;
  for (size_t k = 0; k < arg.size(); ++k) {
    out += arg[k];
    // Skips the second of two '%' signs; a single one stays in the result.
    if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
  }
  return out;
}

// Register compares this text with the file on disk, so a change here makes it rewrite existing
// entries of the program. Name, Comment, MimeType and the program name in Exec are also what
// IsOwnEntry checks. TryExec holds a plain path and gets no Exec quoting.
std::string DesktopEntryText(const std::string& programPath, const std::string& iconPath) {
  return std::string("[Desktop Entry]\n") +
         "Type=Application\n"
         "Version=1.0\n"
         "Name=Corvana\n"
         "GenericName=Mail Archiver\n"
         "Comment=" +
         std::string(kEntryComment) + "\n" + "TryExec=" + EscapeStringValue(programPath) + "\n" +
         "Exec=" + QuoteExecArgument(programPath) + " %f\n" +
         "Icon=" + EscapeStringValue(iconPath) + "\n" +
         "Terminal=false\n"
         "Categories=Office;Email;\n"
         "MimeType=" +
         kDbxMimeType + ";\n";
}

// RetireUserAssociation deletes the package file just when it equals this text. After a change, a
// copy written earlier stays on disk unless a registration has rewritten it first.
std::string MimePackageText() {
  // Globs are matched ignoring case unless marked case-sensitive. The store signature comes
  // first, the kind byte after it: message stores, folder lists, offline and POP3 stores, and
  // the MSN variant (kind byte 0).
  return std::string(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
             "  <mime-type type=\"") +
         kDbxMimeType +
         "\">\n"
         "    <comment>Outlook Express mail store</comment>\n"
         "    <generic-icon name=\"x-office-document\"/>\n"
         "    <glob pattern=\"*.dbx\"/>\n"
         "    <magic priority=\"60\">\n"
         "      <match type=\"big32\" offset=\"0\" value=\"0xcfad12fe\">\n"
         "        <match type=\"byte\" offset=\"4\" value=\"0xc5\"/>\n"
         "        <match type=\"byte\" offset=\"4\" value=\"0xc6\"/>\n"
         "        <match type=\"byte\" offset=\"4\" value=\"0xc7\"/>\n"
         "        <match type=\"byte\" offset=\"4\" value=\"0x30\"/>\n"
         "        <match type=\"byte\" offset=\"4\" value=\"0x00\"/>\n"
         "      </match>\n"
         "    </magic>\n"
         "  </mime-type>\n"
         "</mime-info>\n";
}

// Compared byte for byte like the MIME package, so even the layout of this text matters when the
// icon is retired.
std::string ProgramIconSvg() {
  // A letter going into an archive box.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!-- Corvana's program icon: a letter going into an archive box. -->\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"128\" height=\"128\" viewBox=\"0 0 128 128\">\n"
         "  <defs>\n"
         "    <linearGradient id=\"box\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
         "      <stop offset=\"0\" stop-color=\"#3b89b0\"/>\n"
         "      <stop offset=\"1\" stop-color=\"#245a75\"/>\n"
         "    </linearGradient>\n"
         "    <linearGradient id=\"lid\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
         "      <stop offset=\"0\" stop-color=\"#5aa7cc\"/>\n"
         "      <stop offset=\"1\" stop-color=\"#3b89b0\"/>\n"
         "    </linearGradient>\n"
         "  </defs>\n"
         "  <g transform=\"rotate(-8 64 36)\">\n"
         "    <rect x=\"30\" y=\"8\" width=\"68\" height=\"48\" rx=\"4\" fill=\"#ffffff\" stroke=\"#6b7d88\" stroke-width=\"3\"/>\n"
         "    <path d=\"M32 11 L64 36 L96 11\" fill=\"none\" stroke=\"#6b7d88\" stroke-width=\"3\" stroke-linejoin=\"round\"/>\n"
         "  </g>\n"
         "  <rect x=\"14\" y=\"50\" width=\"100\" height=\"68\" rx=\"8\" fill=\"url(#box)\"/>\n"
         "  <rect x=\"8\" y=\"40\" width=\"112\" height=\"20\" rx=\"6\" fill=\"url(#lid)\"/>\n"
         "  <rect x=\"46\" y=\"70\" width=\"36\" height=\"10\" rx=\"4\" fill=\"#d8ecf5\"/>\n"
         "  <rect x=\"14\" y=\"110\" width=\"100\" height=\"8\" rx=\"4\" fill=\"#1c4a61\" opacity=\"0.6\"/>\n"
         "</svg>\n";
}

std::string FormerProgramIconSvg() {
  // The drawing of earlier versions, kept to recognise the file they wrote.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
         "viewBox=\"0 0 64 64\">\n"
         "  <rect x=\"14\" y=\"4\" width=\"36\" height=\"24\" rx=\"2\" fill=\"#ffffff\" "
         "stroke=\"#7a8a94\" stroke-width=\"1.5\"/>\n"
         "  <path d=\"M15 5 L32 18 L49 5\" fill=\"none\" stroke=\"#7a8a94\" "
         "stroke-width=\"1.5\"/>\n"
         "  <rect x=\"6\" y=\"24\" width=\"52\" height=\"34\" rx=\"4\" fill=\"#2f6f8f\"/>\n"
         "  <rect x=\"3\" y=\"18\" width=\"58\" height=\"10\" rx=\"3\" fill=\"#3b89b0\"/>\n"
         "  <rect x=\"24\" y=\"34\" width=\"16\" height=\"5\" rx=\"2\" fill=\"#d8ecf5\"/>\n"
         "</svg>\n";
}

// Lets no exception out: errors come back in the result's Error field. Empty env or run stand for
// the process environment and for really starting the tools.
TAssociationResult RegisterDbxAssociation(const std::string& programPath, const TEnvLookup& env,
                                          const TToolRunner& run) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  // The lambda holds its own copy of lookup, so it does not depend on the caller's env.
  TToolRunner runner =
      run ? run : [lookup](const std::vector<std::string>& argv) { RunToolQuietly(argv, lookup); };
  try {
    return Register(programPath, lookup, runner);
  } catch (const std::exception& e) {
    TAssociationResult result;
    result.Error = e.what();
    return result;
  } catch (...) {
    return TAssociationResult();
  }
}

// ---- installed entry, retiring, the offer -------------------------------------------------------

namespace {

// The folders of $XDG_DATA_DIRS, each ending in '/'.
std::vector<std::string> DataDirs(const TEnvLookup& env) {
  std::string dirs = "/usr/local/share/:/usr/share/";
  if (auto value = env("XDG_DATA_DIRS"); value && !value->empty()) dirs = *value;
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t end = dirs.find(':', from);
    if (end == std::string::npos) end = dirs.size();
    std::string d = dirs.substr(from, end - from);
    // Relative elements are dropped, as with the other XDG variables.
    if (!d.empty() && d[0] == '/') out.push_back(WithSlash(d));
    from = end + 1;
  }
  return out;
}

// The existence of this file is the whole record; its content is not read. Without a known state
// folder the name is empty, which both users of it check.
std::string StateFile(const TEnvLookup& env) {
  const std::string state = XdgFolder(env, "XDG_STATE_HOME", ".local/state");
  return state.empty() ? std::string() : state + "corvana/dbx-association-offered";
}

// A desktop entry earlier versions (or a registration) of this program wrote: its name, comment
// and type, and an Exec line starting a program file named "corvana".
bool IsOwnEntry(const std::string& text) {
  std::string name, comment, mime, exec;
  if (!DesktopEntryValue(text, "Name", name) || name != "Corvana") return false;
  if (!DesktopEntryValue(text, "Comment", comment) || comment != kEntryComment) return false;
  if (!DesktopEntryValue(text, "MimeType", mime) || mime != std::string(kDbxMimeType) + ";")
    return false;
  if (!DesktopEntryValue(text, "Exec", exec)) return false;
  const std::string program = ExecProgram(exec);
  const size_t slash = program.rfind('/');
  // Compares the last path part, so "/opt/x/bin/corvana" and a bare "corvana" both pass, wherever
  // the program was installed.
  return (slash == std::string::npos ? program : program.substr(slash + 1)) == "corvana";
}

// Removes the line "type=corvana.desktop;" from the [Default Applications] group of
// mimeapps.list; the rest of the file stays byte for byte. True when it was there and removed.
bool RemoveDefaultApplication(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) return false;
  // Has to be built exactly as in EnsureDefaultApplication. A line that the user extended with
  // further programs differs from it and stays.
  const std::string entry = std::string(kDbxMimeType) + "=" + kDesktopEntryName + ";";
  std::string out;
  bool inGroup = false, removed = false;
  for (size_t from = 0; from < text.size();) {
    size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(from, end - from);
    from = end;
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    if (!bare.empty() && bare[0] == '[') inGroup = bare == "[Default Applications]";
    else if (inGroup && bare == entry) {
      removed = true;
      continue;
    }
    out += line;
  }
  // The file is rewritten just when a line was dropped, and a failed write counts as not removed.
  return removed && ReplaceFileContents(path, out) == 0;
}

// A file the user has changed no longer equals text and is kept.
bool RemoveIfContent(const std::string& path, const std::string& text) {
  std::string existing;
  return ReadWholeFile(path, existing) && existing == text && ::unlink(path.c_str()) == 0;
}

}  // namespace

std::string FindSystemDesktopEntry(const std::string& programPath, const TEnvLookup& env) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  std::vector<std::string> dirs = DataDirs(lookup);
  // The share folder of the program's own prefix (PREFIX/bin/corvana -> PREFIX/share/).
  const size_t slash = programPath.rfind('/');
  if (slash != std::string::npos) {
    // For /opt/corvana/bin/corvana, bin is "/opt/corvana/bin" and its last part is "bin", so
    // "/opt/corvana/share/" is searched after the data folders.
    const std::string bin = programPath.substr(0, slash);
    const size_t up = bin.rfind('/');
    if (up != std::string::npos && bin.substr(up + 1) == "bin")
      dirs.push_back(bin.substr(0, up + 1) + "share/");
  }
  for (const std::string& d : dirs) {
    const std::string entry = d + "applications/" + kAppId + ".desktop";
    std::string text;
    if (ReadWholeFile(entry, text)) return entry;
  }
  return {};
}

// Takes back what registering wrote, piece by piece: a piece that is missing or not recognised
// does not stop the others. It returns the paths it removed or changed, including those handled
// before an exception.
std::vector<std::string> RetireUserAssociation(const TEnvLookup& env, const TToolRunner& run) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  TToolRunner runner =
      run ? run : [lookup](const std::vector<std::string>& argv) { RunToolQuietly(argv, lookup); };
  std::vector<std::string> removed;
  const std::string dataHome = XdgFolder(lookup, "XDG_DATA_HOME", ".local/share");
  const std::string configHome = XdgFolder(lookup, "XDG_CONFIG_HOME", ".config");
  if (dataHome.empty()) return removed;
  try {
    const std::string applications = dataHome + "applications/";
    const std::string mimeFolder = dataHome + "mime/";
    const std::string icons = dataHome + "icons/hicolor/scalable/apps/";
    std::string text;
    const std::string entry = applications + kDesktopEntryName;
    bool entryGone = false, packageGone = false;
    // The entry is recognised by its fields and not by its full text, since the program path and
    // the icon line differ between copies and versions.
    if (ReadWholeFile(entry, text) && IsOwnEntry(text) && ::unlink(entry.c_str()) == 0) {
      removed.push_back(entry);
      entryGone = true;
    }
    const std::string package = mimeFolder + "packages/" + kMimePackageName;
    if (RemoveIfContent(package, MimePackageText())) {
      removed.push_back(package);
      packageGone = true;
    }
    if (RemoveIfContent(icons + kIconName, ProgramIconSvg())) removed.push_back(icons + kIconName);
    if (RemoveIfContent(icons + kFormerIconName, FormerProgramIconSvg()))
      removed.push_back(icons + kFormerIconName);
    if (!configHome.empty() && RemoveDefaultApplication(configHome + "mimeapps.list"))
      removed.push_back(configHome + "mimeapps.list");
    // The tools run after the removals, and just for a folder that lost a file, so the databases
    // match what is left.
    if (packageGone) runner({"update-mime-database", mimeFolder});
    if (entryGone) runner({"update-desktop-database", applications});
  } catch (...) {}
  return removed;
}

// Without a state folder the answer is false, so the offer counts as not yet made.
bool AssociationOffered(const TEnvLookup& env) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  const std::string file = StateFile(lookup);
  return !file.empty() && ::access(file.c_str(), F_OK) == 0;
}

// Failures are ignored; the offer may then appear again on a later run.
void RememberAssociationOffered(const TEnvLookup& env) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  const std::string file = StateFile(lookup);
  if (file.empty()) return;
  // Cuts behind the last slash, which leaves the folder with its closing slash.
  const std::string folder = file.substr(0, file.rfind('/') + 1);
  if (ForceDirectories(folder, 0700) == 0)
    ReplaceFileContents(file, "The .dbx association was offered once.\n");
}

bool RegisteredForUser(const std::string& programPath, const TEnvLookup& env) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  const std::string dataHome = XdgFolder(lookup, "XDG_DATA_HOME", ".local/share");
  std::string text, exec;
  return !dataHome.empty() && ReadWholeFile(dataHome + "applications/" + kDesktopEntryName, text) &&
         DesktopEntryValue(text, "Exec", exec) && ExecProgram(exec) == programPath;
}

// The order of the checks is the rule: a system entry comes before the user's files, this
// program's own entry before that of another copy, and the offer comes last. It does not record
// the offer itself; that is what RememberAssociationOffered is for.
TAssociationResult CheckDbxAssociation(const std::string& programPath, const TEnvLookup& env,
                                       const TToolRunner& run) {
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  TAssociationResult result;
  try {
    result.SystemEntry = FindSystemDesktopEntry(programPath, lookup);
    if (!result.SystemEntry.empty()) {
      result.Retired = RetireUserAssociation(lookup, run);
      result.Status = asSystemEntry;
      return result;
    }
    // Registering again repairs what is missing or outdated and writes nothing when the files are
    // up to date.
    if (RegisteredForUser(programPath, lookup))
      return RegisterDbxAssociation(programPath, lookup, run);
    const std::string dataHome = XdgFolder(lookup, "XDG_DATA_HOME", ".local/share");
    std::string text, exec;
    // Reached when the entry does not start this program. If its program can still be found, that
    // copy keeps the association; a dead entry falls through to the offer.
    if (!dataHome.empty() && ReadWholeFile(dataHome + "applications/" + kDesktopEntryName, text) &&
        DesktopEntryValue(text, "Exec", exec) && !FindProgram(ExecProgram(exec), lookup).empty()) {
      result.Status = asOtherProgram;
      return result;
    }
    result.Status = AssociationOffered(lookup) ? asNotWanted : asOffer;
  } catch (const std::exception& e) {
    result.Status = asFailed;
    result.Error = e.what();
  }
  return result;
}

}  // namespace corvana
