/*
 * Tests attachment names against a profile's include and exclude lists, and keeps the sorted list
 * in which those extensions are edited. Both sides cut stored text through SplitExtensionLines.
 * Filtering reads the profile's strings afresh for each name, while editing goes through
 * TExtensionList: SetText loads it, ToggleExtensions changes it and Text gives back the form to
 * store.
 */
#include "archive/extfilters.h"
#include "platform/text.h"

#include "archive/qvprofiles.h"
#include "platform/paths.h"

namespace corvana {

namespace {}  // namespace

std::vector<std::string> SplitExtensionLines(std::string_view list) {
  std::vector<std::string> lines;
  size_t i = 0;
  while (i < list.size()) {
    size_t end = list.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      lines.emplace_back(list.substr(i));
      break;
    }
    lines.emplace_back(list.substr(i, end - i));
    i = end + 1;
    // CR LF counts as one break; taken as two, "exe\r\ncom" would gain an empty line between its
    // entries, and an empty line lists names without an extension.
    if (list[end] == '\r' && i < list.size() && list[i] == '\n') ++i;
  }
  return lines;
}

bool ExtensionListed(std::string_view list, std::string_view fileName) {
  std::string ext = ExtractFileExt(fileName);
  if (!ext.empty()) ext.erase(0, 1);
  ext = LowerAscii(ext);
  // The lines are copies, so they outlive the lower-cased temporary they are cut from. They are
  // not trimmed: "exe " does not match "exe".
  for (const std::string& line : SplitExtensionLines(LowerAscii(list)))
    if (line == ext) return true;
  return false;
}

bool PassesExtensionFilters(const TQVProfileData& profile, std::string_view fileName) {
  const std::string& include = profile.IncludeExtensions;
  const std::string& exclude = profile.ExcludeExtensions;
  return (include.empty() || ExtensionListed(include, fileName)) &&
         (exclude.empty() || !ExtensionListed(exclude, fileName));
}

bool PassesExtensionFilters(const TQVProfile& profile, std::string_view fileName) {
  return PassesExtensionFilters(profile.Data(), fileName);
}

void TExtensionList::SetText(std::string_view list) {
  FItems.clear();
  for (std::string& line : SplitExtensionLines(list)) Add(std::move(line));
}

std::string TExtensionList::Text() const {
  std::string out;
  for (const TExtensionItem& item : FItems) {
    out += item.Text;
    out += "\r\n";
  }
  return TrimBlanks(out);
}

int TExtensionList::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (CompareTextAscii(FItems[i].Text, text) == 0) return static_cast<int>(i);
  return -1;
}

// Doesn't refuse duplicates; ToggleExtensions asks IndexOf first. Adding "exe" to com, exe, pif
// returns 2.
int TExtensionList::Add(std::string text, bool red) {
  size_t at = 0;
  while (at < FItems.size() && CompareTextAscii(FItems[at].Text, text) <= 0) ++at;
  FItems.insert(FItems.begin() + static_cast<std::ptrdiff_t>(at),
                TExtensionItem{std::move(text), red});
  return static_cast<int>(at);
}

void TExtensionList::Delete(int index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TExtensionList::ClearMarks() {
  for (TExtensionItem& item : FItems) item.Red = false;
}

void ToggleExtensions(TExtensionList& list, std::string_view text) {
  std::vector<std::string> entries;
  size_t from = 0;
  // The test is <= so that text ending in a separator, or empty text, yields one last empty entry;
  // both passes below skip empty entries.
  while (from <= text.size()) {
    size_t end = text.find_first_of(",;\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    entries.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  // One missing entry turns the whole call into an add. With com and exe listed, "exe,bat" adds
  // only bat, in red; the same text again finds both present and removes them, leaving com.
  bool adding = false;
  for (const std::string& e : entries) {
    std::string key = LowerAscii(TrimBlanks(e));
    if (!key.empty() && list.IndexOf(key) < 0) adding = true;
  }
  list.ClearMarks();
  for (const std::string& e : entries) {
    if (adding) {
      std::string item = TrimBlanks(e);
      // Looked up again because the list grows during the loop: "bat,BAT" adds one item.
      if (!item.empty() && list.IndexOf(item) < 0) list.Add(std::move(item), true);
    } else {
      std::string key = LowerAscii(TrimBlanks(e));
      if (key.empty()) continue;
      int i = list.IndexOf(key);
      if (i >= 0) list.Delete(i);
    }
  }
}

}  // namespace corvana
