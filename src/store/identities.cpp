/*
 * Finds the user's registry file, reads the Outlook Express identities from it and turns each
 * store root from a Windows path into a folder path on this machine. Reload loads the file and
 * fills the fields; user names and store roots pass through Expand, and store roots go on to
 * MapWindowsPath. Expand and LookupVariable call each other, with a depth count that ends the
 * recursion. FRegistry must be set before anything is expanded, because LookupVariable consults it
 * first. FIds, FUsernames, FStoreRoots and FMissingVariables run in parallel, so one index serves
 * all four.
 */
#include "store/identities.h"
#include "platform/text.h"

#include <cstdlib>
#include <filesystem>

#include "platform/casefold.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace corvana {
namespace fs = std::filesystem;

namespace {

const char kIdentitiesKey[] = "\\Identities";
const char kOutlookExpressKey[] = "\\Software\\Microsoft\\Outlook Express\\5.0";
const char kCannotRead[] = "Identities could not be read from registry !";
const char kNoUserId[] = "UserID doesn't exist !";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The folder a Wine drive link leads to ("<prefix>/dosdevices/c:" -> "<prefix>/drive_c").
std::optional<fs::path> WineDrive(const fs::path& prefix, char letter) {
  // Adding 32 lowers an ASCII capital only, so letter must be 'A' to 'Z': 'C' (67) becomes 'c'
  // (99) and the link name is "c:".
  fs::path link = prefix / "dosdevices" / (std::string(1, static_cast<char>(letter + 32)) + ":");
  std::error_code ec;
  // exists follows the link, so a drive whose target is gone counts as no drive.
  if (!fs::exists(link, ec)) return std::nullopt;
  if (fs::is_symlink(link, ec)) {
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return std::nullopt;
    // A relative target counts from the folder holding the link, not from the working folder:
    // "../drive_c" in "/p/dosdevices" becomes "/p/drive_c".
    if (target.is_relative()) target = (link.parent_path() / target).lexically_normal();
    return target;
  }
  return link;
}

// One folder below Dir: its exact spelling when it exists, else the first entry spelt the same
// without regard to case, else the spelling as given.
fs::path FindEntry(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(exact, ec)) return exact;
  // With an error_code a missing or unreadable folder does not throw. The loop is skipped, so the
  // rest of a path below such a folder keeps its spelling as given.
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (SameTextFolded(entry, name)) return it->path();
  }
  return exact;
}

}  // namespace

TDriveMappings ParseDriveMappings(const std::vector<std::string>& values) {
  TDriveMappings result;
  for (const std::string& v : values) {
    if (v.empty()) continue;  // "-drive" given without a value
    size_t eq = v.find('=');
    // The '=' must be at index 1 ("C=/x") or at index 2 after a colon ("C:=/x"). The last test
    // refuses an empty folder, as in "C=".
    bool ok = eq != std::string::npos && eq >= 1 && eq <= 2 && IsLetter(v[0]) &&
              (eq == 1 || v[1] == ':') && eq + 1 < v.size();
    if (!ok)
      throw EIdentitiesError(
          "Invalid drive mapping \"" + v +
          "\": expected a drive letter, '=' and a folder, as in C=/mnt/old-disk");
    TDriveMapping m;
    // MapWindowsPath compares against an upper-case letter, so the letter is stored that way.
    m.Letter = UpperAscii(v[0]);
    m.Folder = v.substr(eq + 1);
    bool replaced = false;
    for (auto& existing : result)
      if (existing.Letter == m.Letter) {
        // Overwriting in place keeps the list at one mapping per letter.
        existing = m;
        replaced = true;
      }
    if (!replaced) result.push_back(std::move(m));
  }
  return result;
}

TEnvLookup ProcessEnvironment() {
  return [](const std::string& name) -> std::optional<std::string> {
    // The value is copied because the pointer from getenv may not outlast a later change of the
    // environment. A variable set to nothing gives an empty string, not nullopt.
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  };
}

