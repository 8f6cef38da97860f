/*
 * Keeps a profile dialog's answers as plain state: the constructor seeds it from the request, the
 * setters change it within the enabled flags, and Confirm or Cancel builds the result. Neither of
 * those two alters the state, so a failed Confirm can be followed by a new selection and another
 * try. Caption fitting shares none of this state.
 */
#include "archive/profilechoice.h"

namespace corvana {

std::string FitCaptionEnd(const std::string& text,
                          const std::function<bool(const std::string&)>& fits) {
  if (fits(text)) return text;
  size_t pos = 0;
  while (pos < text.size()) {
    // Drop one character: its lead byte and any continuation bytes after it.
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    // For "abc" the candidates are "...bc", "...c" and "...".
    std::string shown = "..." + text.substr(pos);
    if (fits(shown)) return shown;
  }
  // Returned even though fits has refused it, or when an empty text was refused.
  return "...";
}

TProfileChoice::TProfileChoice(const TChooseProfileRequest& request)
    : FCaption(request.Caption),
      FItems(request.Profiles),
      FUseDefault(request.UseDefaultChecked),
      FUseDefaultEnabled(request.UseDefaultChecked),
      FApplyToAll(request.UseDefaultChecked),
      FApplyToAllEnabled(request.ApplyToAllEnabled),
      FRebuildIndex(request.AutoRebuildIndex) {}

void TProfileChoice::SetUseDefault(bool checked) {
  // Repeating an uncheck must not clear an FApplyToAll that was set after the first one.
  if (!FUseDefaultEnabled || checked == FUseDefault) return;
  FUseDefault = checked;
  if (!checked) FApplyToAll = false;
}

void TProfileChoice::SetApplyToAll(bool checked) {
  if (FApplyToAllEnabled) FApplyToAll = checked;
}

void TProfileChoice::Select(int index) {
  FSelected = index >= 0 && index < static_cast<int>(FItems.size()) ? index : -1;
}

void TProfileChoice::SelectID(int32_t id) {
  FSelected = -1;
  // With duplicate IDs the first entry wins.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].ID == id) {
      FSelected = static_cast<int>(i);
      return;
    }
}

bool TProfileChoice::OKEnabled() const {
  return (FUseDefault && FUseDefaultEnabled) || FSelected >= 0;
}

TChooseProfileResult TProfileChoice::Confirm(const TErrorHandler& onError) const {
  TChooseProfileResult result;
  result.UseDefaultProfiles = FUseDefault;
  // FSetAsDefault keeps its value while default profiles are in use, so it is masked here.
  result.SetAsDefault = FSetAsDefault && !FUseDefault;
  result.AutoRebuildIndex = FRebuildIndex;
  result.NoQuestions = FApplyToAll;
  if (FUseDefault) {
    result.OK = true;
    return result;
  }
  if (FSelected < 0) {
    if (onError) onError(kProfileSettingsError);
    // A fresh result drops the flags copied above.
    return Cancel();
  }
  result.ProfileID = FItems[FSelected].ID;
  result.OK = true;
  return result;
}

TChooseProfileResult TProfileChoice::Cancel() {
  TChooseProfileResult result;
  result.OK = false;
  result.ProfileID = -1;
  return result;
}

}  // namespace corvana
