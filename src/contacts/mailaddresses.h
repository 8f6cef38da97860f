#pragma once
// The address book: contacts built from the names and mail addresses found in the mail, the
// grouping rule that decides which contact a new address joins, the lookups used to show and
// file messages under a person's chosen name, and the file "AddressBook.adb".
//
// Text stays bytes in the ANSI code page throughout; the file holds the same bytes, so books
// written by the Windows program load unchanged and books written here load there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"

namespace corvana {

// How a name/address pair was seen (the Flags byte of an entry), OR-ed over all sightings.
constexpr uint8_t efNewsSender = 0x01;
constexpr uint8_t efNewsRecipient = 0x02;
constexpr uint8_t efReceivedSender = 0x04;
constexpr uint8_t efSentSender = 0x08;
constexpr uint8_t efReceivedRecipient = 0x10;
constexpr uint8_t efSentRecipient = 0x20;
// Contacts the user has corresponded with.
constexpr uint8_t efCorrespondedMask = efReceivedSender | efSentSender | efSentRecipient;

// Errors of the address book. Read errors (a truncated or damaged file) carry the stream's
// "Stream read error".
class EAddressBookError : public Exception {
public:
  using Exception::Exception;
};
class EAddressBookReadError : public EAddressBookError {
public:
  EAddressBookReadError() : EAddressBookError("Stream read error") {}
};

struct TAddressBookEntry {
  std::string Name;        // normalised as a name; may be empty
  std::string Address;     // normalised as an address (lower case)
  TDateTime LastDate = 0;  // latest sighting of the pair; 0 = no date
  uint8_t Flags = 0;       // ef... bits
};
using TAddressBookEntries = std::vector<TAddressBookEntry>;

// ---- Normalisation and tests -------------------------------------------------------------

// Drops unescaped quotation marks and the backslash of an escape (keeping the character after
// it), trims, and removes one pair of enclosing apostrophes.
std::string Unquote(std::string_view s);
std::string NormalizeName(std::string_view s);
// Unquoted, trimmed, lower case, without enclosing angle brackets.
std::string NormalizeAddress(std::string_view s);
// Contains "@", " ", "." or "_" (more than a single bare word).
bool LooksLikeName(std::string_view s);
// A readable name for a group of entries (empty when no entry has a usable name).
std::string BestName(const TAddressBookEntries& entries);

// Case handling of the address book: the ANSI code page's letters (ASCII and the accented and
// other letters of the current code page), independent of the C locale. Trim drops bytes up to
// and including the space at both ends.
namespace contacttext {
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
std::string Trim(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // equal ignoring case
}  // namespace contacttext

// A simple in-memory byte stream for contact records. Reads beyond the data raise
// EAddressBookReadError and never move the position past the end.
class TAddressBookStream {
public:
  TAddressBookStream() = default;
  explicit TAddressBookStream(std::string data) : FData(std::move(data)) {}
  const std::string& Data() const { return FData; }
  size_t Size() const { return FData.size(); }
  size_t Position() const { return FPosition; }
  size_t Remaining() const { return FData.size() - FPosition; }
  void Seek(size_t position);
  void ReadBuffer(void* buffer, size_t count);
  void WriteBuffer(const void* buffer, size_t count);  // at the position, growing the data
private:
  std::string FData;
  size_t FPosition = 0;
};

class TAddressBook;

// One person or party, known under several names and addresses.
class TContact {
public:
  TContact() = default;
  ~TContact() = default;
  TContact(const TContact&) = delete;
  TContact& operator=(const TContact&) = delete;

  const std::string& ContactName() const { return FContactName; }
  const TAddressBookEntries& Entries() const { return FEntries; }
  const std::vector<std::string>& Excluded() const { return FExcluded; }
  bool Hidden = false;

  // Derived values.
  std::string DisplayName() const;  // ContactName, or BestName of the entries
  int AddressCount() const;         // distinct addresses, ignoring case
  int NameCount() const;            // distinct names after lower-casing
  uint8_t AllFlags() const;
  uint8_t FlagsOfAddress(std::string_view address) const;
  TAddressBookEntry LastUsedEntry() const;  // latest LastDate, the later entry on ties
  std::string NamesText() const;            // sorted, one per line, CR LF after each
  std::string AddressesText() const;
  std::string AddressesOfName(std::string_view name) const;
  std::string NamesOfAddress(std::string_view address) const;
  std::string ExcludedText() const;  // array order, joined with CR LF

  // Operations. AddEntry normalises both and returns true when a new entry was appended;
  // a repeated pair keeps the later date and ORs the flags.
  bool AddEntry(std::string_view name, std::string_view address, uint8_t flags, TDateTime date);
  void AddContact(const TContact* other);  // "Contact cannot be nil in AddContact"
  void DeleteEntry(int index);             // "Incorrect entry index in DeleteEntry"
  void Exclude(std::string_view address);
  void Unexclude(std::string_view address);
  bool IsExcluded(std::string_view address) const;
  void SetContactName(std::string_view name);
  void ClearFlags();

  // One contact record; saving writes the current record version (6).
  void LoadFromStream(TAddressBookStream* stream);
  void SaveToStream(TAddressBookStream* stream) const;

private:
  friend class TAddressBook;
  struct Pick {  // running state of the name pick of BestName
    size_t score = 0;
    size_t chosen = SIZE_MAX;
  };

  // Appends or folds an already normalised pair; no normalisation and no book notification.
  bool AddEntryRaw(const std::string& name, const std::string& address, uint8_t flags,
                   TDateTime date);
  void AppendEntries(const TContact& other);
  void Rebuild();  // pair map and picks from FEntries
  void Changed();  // the book's indexes no longer fit this contact
  void Reset();