std::string ChooseRegistryFile(const std::string& regParam, const TEnvLookup& env) {
  // A file named by hand is not checked here, so a wrong name shows up as an error in Reload
  // instead of another registry being read silently.
  if (!regParam.empty()) return regParam;
  TEnvLookup lookup = env ? env : ProcessEnvironment();
  std::error_code ec;
  if (auto prefix = lookup("WINEPREFIX"); prefix && !prefix->empty()) {
    fs::path p = fs::path(*prefix) / "user.reg";
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  if (auto home = lookup("HOME"); home && !home->empty()) {
    fs::path p = fs::path(*home) / ".wine" / "user.reg";
    if (fs::is_regular_file(p, ec)) return p.string();
  }
  return "";
}

TIdentities::TIdentities() = default;

TIdentities::TIdentities(TIdentitySource source) : FSource(std::move(source)) {
  try {
    Reload();
  } catch (const std::exception& e) {
    // Reload usually stores a more exact reason before it throws the general message. The
    // exception text is used only when it did not.
    if (FLoadError.empty()) FLoadError = e.what();
  }
}

void TIdentities::Reload() {
  // Everything read earlier is emptied first, so a Reload that throws leaves no identities of a
  // former read behind. FSource stays, as it is the input.
  FRegistry.reset();
  FIds.clear();
  FUsernames.clear();
  FStoreRoots.clear();
  FMissingVariables.clear();
  FDefaultUserId.clear();
  FLastUserId.clear();
  FLastUsername.clear();
  FStartAs.clear();
  FLoadError.clear();

  if (FSource.RegistryFile.empty()) {
    FLoadError = "No registry file was found";
    throw EIdentitiesError(kCannotRead);
  }
  try {
    FRegistry = TRegistryFile::Load(FSource.RegistryFile);
  } catch (const ERegistryError& e) {
    FLoadError = e.what();
    throw EIdentitiesError(kCannotRead);
  }
  TRegKey identities = FRegistry->OpenKey(kIdentitiesKey);
  if (!identities) {
    FLoadError = "The registry file \"" + FSource.RegistryFile + "\" has no key \\Identities";
    throw EIdentitiesError(kCannotRead);
  }
  identities.ReadString("Default User ID", FDefaultUserId);
  identities.ReadString("Last User ID", FLastUserId);
  identities.ReadStringUtf8("Last Username", FLastUsername);
  identities.ReadString("Start As", FStartAs);
  FIds = identities.SubKeyNames();

  for (const std::string& id : FIds) {
    std::string name;
    // A missing key or value leaves name empty, but an entry is still pushed, which keeps the user
    // names in step with FIds.
    if (TRegKey key = FRegistry->OpenKey(std::string(kIdentitiesKey) + "\\" + id))
      key.ReadStringUtf8("Username", name);
    FUsernames.push_back(ExpandEnvironmentStrings(name));
  }
  for (const std::string& id : FIds) {
    std::string root;
    if (TRegKey key =
            FRegistry->OpenKey(std::string(kIdentitiesKey) + "\\" + id + kOutlookExpressKey))
      key.ReadStringUtf8("Store Root", root);
    std::vector<std::string> missing;
    root = Expand(root, 0, &missing);
    FMissingVariables.push_back(std::move(missing));
    // The separator goes on before mapping, since MapWindowsPath carries a trailing one over. With
    // D=/mnt/d and a folder "mail" there, "D:\Mail" becomes "D:\Mail\" and then "/mnt/d/mail/".
    if (root.empty() || root.back() != '\\') root += '\\';
    root = MapWindowsPath(root);
    if (root.empty() || root.back() != '/') root += '/';
    FStoreRoots.push_back(std::move(root));
  }
}

const std::string& TIdentities::Id(int index) const {
  if (index < 0 || index >= Count())
    throw EIdentitiesError("List index out of bounds (" + std::to_string(index) + ")");
  return FIds[static_cast<size_t>(index)];
}

int TIdentities::IndexOfId(std::string_view id) const {
  for (size_t i = 0; i < FIds.size(); ++i)
    if (SameTextAscii(FIds[i], id)) return static_cast<int>(i);
  return -1;
}

const std::vector<std::string>& TIdentities::MissingVariables(int index) const {
  // The method returns a reference, so a bad index needs an empty list that outlives the call.
  // Unlike Id, it does not throw.
  static const std::vector<std::string> kNone;
  if (index < 0 || static_cast<size_t>(index) >= FMissingVariables.size()) return kNone;
  return FMissingVariables[static_cast<size_t>(index)];
}

int TIdentities::IndexOfUsername(std::string_view name) const {
  for (size_t i = 0; i < FUsernames.size(); ++i)
    if (SameTextFolded(FUsernames[i], name)) return static_cast<int>(i);
  return -1;
}

const std::string& TIdentities::StoreRootOf(std::string_view id) const {
  int i = IndexOfId(id);
  if (i < 0) throw EIdentitiesError(kNoUserId);
  return FStoreRoots[static_cast<size_t>(i)];
}

const std::string& TIdentities::UsernameOf(std::string_view id) const {
  int i = IndexOfId(id);
  if (i < 0) throw EIdentitiesError(kNoUserId);
  return FUsernames[static_cast<size_t>(i)];
}

// The depth limit ends variables that name themselves. If A is the expandable string "%A%x",
// depths 0 to 3 each expand again and depth 4 returns the raw text, so the result is "%A%"
// followed by five x.
std::optional<std::string> TIdentities::LookupVariable(const std::string& name, int depth) const {
  if (FRegistry) {
    for (const char* keyName : {"Environment", "Volatile Environment"}) {
      TRegKey key = FRegistry->OpenKey(keyName);
      std::string value;
      if (key && key.ReadStringUtf8(name, value)) {
        // Variables of the user's environment may use others ("%USERPROFILE%\Temp").
        if (key.ValueType(name) == rdExpandString && depth < 4) value = Expand(value, depth + 1);
        return value;
      }
    }
  }
  TEnvLookup env = FSource.Environment ? FSource.Environment : ProcessEnvironment();
  if (auto v = env(name)) return v;
  std::string upper = name;
  for (char& c : upper) c = UpperAscii(c);
  // Windows ignores case in variable names but the process environment does not, so the upper-case
  // spelling is tried after the exact one.
  if (upper != name)
    if (auto v = env(upper)) return v;
  // A user's hive (NTUSER.DAT) lies in the profile folder: on a mapped drive that folder's
  // Windows path, else the folder itself.
  if (FRegistry && FRegistry->Kind() == TRegFileKind::rfHive && upper == "USERPROFILE") {
    std::error_code ec;
    const fs::path folder =
        fs::absolute(fs::path(FSource.RegistryFile), ec).lexically_normal().parent_path();
    for (const TDriveMapping& m : FSource.Drives) {
      const fs::path base = fs::absolute(fs::path(m.Folder), ec).lexically_normal();
      // For C=/mnt/old and the hive in /mnt/old/Users/Bob the rest is "Users/Bob", giving
      // "C:\Users\Bob". A rest that starts with ".." lies outside this mapping.
      const fs::path rest = folder.lexically_relative(base);
      if (!rest.empty() && *rest.begin() != "..") {
        std::string path = std::string(1, m.Letter) + ":";
        for (const fs::path& part : rest)
          if (part != ".") path += "\\" + part.string();
        return path;
      }
    }
    return folder.string();
  }
  // Wine keeps the profile folder out of user.reg: it is C:\users\<user name>.
  if (FRegistry && FRegistry->Kind() == TRegFileKind::rfWineUserReg && upper == "USERPROFILE" &&
      depth < 4) {
    std::optional<std::string> user = LookupVariable("USERNAME", depth + 1);
    if (!user || user->empty()) user = env("USER");
    if (user && !user->empty()) return "C:\\users\\" + *user;
  }
  return std::nullopt;
}

std::string TIdentities::Expand(std::string_view text, int depth,
                                std::vector<std::string>* missing) const {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      size_t next = text.find('%', i);
      if (next == std::string_view::npos) next = text.size();
      out.append(text.substr(i, next - i));
      i = next;
      continue;
    }
    size_t close = text.find('%', i + 1);
    if (close == std::string_view::npos) {  // an unfinished name stays as it is
      out.append(text.substr(i));
      break;
    }
    // An empty name, from "%%", is neither looked up nor reported as missing; both signs stay in
    // the text.
    std::string name(text.substr(i + 1, close - i - 1));
    std::optional<std::string> value;
    if (!name.empty()) value = LookupVariable(name, depth);
    if (value) out += *value;
    else {
      out.append(text.substr(i, close - i + 1));  // unknown: the name as written
      if (missing && !name.empty()) missing->push_back("%" + name + "%");
    }
    i = close + 1;
  }
  return out;
}

