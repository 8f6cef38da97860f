/*
 * Reads the computer's file-type registry and merges it with the program's own type names into one
 * sorted list of pairs, each marked with which side knows it. MimeDataDirs gives the folders,
 * ReadSharedMimeInfo turns them into one entry per extension, BuildMimeTypeList joins those with
 * the program's vocabulary, and WriteNewMimeTypes writes out the pairs marked new. The steps share
 * no state: each takes the result of the one before. Names are compared ignoring ASCII case, and
 * the first spelling met is the one kept.
 */
#include "content/mimetypes.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "content/mimedecl.h"
#include "platform/fsio.h"
#include "platform/text.h"

namespace corvana {

namespace {

struct TLessNoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return CompareTextAscii(a, b) < 0;
  }
};

// False only when the file can't be opened, and out is then left as it was. An empty file gives
// true and an empty string.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// "ext" of a "*.ext" glob, or "" for any other pattern.
std::string SimpleGlobExtension(std::string_view glob) {
  // At least one character must follow "*.". "*.tar.gz" gives "tar.gz", while "*.[ch]" gives ""
  // because a wildcard is left in it.
  if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.') return {};
  std::string_view ext = glob.substr(2);
  if (ext.find_first_of("*?[]\\") != std::string_view::npos) return {};
  return std::string(ext);
}

// The five predefined entities and numeric character references in ASCII.
std::string XmlUnescape(std::string_view s) {
  // A single pass whose output is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<". An
  // '&' that starts nothing known is kept, and the scan goes on with the character after it.
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      r += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      r += s[i];
      continue;
    }
    std::string_view name = s.substr(i + 1, semi - i - 1);
    std::string rep;
    if (name == "amp") rep = "&";
    else if (name == "lt") rep = "<";
    else if (name == "gt") rep = ">";
    else if (name == "quot") rep = "\"";
    else if (name == "apos") rep = "'";
    else if (name.size() > 1 && name[0] == '#') {
      // "&#65;" and "&#x41;" both give "A"; "&#233;" is outside ASCII and stays as written. Text
      // that is no number gives 0 and stays too.
      long code = name[1] == 'x' ? std::strtol(std::string(name.substr(2)).c_str(), nullptr, 16)
                                 : std::strtol(std::string(name.substr(1)).c_str(), nullptr, 10);
      if (code > 0 && code < 0x80) rep = std::string(1, static_cast<char>(code));
    }
    if (rep.empty()) {
      r += s[i];
      continue;
    }
    r += rep;
    i = semi;
  }
  return r;
}

// The text of the first <comment> element without an xml:lang attribute; "" when none.
std::string UntranslatedComment(std::string_view xml) {
  size_t pos = 0;
  while ((pos = xml.find("<comment", pos)) != std::string_view::npos) {
    size_t tagEnd = xml.find('>', pos);
    if (tagEnd == std::string_view::npos) return {};
    std::string_view tag = xml.substr(pos, tagEnd - pos);
    // "<comment" is 8 characters, so tag[8] is the one after the name. The tag is cut before its
    // '>', so a plain "<comment>" has no tag[8] and '>' stands in.
    const char after = tag.size() > 8 ? tag[8] : '>';
    // Moved on before the checks below, so that each "continue" searches behind this tag and the
    // loop ends.
    pos = tagEnd + 1;
    if (after != '>' && !IsWhiteSpace(after)) continue;  // <commentary> and the like
    if (tag.find("xml:lang") != std::string_view::npos || tag.back() == '/') continue;
    size_t close = xml.find("</comment>", pos);
    if (close == std::string_view::npos) return {};
    return XmlUnescape(xml.substr(pos, close - pos));
  }
  return {};
}

// The type becomes part of a path, hence the refusal of ".." and of names without '/'. The first
// folder whose file opens decides, even when that file has no untranslated comment.
std::string TypeDescription(const std::vector<std::string>& dataDirs, const std::string& type) {
  if (type.find("..") != std::string::npos || type.find('/') == std::string::npos) return {};
  for (const std::string& dir : dataDirs) {
    std::string xml;
    if (ReadWholeFile(dir + "/mime/" + type + ".xml", xml)) return UntranslatedComment(xml);
  }
  return {};
}

// Drops trailing slashes but keeps a lone "/"; an empty name adds nothing.
void AddFolderPath(std::vector<std::string>& dirs, std::string_view dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
  if (!dir.empty()) dirs.emplace_back(dir);
}

}  // namespace

