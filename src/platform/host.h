#pragma once
// What a long operation (archive run, store copies, archive deletions, scans) needs from whoever
// runs it: questions, the progress window, pending events and the cancel flag. The main window,
// the headless runner and test doubles implement it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"

namespace corvana {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a question, as a bit set, and the answer (one of them).
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The shared progress window: a caption, three lines (first = Label1, second = Label4,
// third = Label3), each of which may be hidden, and a bar from 0 to 1000.
struct TProgressState {
  std::string Caption;
  std::string Line1, Line2, Line3;
  bool Line1Visible = true, Line2Visible = true, Line3Visible = true;
  int Position = 0;  // 0..1000
  bool Visible = false;
};

// The profile dialog of an archive run ("Chose a profile"): what the run asks and what the
// user chose. Profiles are named by their ID.
struct TChooseProfileRequest {
  std::string Caption;            // the folder caption ("Archiving profile for Inbox")
  bool ApplyToAllEnabled = false;
  bool UseDefaultChecked = false;
  bool AutoRebuildIndex = true;   // the "Rebuild the archive index" box starts with this
  struct Item {
    int32_t ID;
    std::string Name;
  };
  std::vector<Item> Profiles;     // every profile that is not a group, depth first, by name
};

struct TChooseProfileResult {
  bool OK = false;                // false: Cancel
  bool UseDefaultProfiles = false;
  bool SetAsDefault = false;
  bool AutoRebuildIndex = true;
  bool NoQuestions = false;       // "Apply to all folders"
  int32_t ProfileID = -1;         // the selected profile, -1 for none
};

class IHost {
public:
  virtual ~IHost() = default;

  // A modal message box; returns the button pressed (one of Buttons). A host that cannot ask a
  // person (headless, without an answer on the command line) throws EHostCannotAsk.
  virtual TMsgDlgBtn Ask(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
  // A modal notice with an OK button (errors shown to the user).
  virtual void ShowMessage(const std::string& text) = 0;
  // A tray balloon (title and text); headless: a line on the terminal.
  virtual void Balloon(const std::string& title, const std::string& text) = 0;

  // The profile dialog. A host that cannot ask a person throws EHostCannotAsk (the default).
  virtual TChooseProfileResult ChooseProfile(const TChooseProfileRequest& request) {
    throw EHostCannotAsk("A profile must be chosen for \"" + request.Caption +
                         "\", and nobody can be asked: name one on the command line (-p)");
  }

  // The progress window: the host shows the state as given (a window, a terminal bar, nothing).
  virtual void Progress(const TProgressState& state) = 0;
  // Lets pending events run (window messages; the cancel button among them).
  virtual void ProcessMessages() = 0;
  // The cancel flag, set by the progress window's "Cancel" button (or a signal when headless).
  virtual bool CancelRequested() const = 0;
  virtual void SetCancelRequested(bool value) = 0;

  // Shows a local page or file in the main view ("show the error report", "show the index").
  virtual void ShowPage(const std::string& fileName) = 0;
};

}  // namespace corvana