std::string TIdentities::ExpandEnvironmentStrings(std::string_view text) const {
  return Expand(text, 0);
}

std::string TIdentities::WinePrefix() const {
  if (FSource.RegistryFile.empty()) return "";
  fs::path dir = fs::path(FSource.RegistryFile).parent_path();
  // A bare file name has no parent path, which means the working folder.
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (fs::is_directory(dir / "dosdevices", ec)) return dir.string();
  return "";
}

std::string TIdentities::MapWindowsPath(std::string_view windowsPath) const {
  if (windowsPath.size() < 2 || !IsLetter(windowsPath[0]) || windowsPath[1] != ':')
    return ToNativePath(windowsPath);
  char letter = UpperAscii(windowsPath[0]);
  std::optional<fs::path> base;
  for (const TDriveMapping& m : FSource.Drives)
    if (m.Letter == letter) base = fs::path(m.Folder);
  if (!base) {
    std::string prefix = WinePrefix();
    if (!prefix.empty()) base = WineDrive(prefix, letter);
  }
  if (!base) return ToNativePath(windowsPath);

  // The folders below the drive's root; ".." never leaves the drive, as on the system.
  std::vector<std::string> parts;
  std::string_view rest = windowsPath.substr(2);
  size_t start = 0;
  // The loop runs one step past the end so that a last part without a separator is closed too.
  // "\Mail\..\Old" leaves just "Old".
  for (size_t k = 0; k <= rest.size(); ++k)
    if (k == rest.size() || rest[k] == '\\' || rest[k] == '/') {
      std::string part(rest.substr(start, k - start));
      start = k + 1;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(std::move(part));
    }
  fs::path p = *base;
  // Each part is searched for in the folder found for the part before, so a corrected spelling
  // carries down the path.
  for (const std::string& part : parts) p = FindEntry(p, part);
  std::string result = p.string();
  char last = windowsPath.back();
  if ((last == '\\' || last == '/') && (result.empty() || result.back() != '/')) result += '/';
  return result;
}

}  // namespace corvana
