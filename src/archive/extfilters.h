#pragma once
// Attachment extension filters. A profile keeps two lists of extensions, one per line (CR LF
// between lines, none at the end), without a dot, in the case the user typed: the include list
// (only these types) and the exclude list (never these types). An empty list is not in force.
// The archive run tests each attachment's file name against both; the filter dialog edits the
// lists with ToggleExtensions.
#include <string>
#include <string_view>
#include <vector>

namespace corvana {

struct TQVProfileData;
class TQVProfile;

// Whether the extension of the file name (without its dot, lower-cased) equals one line of the
// lower-cased list exactly. A name without extension has the empty extension, listed only by an
// empty line.
bool ExtensionListed(std::string_view list, std::string_view fileName);
// (include list empty or the extension listed in it) and (exclude list empty or not listed).
bool PassesExtensionFilters(const TQVProfileData& profile, std::string_view fileName);
bool PassesExtensionFilters(const TQVProfile& profile, std::string_view fileName);

// The lines of a stored list (CR LF, CR or LF between lines; a break at the very end adds no
// line; an empty text has no line).
std::vector<std::string> SplitExtensionLines(std::string_view list);

// One side of the filter dialog: a sorted list whose items compare without regard to case.
// Items added by the latest ToggleExtensions are marked red.
struct TExtensionItem {
  std::string Text;
  bool Red = false;
};

class TExtensionList {
public:
  // The lines of a stored list, as items (sorted, unmarked).
  void SetText(std::string_view list);
  // The items one per line (CR LF), the whole text trimmed: the value the dialog's OK stores.
  std::string Text() const;

  const std::vector<TExtensionItem>& Items() const { return FItems; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Index of the item equal to text without regard to case, or -1.
  int IndexOf(std::string_view text) const;
  // Inserts in sorted place (case-insensitive order; after equal items); returns its index.
  int Add(std::string text, bool red = false);
  void Delete(int index);
  void ClearMarks();

private:
  std::vector<TExtensionItem> FItems;
};

// The "Add / Remove" rule. Text is split at ",", ";" and line breaks into entries. When at least
// one (non-empty) entry, lower-cased and trimmed, is not yet an item, every trimmed entry that is
// not empty and not yet an item is added as typed and marked red; otherwise every entry that is
// an item is removed. Red marks of earlier toggles are cleared either way.
void ToggleExtensions(TExtensionList& list, std::string_view text);

// The quick-setup buttons of each side and the extensions they toggle.
struct TQuickExtensionSet {
  const char* Caption;
  const char* Extensions;
};
inline constexpr TQuickExtensionSet kQuickExtensionSets[] = {
    {"Programs (viruses ?)", "exe,bat,com,pif,scr,lnk"},
    {"Office Files (viruses ?)", "doc,dot,xls,xlt,ppt"},
    {"Images", "jpg,jpeg,gif,png,psd,bmp,pic"},
    {"Movies", "mpg,mpeg,avi,mov"},
};

}  // namespace corvana
