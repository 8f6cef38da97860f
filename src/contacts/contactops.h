#pragma once
// What the "Contact Database" page does to the address book, without the widgets: the list
// options from the check boxes, the correspondence filter, removing and un-excluding
// addresses, hiding, renaming, the questions' texts, the mail link of an address and the
// merging by drag and drop.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/mailaddresses.h"
#include "platform/job.h"

namespace corvana {

inline constexpr const char* kOneAddressOnly = "One address only must be selected";
inline constexpr const char* kOneAddressNeeded = "One address must be selected";
inline constexpr const char* kHideQuestionFormat =
    "Do you really want to %shide %s with %s ?\r\n%s";
inline constexpr const char* kClearContactsQuestion =
    "Do you really want to clear Corvana address book ?";
inline constexpr const char* kUnflagContactsQuestion =
    "Do you really want to unflag all contacts ?";
inline constexpr const char* kRenameCaption = "Contact Name";
inline constexpr const char* kRenamePrompt = "New name";
inline constexpr const char* kContactFilterHint = "Items can be comma-separated";

// The option bits of the page's check boxes.
struct TContactListChecks {
  bool GroupedOnly = false;           // "Grouped contacts only"
  bool MultipleAddressesOnly = true;  // "Multiple addresses only" (counts only with the above)
  bool SuspiciousOnly = false;        // "Suspicious only"
  bool ShowHidden = false;            // "Show hidden"
  bool ShowNonHidden = true;          // "Show non hidden"
};
TContactListOptions ContactListOptions(const TContactListChecks& checks);

// The filter of "Received / sent by me only": 1.0 for every contact when sentByMeOnly is off,
// else 1.0 for a contact with any of the corresponded bits and -1.0 for the others. Used with
// threshold 0.0.
TContactCallback CorrespondenceCallback(bool sentByMeOnly);

// The warning for a selection of `selected` addresses, "" when exactly one is selected.
std::string SingleAddressProblem(int selected);

// Moves the address out of contact into a new contact. When the contact keeps other
// addresses, each side excludes the other's addresses; when it had only this one, it is
// removed (contact is then dangling) and nothing is excluded. Returns the new contact;
// stillExists (optional) tells whether contact survived.
TContact* RemoveAddress(TAddressBook& book, TContact* contact, std::string_view address,
                        bool* stillExists = nullptr);
// Removes an address from the contact's excluded list.
void RemoveExcluded(TContact& contact, std::string_view address);

// "Do you really want to hide John Smith with this address ?\r\njohn@x.org\r\n".
std::string HideQuestion(const TContact& contact);
// The Hide/Unhide loop over the selected contacts in list order: asks for each (Yes, No, Yes to
// All) until Yes to All, toggles Hidden on Yes and Yes to All. Returns the last contact handled
// when any was toggled, else null. ask returns mbYes, mbNo or mbYesToAll (anything else: No).
TContact* ToggleHidden(const std::vector<TContact*>& selected,
                       const std::function<TMsgDlgBtn(const std::string& text)>& ask);

// Rename: true when text differs from the display name and the contact was renamed (an
// empty text clears the chosen name, so the computed name returns).
bool RenameContact(TContact& contact, std::string_view text);

// The mailto link of an address in the list of a contact captioned `caption`: "" for an empty
// address; "mailto:ADDRESS" when the caption is the address (case ignored), else
// "mailto:CAPTION<ADDRESS>"; both decoded from the ANSI page and percent-encoded as UTF-8
// (every byte outside letters, digits, "-._~" and "@").
std::string MailtoUrl(std::string_view caption, std::string_view address);
std::string PercentEncode(std::string_view text);

// A drop on the contact list is accepted over an existing contact item that is not the
// selected (dragged) contact.
bool AcceptContactDrop(const TContact* target, const TContact* selected);
// The effect of a drop on target: an address from the address list moves from the selected
// contact to target; a contact merges the selected contact into target (which then is gone).
enum class TContactDragKind { dkAddress, dkContact };
void DropOnContact(TAddressBook& book, TContact* target, TContact* selected, TContactDragKind kind,
                   std::string_view address = {});

}  // namespace corvana