std::vector<TMimeRegistryEntry> ReadSharedMimeInfo(const std::vector<std::string>& dataDirs) {
  std::map<std::string, TMimeRegistryEntry, TLessNoCase> byExtension;
  for (const std::string& dir : dataDirs) {
    std::string text;
    if (!ReadWholeFile(dir + "/mime/globs2", text)) continue;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      // weight:type/subtype:glob[:flags]
      const size_t a = line.find(':');
      if (a == std::string::npos) continue;
      const size_t b = line.find(':', a + 1);
      if (b == std::string::npos) continue;
      // For "50:image/png:*.png", a is 2, b is 12 and c is npos, so the glob runs to the end of
      // the line.
      const size_t c = line.find(':', b + 1);
      const std::string type = line.substr(a + 1, b - a - 1);
      const std::string ext = SimpleGlobExtension(std::string_view(line).substr(
          b + 1, c == std::string::npos ? std::string::npos : c - b - 1));
      if (ext.empty() || type.empty()) continue;
      // try_emplace leaves an existing entry alone, which makes the first declaration win. The map
      // ignores case, so ".C" and ".c" share one entry.
      byExtension.try_emplace("." + ext, TMimeRegistryEntry{"." + ext, type, {}});
    }
  }
  // Several extensions can share a content type; this keeps its XML file from being looked up
  // again for each, also when the description is empty.
  std::map<std::string, std::string> descriptions;
  std::vector<TMimeRegistryEntry> result;
  result.reserve(byExtension.size());
  for (auto& [ext, entry] : byExtension) {
    auto it = descriptions.find(entry.ContentType);
    if (it == descriptions.end())
      it = descriptions.emplace(entry.ContentType, TypeDescription(dataDirs, entry.ContentType))
               .first;
    entry.Description = it->second;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<std::string> MimeDataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) {
    AddFolderPath(dirs, home);
  } else if (const char* user = std::getenv("HOME"); user && *user) {
    AddFolderPath(dirs, std::string(user) + "/.local/share");
  }
  const char* list = std::getenv("XDG_DATA_DIRS");
  std::string_view rest = (list && *list) ? list : "/usr/local/share:/usr/share";
  // An empty piece, as in "/a::/b", is skipped by AddFolderPath.
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    AddFolderPath(dirs, rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return dirs;
}

TMimeTypeList BuildMimeTypeList(const std::vector<TMimeRegistryEntry>& registry) {
  TMimeTypeList list;
  // The entry of a type name, found ignoring case; added when missing.
  std::map<std::string, std::string, TLessNoCase> entryOf;
  // The reference stays valid while other types are added, since std::map does not move its
  // elements.
  auto entry = [&](const std::string& type) -> std::vector<TTypeDesc>& {
    auto it = entryOf.try_emplace(type, type).first;
    return list.SubTypes[it->second];
  };
  // Done before the registry is read in, so the program's spelling of a type becomes the key, and
  // a type without pairs is still listed.
  for (std::string_view name : MimeTypeNames()) entry(std::string(name));

  std::set<std::string, TLessNoCase> declared;
  for (const TMimeRegistryEntry& r : registry) {
    const size_t slash = r.ContentType.find('/');
    if (slash == std::string::npos) continue;
    declared.insert(r.ContentType);
    TTypeDesc d{r.ContentType.substr(0, slash), r.ContentType.substr(slash + 1), r.Extension,
                r.Description, tsNew};
    // An entry is new until the program's own table is found to allow the pair.
    if (IsSubTypeAllowed(LookupMimeSubType(d.SubType), LookupMimeType(d.Type)))
      d.State = tsRegistered;
    // The move takes place inside push_back, after entry() has read d.Type.
    entry(d.Type).push_back(std::move(d));
  }

  // Must follow the registry loop: declared has to be complete to tell which pairs only the
  // program knows.
  for (int type = 0; type < kMimeTypeCount; ++type) {
    const std::string typeName(MimeTypeName(type));
    for (uint16_t sub : AllowedSubTypes(type)) {
      TTypeDesc d{typeName, std::string(MimeSubTypeName(sub)), {}, {}, tsUnregistered};
      if (!declared.contains(d.Type + "/" + d.SubType)) entry(typeName).push_back(std::move(d));
    }
  }

  for (auto& [type, descs] : list.SubTypes) {
    std::stable_sort(descs.begin(), descs.end(), [](const TTypeDesc& a, const TTypeDesc& b) {
      return CompareTextAscii(SubTypeLine(a), SubTypeLine(b)) < 0;
    });
    list.Types.push_back(type);
  }
  // SubTypes is ordered by case-sensitive key, so the names collected from it need their own sort.
  std::stable_sort(list.Types.begin(), list.Types.end(), TLessNoCase());
  return list;
}

std::string SubTypeLine(const TTypeDesc& desc) {
  // A pair without extension and description gives 'image/png ( "")'.
  return desc.Type + "/" + desc.SubType + " (" + desc.Extension + " \"" + desc.Description + "\")";
}

// Relies on the real types being numbered below mtUnknown.
bool IsProgramType(const std::string& type) { return LookupMimeType(type) < mtUnknown; }

// Goes through Types rather than the map to keep the order that ignores case.
int WriteNewMimeTypes(const TMimeTypeList& list, const std::string& file) {
  std::string text;
  for (const std::string& type : list.Types) {
    auto it = list.SubTypes.find(type);
    if (it == list.SubTypes.end()) continue;
    for (const TTypeDesc& d : it->second)
      if (d.State == tsNew) text += d.Type + "/" + d.SubType + "\n";
  }
  return ReplaceFileContents(file, text);
}

}  // namespace corvana
