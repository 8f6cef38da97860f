#pragma once
// The state of the profile dialog of an archive run ("Chose a profile"), without a window: built
// from what the run asks, changed by the user's clicks, and turned into the answer on OK or
// Cancel. The window only mirrors it.
//
// - "Use default profile" is checked and enabled when the run asks for it, else unchecked and
//   disabled; "Apply to all folders" starts checked exactly when it is, enabled as asked.
// - The profile list, "Set as default profile" and the text above the list are shown exactly
//   while "Use default profile" is unchecked; unchecking it also unchecks "Apply to all folders".
// - OK is enabled while "Use default profile" is checked and enabled, or a profile is selected.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/job.h"

namespace corvana {

inline constexpr const char* kChooseProfileTitle = "Chose a profile";
inline constexpr const char* kChooseProfileGroup = " New Archiving Process ";
inline constexpr const char* kChooseProfilePrompt = "Chose a profile for archiving :";
inline constexpr const char* kUseDefaultProfileText = "Use default profile";
inline constexpr const char* kApplyToAllText = "Apply to all folders";
inline constexpr const char* kSetAsDefaultText = "Set as default profile";
inline constexpr const char* kRebuildIndexText = "Rebuild the archive index";
inline constexpr const char* kProfileSettingsError = "Internal error in profile settings";

// A caption fitted to a width: the text itself when Fits accepts it, else "..." followed by its
// end, dropping characters (whole UTF-8 sequences) after the "..." one at a time until Fits
// accepts it; "..." alone when nothing of the text fits.
std::string FitCaptionEnd(const std::string& text,
                          const std::function<bool(const std::string&)>& fits);

class TProfileChoice {
public:
  using TItem = TChooseProfileRequest::Item;
  using TErrorHandler = std::function<void(const std::string& error)>;

  explicit TProfileChoice(const TChooseProfileRequest& request);

  const std::string& Caption() const { return FCaption; }
  // The profiles of the list, in the order they are shown.
  const std::vector<TItem>& Items() const { return FItems; }

  bool UseDefault() const { return FUseDefault; }
  bool UseDefaultEnabled() const { return FUseDefaultEnabled; }
  // Ignored while the box is disabled.
  void SetUseDefault(bool checked);

  bool ApplyToAll() const { return FApplyToAll; }
  bool ApplyToAllEnabled() const { return FApplyToAllEnabled; }
  // Ignored while the box is disabled.
  void SetApplyToAll(bool checked);

  bool SetAsDefault() const { return FSetAsDefault; }
  void SetSetAsDefault(bool checked) { FSetAsDefault = checked; }

  bool RebuildIndex() const { return FRebuildIndex; }
  void SetRebuildIndex(bool checked) { FRebuildIndex = checked; }

  // The selected entry of the list, -1 for none; an index outside the list selects none.
  int Selected() const { return FSelected; }
  void Select(int index);
  // Selects the profile with this ID (none when the list does not hold it).
  void SelectID(int32_t id);

  // The list, "Set as default profile" and the text above the list.
  bool ProfileChoiceVisible() const { return !FUseDefault; }
  bool OKEnabled() const;

  // The answer on OK. Without "Use default profile" and without a selected profile the answer
  // is Cancel and the error is handed to onError.
  TChooseProfileResult Confirm(const TErrorHandler& onError = {}) const;
  // The answer on Cancel.
  static TChooseProfileResult Cancel();

private:
  std::string FCaption;
  std::vector<TItem> FItems;
  bool FUseDefault = false;
  bool FUseDefaultEnabled = false;
  bool FApplyToAll = false;
  bool FApplyToAllEnabled = false;
  bool FSetAsDefault = false;
  bool FRebuildIndex = true;
  int FSelected = -1;
};

}  // namespace corvana
