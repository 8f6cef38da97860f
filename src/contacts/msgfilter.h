#pragma once
// The message filter: a predicate over message records built from a snapshot of the search
// fields, installed as the record hook of the grid's message sources so that the rejected
// records never reach the list.
//
//   TFilterFields f = core.FilterFields();
//   f.Sender = "bob, alice";
//   ApplyEasySearch(f);                       // only does something while the easy field shows
//   if (IsFilterActive(f)) {
//     auto contacts = std::make_shared<TContactSnapshot>(book, codePage);
//     auto filter = std::make_shared<TMessageFilter>(f, contacts, codePage);
//     source.SetOnFilterRecord(MakeFilterHook(filter));   // callable on any thread
//   }
//
// Record texts (sender, recipients, subject) are bytes in the store's code page: they are
// decoded with the filter's code page and compared with the typed UTF-8 ignoring case. Message
// bodies are searched as text: each text part's transfer encoding is undone and its charset
// converted before the comparison.
//
// Order of the tests for one record: the dates (both must hold), then each condition that is
// not blank (sender, recipients, subject, text) under the all/any rule; the text condition,
// the slow one, runs last and only when the others did not decide.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/casefold.h"
#include "platform/datetime.h"
#include "store/dbxlists.h"

namespace corvana {

class TAddressBook;
class TDBXRecord;

// The search controls as they were when the filter was applied. Texts are UTF-8 as typed;
// dates are midnight values of the date pickers.
struct TFilterFields {
  bool EasyVisible = true;  // the easy field shows (the advanced panel is hidden)
  std::string Easy;         // "Text" of the easy search
  std::string Sender;       // terms separated by ','
  std::string Recipients;   // terms separated by ','
  std::string Subject;
  std::string Text;
  bool SinceChecked = false;
  TDateTime Since = 0;
  bool BeforeChecked = false;
  TDateTime Before = 0;
  bool Fuzzy = true;    // "Fuzzy search"
  bool AllTrue = true;  // "All conditions must be fulfilled"

  bool operator==(const TFilterFields&) const = default;
};

// True when the easy field is visible and not blank (trimmed), or any of the four advanced
// fields is not blank, or either date is checked.
bool IsFilterActive(const TFilterFields& fields);

// The easy search: while the easy field is visible, fuzzy on, all-conditions off, the easy
// text copied into sender, recipients, subject and text, both dates unchecked. Otherwise the
// fields stay as they are.
void ApplyEasySearch(TFilterFields& fields);

// Midnight of today, and the fields a new window starts with: "Since" today - 30 days and
// "Before" today, both unchecked.
TDateTime TodayMidnight();
TFilterFields InitialFilterFields(bool fuzzy, bool allTrue);

// The contacts as the filter sees them, taken from an address book when the filter is applied
// (the book may change while a reload runs on the worker). Texts are folded UTF-8.
class TContactSnapshot {
public:
  struct TContactTexts {
    std::string DisplayName;
    std::vector<std::string> Addresses;
    std::vector<std::string> Names;
  };

  TContactSnapshot() = default;
  // Book texts are decoded with codePage.
  TContactSnapshot(const TAddressBook& book, int codePage);

  // The contact owning an address (store bytes, any case and spacing), or nullptr.
  const TContactTexts* Find(std::string_view address) const;
  int Count() const { return static_cast<int>(FContacts.size()); }

private:
  std::vector<TContactTexts> FContacts;
  std::unordered_map<std::string, size_t> FByAddress;  // normalised address -> contact
};

class TMessageFilter {
public:
  // fields as applied (the easy rewrite already done); contacts may be null (no contact is
  // found then); codePage decodes the record texts.
  TMessageFilter(TFilterFields fields, std::shared_ptr<const TContactSnapshot> contacts,
                 int codePage);

  // The predicate for one record. Holds no state between records: safe on any thread while
  // nobody changes the filter.
  bool Accept(TDBXRecord& record) const;

  const TFilterFields& Fields() const { return FFields; }

private:
  bool MatchesContact(const TContactSnapshot::TContactTexts& contact,
                      const std::vector<std::string>& terms) const;
  static bool AnyTermIn(std::string_view foldedText, const std::vector<std::string>& terms);
  bool SenderAccepts(const TDBXRecord& record) const;
  bool RecipientsAccept(const TDBXRecord& record) const;
  bool SubjectAccepts(const TDBXRecord& record) const;
  bool TextAccepts(TDBXRecord& record) const;
  std::string Decoded(std::string_view storeText) const;

  TFilterFields FFields;
  std::shared_ptr<const TContactSnapshot> FContacts;
  int FCodePage;
  std::vector<std::string> FSenderTerms;     // folded, trimmed, none empty
  std::vector<std::string> FRecipientTerms;  // folded, trimmed, none empty
  std::string FSubject;                      // folded, trimmed
  std::string FText;                         // folded
};

// The record hook of a message source made from a shared filter.
TFilterRecordEvent MakeFilterHook(std::shared_ptr<const TMessageFilter> filter);

// The text of a raw message's text parts, searched for folded UTF-8: true when some node of
// type text or unspecified (depth-first, a node before its children) holds needle in its
// decoded, charset-converted, case-folded body. codePage converts bodies without a charset.
bool MessageTextContains(const std::string& rawMessage, std::string_view foldedNeedle,
                         int codePage);

}  // namespace corvana