  std::string FContactName;
  TAddressBookEntries FEntries;
  std::vector<std::string> FExcluded;
  // (name, lower address) -> entry index, once the contact is too large to scan its entries.
  std::unique_ptr<std::unordered_map<std::string, size_t>> FPairs;
  Pick FPickNoAt, FPickAll;
  // Book links: the owning book, the slot in its list and the index keys it is filed under
  // (index kind + key, filing sequence), with a set of the same once there are many.
  TAddressBook* FOwner = nullptr;
  size_t FSlot = 0;
  std::vector<std::pair<std::string, uint64_t>> FFiled;
  std::unique_ptr<std::unordered_set<std::string>> FFiledSet;

  size_t FindPair(const std::string& name, const std::string& lowerAddress) const;
  void ClearFilings();
};

// The book's owning list of contacts: removing a contact from it destroys the contact.
using TContactList = std::vector<std::unique_ptr<TContact>>;

// Options of FillContactList.
using TContactListOptions = uint8_t;
constexpr TContactListOptions cloGroupedOnly = 0x01;  // AddressCount > 1 (or NameCount > 1)
constexpr TContactListOptions cloMultipleAddressesOnly = 0x02;  // restricts the above to addresses
constexpr TContactListOptions cloSuspiciousOnly = 0x04;         // display name with "@" or one word
constexpr TContactListOptions cloShowHidden = 0x08;             // hidden contacts pass
constexpr TContactListOptions cloHideNonHidden = 0x10;          // contacts not hidden are dropped

// One listed contact.
struct TContactListItem {
  std::string DisplayName;
  TContact* Contact = nullptr;
};
// The address fields of one message of a message list, with its replies.
struct TMessageAddresses {
  std::string SenderName, SenderAddress, ReceiverNames, ReceiverAddresses;
  std::vector<TMessageAddresses> Children;
};
using TContactCallback = std::function<double(const TContact&)>;

// The contact database.
class TAddressBook {
public:
  TAddressBook() = default;
  ~TAddressBook();
  TAddressBook(const TAddressBook&) = delete;
  TAddressBook& operator=(const TAddressBook&) = delete;

  // Normalises the pair and files it under the contact it belongs to (grouping rule).
  void AddAddress(std::string_view name, std::string_view address, uint8_t flags, TDateTime date);
  TContact* FindByAddress(std::string_view address) const;
  TContact* FindByName(std::string_view name) const;
  TContact* FindByDisplayName(std::string_view name) const;
  // The contact's display name for a sender (address tried first, then name), else the
  // trimmed name.
  std::string ResolveDisplayName(std::string_view name, std::string_view address) const;

  TContact* NewContact();
  void RemoveContact(TContact* contact);
  void Clear();
  void MergeContacts(TContact* target, TContact* source);  // "Cannot merge nil contacts !"
  void MoveAddress(TContact* from, TContact* to, std::string_view address);
  void UnflagAll();
  void Reindex();
  bool IndexDirty() const { return FIndexDirty; }

  int Count() const { return static_cast<int>(FLive); }
  TContact* Contact(int index) const;

  void LoadFromFile(const std::string& path);
  // A copy of every contact, for a job that reads the book while the windows may change it.
  std::unique_ptr<TAddressBook> Clone() const;
  void SaveToFile(const std::string& path) const;

  // The contacts that pass the list options, the message list, the callback and the filter
  // text (comma-separated items), in book order.
  void FillContactList(std::vector<TContactListItem>& items,
                       const std::vector<TMessageAddresses>* messageList,
                       TContactListOptions options, double threshold,
                       const TContactCallback& callback, std::string_view filterText,
                       bool recurseChildren) const;

private:
  friend class TContact;
  enum IndexKind : char { ikName = 'N', ikAddress = 'A', ikDisplayName = 'D' };
  // The contacts filed under one key, in filing order (rising sequence numbers). Removed
  // contacts leave a null until more than half are gone.
  struct KeyList {
    std::vector<std::pair<uint64_t, TContact*>> items;
    size_t head = 0;  // first live item
    size_t dead = 0;
  };
  using Index = std::unordered_map<std::string, KeyList>;

  Index& IndexOf(IndexKind kind);
  const Index& IndexOf(IndexKind kind) const;
  void MarkDirty();
  void Append(std::unique_ptr<TContact> contact);
  void Destroy(TContact* contact);  // leaves a hole in the list
  void Compact() const;
  void FileKey(IndexKind kind, const std::string& key, TContact* contact);
  void FileContact(TContact* contact, size_t fromEntry);
  void Unfile(TContact* contact);
  TContact* FindNormalizedAddress(const std::string& address) const;
  TContact* FindNormalizedName(const std::string& name) const;
  TContact* First(IndexKind kind, const std::string& key) const;

  mutable TContactList FContacts;  // may hold holes (null) until compacted
  mutable size_t FHoles = 0;
  size_t FLive = 0;
  Index FNameIndex, FAddressIndex, FDisplayNameIndex;
  uint64_t FSequence = 0;
  bool FIndexDirty = false;
};

// Adds the sender and, when the ";"-separated recipient names and addresses have the same
// number of items, every recipient pair of one message to a book.
void AddMessageAddresses(TAddressBook& book, std::string_view senderName,
                         std::string_view senderAddress, std::string_view receiverNames,
                         std::string_view receiverAddresses, uint8_t senderFlags,
                         uint8_t recipientFlags, TDateTime date);

}  // namespace corvana
