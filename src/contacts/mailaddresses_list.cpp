// The filtered contact list of the contact page and the contact chooser.
#include "contacts/mailaddresses.h"
#include "platform/strutil.h"

namespace corvana {

using contacttext::LowerCase;
using contacttext::Trim;

// Recipients are paired by position across the two semicolon lists. When the lists differ in
// length, say three names against two addresses, the pairing is unknown, so the sender alone is
// recorded.
void AddMessageAddresses(TAddressBook& book, std::string_view senderName,
                         std::string_view senderAddress, std::string_view receiverNames,
                         std::string_view receiverAddresses, uint8_t senderFlags,
                         uint8_t recipientFlags, TDateTime date) {
  book.AddAddress(senderName, senderAddress, senderFlags, date);
  std::vector<std::string> names, addresses;
  SplitString(receiverNames, ";", names);
  SplitString(receiverAddresses, ";", addresses);
  if (names.size() != addresses.size()) return;
  for (size_t i = 0; i < names.size(); ++i)
    book.AddAddress(names[i], addresses[i], recipientFlags, date);
}

namespace {

// Adds each message before its children. The book filled here serves lookups by address and name
// in FillContactList, so flags and dates go in as zero.
void AddMessages(TAddressBook& book, const std::vector<TMessageAddresses>& messages,
                 bool recurseChildren) {
  for (const auto& m : messages) {
    AddMessageAddresses(book, m.SenderName, m.SenderAddress, m.ReceiverNames, m.ReceiverAddresses,
                        0, 0, 0.0);
    if (recurseChildren) AddMessages(book, m.Children, true);
  }
}

// The lines of a text, split at CR LF, CR or LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      // An empty line between two breaks is kept, but a break at the very end adds no further
      // line: "a\n\nb" gives three lines, "a\n" gives one.
      if (i < text.size() || i > start) lines.push_back(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  return lines;
}

}  // namespace

// A contact must pass every test in the loop to be listed, and the result keeps the order of
// FContacts.
void TAddressBook::FillContactList(std::vector<TContactListItem>& items,
                                   const std::vector<TMessageAddresses>* messageList,
                                   TContactListOptions options, double threshold,
                                   const TContactCallback& callback, std::string_view filterText,
                                   bool recurseChildren) const {
  items.clear();
  std::string filter(filterText);
  for (char& c : filter)
    if (c == ',') c = '\n';
  std::vector<std::string> filterItems;
  for (const std::string& line : Lines(LowerCase(filter))) {
    std::string item = Trim(line);
    // Blank items must go, since an empty string is found in every text and would let all contacts
    // through. "Bob, ,Alice" leaves "bob" and "alice".
    if (!item.empty()) filterItems.push_back(std::move(item));
  }

  std::unique_ptr<TAddressBook> current;
  // A null list means no restriction by message; an empty list still builds a book and so still
  // restricts. Reindex runs after the last addition and before the first lookup.
  if (messageList) {
    current = std::make_unique<TAddressBook>();
    AddMessages(*current, *messageList, recurseChildren);
    current->Reindex();
  }

  for (const auto& holder : FContacts) {
    if (!holder) continue;
    TContact& c = *holder;
    // Setting both options lists the hidden contacts alone.
    if (c.Hidden ? !(options & cloShowHidden) : (options & cloHideNonHidden) != 0) continue;
    if (current) {
      bool found = false;
      for (const std::string& a : Lines(c.AddressesText()))
        if (current->FindByAddress(a)) {
          found = true;
          break;
        }
      if (!found)
        for (const std::string& n : Lines(c.NamesText()))
          if (current->FindByName(n)) {
            found = true;
            break;
          }
      if (!found) continue;
    }
    std::string display = c.DisplayName();
    if (options & cloGroupedOnly) {
      // One address with two names counts as grouped, unless cloMultipleAddressesOnly is set too.
      bool grouped =
          c.AddressCount() > 1 || (!(options & cloMultipleAddressesOnly) && c.NameCount() > 1);
      if (!grouped) continue;
    }
    if ((options & cloSuspiciousOnly) && display.find('@') == std::string::npos &&
        display.find(' ') != std::string::npos)
      continue;
    // Written as a negated comparison so that a NaN score is rejected as well.
    if (callback && !(callback(c) >= threshold)) continue;
    if (!filterItems.empty()) {
      std::string names = LowerCase(c.NamesText());
      std::string addresses = LowerCase(c.AddressesText());
      std::string lowerDisplay = LowerCase(display);
      bool match = false;
      for (const std::string& item : filterItems)
        if (names.find(item) != std::string::npos || addresses.find(item) != std::string::npos ||
            lowerDisplay.find(item) != std::string::npos) {
          match = true;
          break;
        }
      if (!match) continue;
    }
    // The item points at the contact inside this book, so it must not be used once that contact is
    // gone.
    items.push_back(TContactListItem{std::move(display), &c});
  }
}

}  // namespace corvana
