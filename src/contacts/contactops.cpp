// The operations of the contact page on the address book.
#include "contacts/contactops.h"

#include <cstdio>

#include "platform/codepage.h"

namespace corvana {

using contacttext::LowerCase;
using contacttext::SameText;
using contacttext::Trim;

// The bits are built afresh from the boxes. The default checks give 0: ShowNonHidden adds a bit
// only when it is off, and MultipleAddressesOnly, though on by default, has no effect while
// GroupedOnly is off.
TContactListOptions ContactListOptions(const TContactListChecks& checks) {
  TContactListOptions o = 0;
  if (checks.GroupedOnly) {
    o |= cloGroupedOnly;
    if (checks.MultipleAddressesOnly) o |= cloMultipleAddressesOnly;
  }
  if (checks.SuspiciousOnly) o |= cloSuspiciousOnly;
  if (checks.ShowHidden) o |= cloShowHidden;
  if (!checks.ShowNonHidden) o |= cloHideNonHidden;
  return o;
}

TContactCallback CorrespondenceCallback(bool sentByMeOnly) {
  // The flag is captured by value, so the callback stays usable after this call returns.
  return [sentByMeOnly](const TContact& c) {
    if (!sentByMeOnly || (c.AllFlags() & efCorrespondedMask) != 0) return 1.0;
    return -1.0;
  };
}

std::string SingleAddressProblem(int selected) {
  if (selected > 1) return kOneAddressOnly;
  if (selected < 1) return kOneAddressNeeded;
  return {};
}

// The other addresses are gathered before the move, because the contact may be gone after it. With
// a@x and b@x in the contact, removing a@x makes the old contact exclude a@x and the new one
// exclude b@x.
TContact* RemoveAddress(TAddressBook& book, TContact* contact, std::string_view address,
                        bool* stillExists) {
  if (stillExists) *stillExists = contact != nullptr;
  if (!contact) return nullptr;
  // An own copy, since the view may point into an entry that the move changes.
  const std::string a = NormalizeAddress(address);
  bool has = false;
  std::vector<std::string> others;
  for (const TAddressBookEntry& e : contact->Entries()) {
    if (SameText(e.Address, a)) {
      has = true;
      continue;
    }
    bool seen = false;
    // An address that occurs in several entries, case ignored, is collected once and so excluded
    // once.
    for (const std::string& o : others)
      if (SameText(o, e.Address)) seen = true;
    if (!seen) others.push_back(e.Address);
  }
  // Tested before NewContact, so an address the contact does not hold creates no contact;
  // stillExists then stays true.
  if (!has) return nullptr;
  TContact* moved = book.NewContact();
  book.MoveAddress(contact, moved, a);
  if (others.empty()) {
    // The old contact went with its only address: nothing to keep apart.
    if (stillExists) *stillExists = false;
    return moved;
  }
  contact->Exclude(a);
  for (const std::string& o : others) moved->Exclude(o);
  return moved;
}

void RemoveExcluded(TContact& contact, std::string_view address) { contact.Unexclude(address); }

std::string HideQuestion(const TContact& contact) {
  const std::string un = contact.Hidden ? "un" : "";
  const std::string name = contact.DisplayName();
  const std::string which = contact.AddressCount() == 1 ? "this address" : "these addresses";
  const std::string addresses = contact.AddressesText();
  std::string out;
  const std::string_view fmt = kHideQuestionFormat;
  const std::string* args[] = {&un, &name, &which, &addresses};
  size_t arg = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    // Only the format is scanned, so a "%s" inside a contact's name is copied as it stands. The
    // arguments fill the places in the order of the array.
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's' && arg < 4) {
      out += *args[arg++];
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

// Answering No and then Yes to All for three contacts leaves the first alone, toggles the other
// two without a third question and returns the third. Each flag is inverted by itself, so a mixed
// selection stays mixed.
TContact* ToggleHidden(const std::vector<TContact*>& selected,
                       const std::function<TMsgDlgBtn(const std::string& text)>& ask) {
  bool yesToAll = false;
  TContact* last = nullptr;
  bool any = false;
  for (TContact* c : selected) {
    if (!c) continue;
    last = c;
    TMsgDlgBtn answer = mbYes;
    if (!yesToAll) {
      answer = ask(HideQuestion(*c));
      if (answer == mbYesToAll) yesToAll = true;
    }
    if (answer == mbYes || answer == mbYesToAll) {
      c->Hidden = !c->Hidden;
      any = true;
    }
  }
  return any ? last : nullptr;
}

bool RenameContact(TContact& contact, std::string_view text) {
  // Confirming the name unchanged must not turn a computed name into a chosen one.
  if (text == contact.DisplayName()) return false;
  contact.SetContactName(text);
  return true;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps both digit indexes within 0 to 15 for bytes above 127: 0xC3 gives
  // "%C3".
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string MailtoUrl(std::string_view caption, std::string_view address) {
  const std::string a = Trim(address);
  if (a.empty()) return {};
  const std::string d = Trim(caption);
  if (SameText(d, a)) return "mailto:" + PercentEncode(AnsiToUtf8(a));
  return "mailto:" + PercentEncode(AnsiToUtf8(d)) + "<" + PercentEncode(AnsiToUtf8(a)) + ">";
}

bool AcceptContactDrop(const TContact* target, const TContact* selected) {
  return target != nullptr && target != selected;
}

void DropOnContact(TAddressBook& book, TContact* target, TContact* selected, TContactDragKind kind,
                   std::string_view address) {
  // AcceptContactDrop lets a null selected pass when there is a target, hence the separate test.
  if (!AcceptContactDrop(target, selected) || !selected) return;
  if (kind == TContactDragKind::dkAddress) book.MoveAddress(selected, target, address);
  else book.MergeContacts(target, selected);
}

}  // namespace corvana
