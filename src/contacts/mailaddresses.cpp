// Contacts, the address book's indexes, the grouping rule and the lookups.
#include "contacts/mailaddresses.h"

#include <algorithm>

#include "contacts/mailaddresses_internal.h"

namespace corvana {

using contacttext::LowerCase;
using contacttext::SameText;
using contacttext::Trim;

namespace {

// Contacts with up to this many entries (or index keys) are scanned rather than hashed.
constexpr size_t kScanLimit = 12;

// The length in front keeps different pairs apart: name "ab" with address "c" gives "2:abc", name
// "a" with "bc" gives "1:abc". Without it both would be "abc".
std::string PairKey(const std::string& name, const std::string& lowerAddress) {
  std::string key = std::to_string(name.size());
  key.push_back(':');
  key += name;
  key += lowerAddress;
  return key;
}

// Distinct values ignoring case (the first spelling kept), sorted ignoring case, one per line.
std::string SortedLines(std::vector<const std::string*> values) {
  std::vector<std::pair<std::string, const std::string*>> keyed;
  keyed.reserve(values.size());
  for (const std::string* v : values) keyed.emplace_back(LowerCase(*v), v);
  // The sort must be stable: equal keys then keep their input order, and the loop below keeps the
  // first of each run. "Bob", "anna", "bob" become "anna" and "Bob".
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0 && keyed[i].first == keyed[i - 1].first) continue;
    out += *keyed[i].second;
    out += "\r\n";
  }
  return out;
}

int CountDistinctIgnoringCase(std::vector<std::string> lowered) {
  std::sort(lowered.begin(), lowered.end());
  return static_cast<int>(std::unique(lowered.begin(), lowered.end()) - lowered.begin());
}

}  // namespace

// ---- TContact ----------------------------------------------------------------------------

std::string TContact::DisplayName() const {
  // A name set by the user wins. Otherwise Finish gets two candidates, the pick among names
  // without "@" and the pick among all names, either of them empty when nothing was chosen.
  if (!FContactName.empty()) return FContactName;
  return contactname::Finish(
      FPickNoAt.chosen == SIZE_MAX ? std::string() : FEntries[FPickNoAt.chosen].Name,
      FPickAll.chosen == SIZE_MAX ? std::string_view() : FEntries[FPickAll.chosen].Name);
}

int TContact::AddressCount() const {
  std::vector<std::string> v;
  v.reserve(FEntries.size());
  for (const auto& e : FEntries) v.push_back(LowerCase(e.Address));
  return CountDistinctIgnoringCase(std::move(v));
}

// Counts ignoring case, while entries are told apart by exact name: "Bob" and "bob" with one
// address are two entries but one name.
int TContact::NameCount() const {
  std::vector<std::string> v;
  v.reserve(FEntries.size());
  for (const auto& e : FEntries) v.push_back(LowerCase(e.Name));
  return CountDistinctIgnoringCase(std::move(v));
}

uint8_t TContact::AllFlags() const {
  uint8_t f = 0;
  for (const auto& e : FEntries) f |= e.Flags;
  return f;
}

// An address can occur in several entries under different names, so the flags of all of them are
// combined.
uint8_t TContact::FlagsOfAddress(std::string_view address) const {
  std::string a = NormalizeAddress(address);
  uint8_t f = 0;
  for (const auto& e : FEntries)
    if (SameText(e.Address, a)) f |= e.Flags;
  return f;
}

TAddressBookEntry TContact::LastUsedEntry() const {
  const TAddressBookEntry* best = nullptr;
  // On equal dates the later entry wins because of the >=. A contact without entries yields a
  // default entry.
  for (const auto& e : FEntries)
    if (!best || e.LastDate >= best->LastDate) best = &e;
  return best ? *best : TAddressBookEntry{};
}

std::string TContact::NamesText() const {
  std::vector<const std::string*> v;
  for (const auto& e : FEntries) v.push_back(&e.Name);
  return SortedLines(std::move(v));
}

std::string TContact::AddressesText() const {
  std::vector<const std::string*> v;
  for (const auto& e : FEntries) v.push_back(&e.Address);
  return SortedLines(std::move(v));
}

std::string TContact::AddressesOfName(std::string_view name) const {
  std::string n = NormalizeName(name);
  std::vector<const std::string*> v;
  for (const auto& e : FEntries)
    if (SameText(e.Name, n)) v.push_back(&e.Address);
  return SortedLines(std::move(v));
}

std::string TContact::NamesOfAddress(std::string_view address) const {
  std::string a = NormalizeAddress(address);
  std::vector<const std::string*> v;
  for (const auto& e : FEntries)
    if (SameText(e.Address, a)) v.push_back(&e.Name);
  return SortedLines(std::move(v));
}

std::string TContact::ExcludedText() const {
  std::string out;
  // Unlike SortedLines, this keeps the stored order and puts no line break after the last address.
  for (size_t i = 0; i < FExcluded.size(); ++i) {
    if (i) out += "\r\n";
    out += FExcluded[i];
  }
  return out;
}

// Expects name and address normalised already and does not tell the owner book. AddAddress relies
// on that: it files the new keys itself, and a call to Changed would throw away all indexes.
// Returns true only for a new pair.
bool TContact::AddEntryRaw(const std::string& name, const std::string& address, uint8_t flags,
                           TDateTime date) {
  std::string lower = LowerCase(address);
  size_t found = FindPair(name, lower);
  if (found != SIZE_MAX) {
    TAddressBookEntry& e = FEntries[found];
    // A known pair only moves forward in time and gathers flags. Neither is an index key, so the
    // result is false and nothing needs refiling.
    if (date > e.LastDate) e.LastDate = date;
    e.Flags |= flags;
    return false;
  }
  size_t index = FEntries.size();
  // The position is taken before the push, so it is the one the new entry gets on the next line.
  if (FPairs) FPairs->emplace(PairKey(name, lower), index);
  FEntries.push_back(TAddressBookEntry{name, lower, date, flags});
  if (!FPairs && FEntries.size() > kScanLimit) {
    Rebuild();  // from here on pairs are found through a hash map; picks recomputed
  } else {
    // Feeding one name continues the running pick, so the display name needs no pass over all
    // entries. Names with "@" compete only in the second pick.
    if (name.find('@') == std::string::npos)
      contactname::Feed(FPickNoAt.score, FPickNoAt.chosen, name, index);
    contactname::Feed(FPickAll.score, FPickAll.chosen, name, index);
  }
  // Adding an address by hand or by a merge overrides an earlier exclusion; a contact should not
  // both hold and exclude it.
  Unexclude(lower);
  return true;
}

bool TContact::AddEntry(std::string_view name, std::string_view address, uint8_t flags,
                        TDateTime date) {
  bool added = AddEntryRaw(NormalizeName(name), NormalizeAddress(address), flags, date);
  if (added) Changed();
  return added;
}

// Entries of a contact are normalised already; normalising them a second time could alter
// names holding a backslash or quotation marks, so they are taken as they are.
void TContact::AppendEntries(const TContact& other) {
  if (&other == this) return;
  for (const auto& e : other.FEntries) AddEntryRaw(e.Name, e.Address, e.Flags, e.LastDate);
}

void TContact::AddContact(const TContact* other) {
  if (!other) throw EAddressBookError("Contact cannot be nil in AddContact");
  size_t before = FEntries.size();
  AppendEntries(*other);
  // Only a grown entry list can bring new keys; merged dates and flags leave the indexes valid.
  if (FEntries.size() != before) Changed();
}

void TContact::DeleteEntry(int index) {
  if (index < 0 || static_cast<size_t>(index) >= FEntries.size())
    throw EAddressBookError("Incorrect entry index in DeleteEntry");
  FEntries.erase(FEntries.begin() + index);
  // Erasing shifts the later entries down, so the positions held in the pair map and the picks are
  // stale until this has run.
  Rebuild();
  Changed();
}

// The list holds normalised addresses without duplicates, which is why Unexclude can stop after
// erasing one.
void TContact::Exclude(std::string_view address) {
  if (!IsExcluded(address)) FExcluded.push_back(NormalizeAddress(address));
}

void TContact::Unexclude(std::string_view address) {
  std::string a = NormalizeAddress(address);
  auto it = std::find(FExcluded.begin(), FExcluded.end(), a);
  if (it != FExcluded.end()) FExcluded.erase(it);
}

bool TContact::IsExcluded(std::string_view address) const {
  if (FExcluded.empty()) return false;
  std::string a = NormalizeAddress(address);
  return std::find(FExcluded.begin(), FExcluded.end(), a) != FExcluded.end();
}

void TContact::SetContactName(std::string_view name) {
  std::string n = Trim(name);
  if (n == FContactName) return;
  FContactName = std::move(n);
  // The chosen name is also the key of the display name index, so the owner's indexes no longer
  // hold.
  Changed();
}

void TContact::ClearFlags() {
  for (auto& e : FEntries) e.Flags = 0;
}

// The address must be lower case, as the entries store it; the name is compared exactly. Returns
// SIZE_MAX when the pair is absent, the same marker the picks use for none chosen.
size_t TContact::FindPair(const std::string& name, const std::string& lowerAddress) const {
  if (FPairs) {
    auto it = FPairs->find(PairKey(name, lowerAddress));
    return it == FPairs->end() ? SIZE_MAX : it->second;
  }
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].Address == lowerAddress && FEntries[i].Name == name) return i;
  return SIZE_MAX;
}

void TContact::ClearFilings() {
  FFiled.clear();
  FFiledSet.reset();
}

// Derives the pair map and both picks anew from FEntries. All of them hold positions, so it has to
// follow every removal or replacement of entries. The map exists only above the scan limit: it
// appears with the 13th entry and is dropped when a removal brings the contact back to 12.
void TContact::Rebuild() {
  FPairs.reset();
  if (FEntries.size() > kScanLimit)
    FPairs = std::make_unique<std::unordered_map<std::string, size_t>>();
  FPickNoAt = Pick{};
  FPickAll = Pick{};
  for (size_t i = 0; i < FEntries.size(); ++i) {
    const TAddressBookEntry& e = FEntries[i];
    if (FPairs) FPairs->emplace(PairKey(e.Name, e.Address), i);
    if (e.Name.find('@') == std::string::npos)
      contactname::Feed(FPickNoAt.score, FPickNoAt.chosen, e.Name, i);
    contactname::Feed(FPickAll.score, FPickAll.chosen, e.Name, i);
  }
}

// A contact changed outside the book's own bookkeeping: its index keys may be wrong now.
void TContact::Changed() {
  // A contact not yet in a book has no owner and no keys to invalidate.
  if (FOwner) FOwner->MarkDirty();
}

void TContact::Reset() {
  FContactName.clear();
  FEntries.clear();
  FExcluded.clear();
  Hidden = false;
  // With no entries left this drops the map and resets the picks, which would otherwise point into
  // the emptied list.
  Rebuild();
}

// ---- TAddressBook: list and indexes ------------------------------------------------------

TAddressBook::~TAddressBook() = default;

TAddressBook::Index& TAddressBook::IndexOf(IndexKind kind) {
  switch (kind) {
    case ikName: return FNameIndex;
    case ikAddress: return FAddressIndex;
    default: return FDisplayNameIndex;
  }
}

const TAddressBook::Index& TAddressBook::IndexOf(IndexKind kind) const {
  return const_cast<TAddressBook*>(this)->IndexOf(kind);
}

// The indexes are emptied at once: they are rebuilt by Reindex before they are used again,
// and an empty index cannot point at a contact destroyed meanwhile.
void TAddressBook::MarkDirty() {
  // A dirty book has empty indexes and no filings already, so a run of edits pays for the clearing
  // once.
  if (FIndexDirty) return;
  FIndexDirty = true;
  FNameIndex.clear();
  FAddressIndex.clear();
  FDisplayNameIndex.clear();
  // The filings name index items that are now gone. Slots of destroyed contacts are null until
  // Compact runs.
  for (auto& c : FContacts)
    if (c) c->ClearFilings();
}

// Files no keys: the caller must either call FileContact or leave the book dirty, or lookups will
// miss the contact.
void TAddressBook::Append(std::unique_ptr<TContact> contact) {
  contact->FOwner = this;
  contact->FSlot = FContacts.size();
  FContacts.push_back(std::move(contact));
  ++FLive;
}

// Leaves a hole instead of shifting the list, which makes each removal cheap when a scan merges
// many contacts. The list is closed up when holes exceed both 1024 and the live contacts: with
// 1500 live ones, at the 1501st hole. The pointer is invalid afterwards.
void TAddressBook::Destroy(TContact* contact) {
  Unfile(contact);
  size_t slot = contact->FSlot;
  FContacts[slot].reset();
  ++FHoles;
  --FLive;
  if (FHoles > 1024 && FHoles > FLive) Compact();
}

// Moves the owning pointers down over the holes in order. The contacts themselves stay where they
// are in memory, so TContact pointers and index items remain valid; list positions change, and
// FSlot is updated with them.
void TAddressBook::Compact() const {
  if (!FHoles) return;
  size_t out = 0;
  for (size_t i = 0; i < FContacts.size(); ++i) {
    if (!FContacts[i]) continue;
    if (out != i) FContacts[out] = std::move(FContacts[i]);
    FContacts[out]->FSlot = out;
    ++out;
  }
  FContacts.resize(out);
  FHoles = 0;
}

TContact* TAddressBook::Contact(int index) const {
  // A list index counts live contacts only, so the holes must be gone first. Without holes this
  // returns at once.
  Compact();
  if (index < 0 || static_cast<size_t>(index) >= FContacts.size())
    throw EAddressBookError("List index out of bounds (" + std::to_string(index) + ")");
  return FContacts[static_cast<size_t>(index)].get();
}

void TAddressBook::FileKey(IndexKind kind, const std::string& key, TContact* contact) {
  std::string filed;
  filed.reserve(key.size() + 1);
  // The kind goes in front as one character, so the same text can be filed as a name and as a
  // display name without one blocking the other.
  filed.push_back(kind);
  filed += key;
  // Listed once under each key.
  if (contact->FFiledSet) {
    // One insert both tests and records the key. Contacts with few keys are searched in the list
    // below instead.
    if (!contact->FFiledSet->insert(filed).second) return;
  } else {
    for (const auto& f : contact->FFiled)
      if (f.first == filed) return;
  }
  // Sequence numbers only grow, so the items of a key are sorted by them, and Unfile can find one
  // by binary search.
  const uint64_t seq = ++FSequence;
  IndexOf(kind)[key].items.emplace_back(seq, contact);
  contact->FFiled.emplace_back(std::move(filed), seq);
  // The 13th key switches this contact to the set, which must first take over all keys filed so
  // far.
  if (!contact->FFiledSet && contact->FFiled.size() > kScanLimit) {
    contact->FFiledSet = std::make_unique<std::unordered_set<std::string>>();
    for (const auto& f : contact->FFiled) contact->FFiledSet->insert(f.first);
  }
}

// Files the keys of the entries from fromEntry on, and the display name. Keys already held
// stay where they are, so refiling a contact after new entries equals filing all of it.
void TAddressBook::FileContact(TContact* contact, size_t fromEntry) {
  const auto& entries = contact->FEntries;
  for (size_t i = fromEntry; i < entries.size(); ++i) {
    // Empty names and addresses are never looked up, so they are not filed.
    if (!entries[i].Name.empty()) FileKey(ikName, LowerCase(entries[i].Name), contact);
    if (!entries[i].Address.empty()) FileKey(ikAddress, LowerCase(entries[i].Address), contact);
  }
  // The display name is filed after the entries because new entries can change it.
  std::string display = LowerCase(Trim(contact->DisplayName()));
  if (!display.empty()) FileKey(ikDisplayName, display, contact);
}

// Removes a contact by the keys it recorded when filed, not by its current names, which may have
// changed since. An item is nulled rather than erased, so removing one from a long list does not
// shift the rest.
void TAddressBook::Unfile(TContact* contact) {
  for (const auto& [filed, seq] : contact->FFiled) {
    Index& index = IndexOf(static_cast<IndexKind>(filed[0]));
    auto it = index.find(filed.substr(1));
    if (it == index.end()) continue;
    KeyList& list = it->second;
    auto pos = std::lower_bound(list.items.begin(), list.items.end(), seq,
                                [](const auto& item, uint64_t s) { return item.first < s; });
    if (pos == list.items.end() || pos->first != seq || !pos->second) continue;
    pos->second = nullptr;
    // A key whose items are all dead is dropped whole. This keeps the rule that First depends on:
    // a listed key has a live item at its head.
    if (++list.dead == list.items.size()) {
      index.erase(it);
    } else if (list.dead * 2 > list.items.size()) {
      // Dead items are swept out once they are more than half. Of A, B, C, removing A leaves 1
      // dead of 3 and moves the head to B; removing B makes 2 of 3, so the list shrinks to C with
      // the head back at 0.
      std::erase_if(list.items, [](const auto& item) { return item.second == nullptr; });
      list.head = 0;
      list.dead = 0;
    } else {
      while (!list.items[list.head].second) ++list.head;
    }
  }
  contact->ClearFilings();
}

void TAddressBook::Reindex() {
  if (!FIndexDirty) return;
  // Closes the holes first, so the loops below can use each slot without a null test.
  Compact();
  FNameIndex.clear();
  FAddressIndex.clear();
  FDisplayNameIndex.clear();
  for (auto& c : FContacts) c->ClearFilings();
  // Filing in list order gives earlier contacts the lower sequence numbers, so First returns the
  // earliest of several with the same key.
  for (auto& c : FContacts) FileContact(c.get(), 0);
  FIndexDirty = false;
}

TContact* TAddressBook::First(IndexKind kind, const std::string& key) const {
  const Index& index = IndexOf(kind);
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  // Needs no null test: Unfile keeps the head on a live item and erases a key that has none.
  return it->second.items[it->second.head].second;
}

// ---- Lookups -----------------------------------------------------------------------------

// An empty address, name or display name identifies nobody: it is never looked up, so that
// pairs without an address (or without a name) are not all taken for the same person.
TContact* TAddressBook::FindNormalizedAddress(const std::string& address) const {
  if (address.empty()) return nullptr;
  // The index keys are lower case, so the text looked up must be too. With dirty indexes the
  // lookup walks all contacts instead, which is correct but slow for bulk work.
  if (!FIndexDirty) return First(ikAddress, LowerCase(address));
  for (const auto& c : FContacts) {
    if (!c) continue;
    for (const auto& e : c->FEntries)
      if (SameText(e.Address, address)) return c.get();
  }
  return nullptr;
}

TContact* TAddressBook::FindNormalizedName(const std::string& name) const {
  if (name.empty()) return nullptr;
  if (!FIndexDirty) return First(ikName, LowerCase(name));
  for (const auto& c : FContacts) {
    if (!c) continue;
    for (const auto& e : c->FEntries)
      if (e.Name == name) return c.get();
  }
  return nullptr;
}

TContact* TAddressBook::FindByAddress(std::string_view address) const {
  return FindNormalizedAddress(NormalizeAddress(address));
}

TContact* TAddressBook::FindByName(std::string_view name) const {
  return FindNormalizedName(NormalizeName(name));
}

TContact* TAddressBook::FindByDisplayName(std::string_view name) const {
  if (name.empty()) return nullptr;
  if (!FIndexDirty) return First(ikDisplayName, LowerCase(name));
  // The display name is computed anew for each contact here, as there is no index to trust while
  // the book is dirty.
  for (const auto& c : FContacts)
    if (c && SameText(Trim(c->DisplayName()), name)) return c.get();
  return nullptr;
}

std::string TAddressBook::ResolveDisplayName(std::string_view name,
                                             std::string_view address) const {
  std::string n = Trim(name);
  // The address identifies a person better than the name, so it is tried first. When neither is
  // known, the caller gets back its own name, trimmed.
  TContact* c = FindByAddress(Trim(address));
  if (!c) c = FindByName(n);
  return c ? c->DisplayName() : n;
}

// ---- Grouping ----------------------------------------------------------------------------

void TAddressBook::AddAddress(std::string_view name, std::string_view address, uint8_t flags,
                              TDateTime date) {
  std::string n = NormalizeName(name);
  std::string a = NormalizeAddress(address);
  // A pair without an address has nothing to group by and nothing to look up later.
  if (a.empty()) return;
  // With valid indexes this call keeps them valid by filing what it adds; with dirty ones it files
  // nothing and leaves that to Reindex.
  const bool indexNow = !FIndexDirty;

  // The lookups take the normalised texts directly, since a second normalisation could alter a
  // name. A contact that excludes this address is treated as not found.
  TContact* c1 = FindNormalizedAddress(a);
  if (c1 && c1->IsExcluded(a)) c1 = nullptr;
  TContact* c2 = nullptr;
  if (LooksLikeName(n)) {
    c2 = FindNormalizedName(n);
    if (c2 && c2->IsExcluded(a)) c2 = nullptr;
  }
  TContact* c3 = nullptr;
  // The name of the pair alone (BestName of one entry).
  std::string n3 = contactname::Finish(n.find('@') == std::string::npos ? n : std::string(), n);
  if (LooksLikeName(n3)) {
    c3 = FindByDisplayName(n3);
    // Exclusion holds for the display name as for the other lookups: contacts the user has
    // separated usually share it.
    if (c3 && c3->IsExcluded(a)) c3 = nullptr;
  }

  if (!c1 && !c2 && !c3) {
    auto contact = std::make_unique<TContact>();
    // The contact has no owner yet, and its keys are filed only after Append.
    contact->AddEntryRaw(n, a, flags, date);
    TContact* added = contact.get();
    Append(std::move(contact));
    if (indexNow) FileContact(added, 0);
    return;
  }

  // The address match is preferred as the receiver, then the name match, then the display name
  // match. For example, if A holds the address and B the name, A takes the pair and absorbs B. The
  // comparisons keep the target out of absorb and keep one contact from being listed twice, which
  // would use it after Destroy.
  TContact* target;
  TContact* absorb[2] = {nullptr, nullptr};
  if (c1 && c1 == c2) {
    target = c1;
    if (c3 && c3 != c1) absorb[0] = c3;
  } else if (c1) {
    target = c1;
    // May be null; the loop below skips empty places.
    absorb[0] = c2;
    if (c3 && c3 != c1 && c3 != c2) absorb[1] = c3;
  } else if (c2) {
    target = c2;
    if (c3 && c3 != c2) absorb[0] = c3;
  } else {
    target = c3;
  }

  // Remembered so that only the new pair and the absorbed entries are filed, not the whole target
  // again.
  size_t before = target->FEntries.size();
  bool changed = target->AddEntryRaw(n, a, flags, date);
  // Absorbing keeps the receiving contact's name and hidden state.
  for (TContact* x : absorb) {
    if (!x) continue;
    Unfile(x);
    target->AppendEntries(*x);
    Destroy(x);
    changed = true;
  }
  // Runs after the absorbed contacts have been unfiled, so their keys are free of them when they
  // are filed for the target.
  if (indexNow && changed) FileContact(target, before);
}

// ---- User operations ---------------------------------------------------------------------

TContact* TAddressBook::NewContact() {
  auto contact = std::make_unique<TContact>();
  TContact* c = contact.get();
  Append(std::move(contact));
  // The new contact is filed under no key, so the indexes are given up until the next Reindex.
  MarkDirty();
  return c;
}

void TAddressBook::RemoveContact(TContact* contact) {
  // A null pointer or a contact of another book is ignored, while MergeContacts throws for them as
  // a source.
  if (!contact || contact->FOwner != this) return;
  MarkDirty();
  Destroy(contact);
  // Closes the hole right away, so list positions are dense again after a user's removal.
  Compact();
}

void TAddressBook::Clear() {
  MarkDirty();
  FContacts.clear();
  FHoles = 0;
  FLive = 0;
}

void TAddressBook::MergeContacts(TContact* target, TContact* source) {
  if (!target || !source) throw EAddressBookError("Cannot merge nil contacts !");
  if (target == source) return;
  if (source->FOwner != this)
    throw EAddressBookError("Cannot merge a contact of another address book !");
  target->AppendEntries(*source);
  // The result is hidden only if both were: merging a hidden contact into a visible one leaves it
  // visible. AddAddress differs and keeps the receiver's state.
  target->Hidden = target->Hidden && source->Hidden;
  target->Changed();
  // The target's chosen name has priority; the source's is taken over only when the target has
  // none.
  if (target->FContactName.empty() && !source->FContactName.empty())
    target->FContactName = source->FContactName;
  MarkDirty();
  // All that is wanted from source has been copied by now; the pointer is dangling from here on.
  Destroy(source);
  Compact();
}

void TAddressBook::MoveAddress(TContact* from, TContact* to, std::string_view address) {
  // Moving within one contact would only delete its entries.
  if (!from || !to || from == to) return;
  std::string a = NormalizeAddress(address);
  TAddressBookEntries kept;
  bool moved = false;
  for (const auto& e : from->FEntries) {
    if (SameText(e.Address, a)) {
      // Every entry with this address moves, whatever its name, together with its flags and date.
      to->AddEntryRaw(e.Name, e.Address, e.Flags, e.LastDate);
      // AddEntryRaw lifts the exclusion only for a new pair, so it is lifted here for a pair the
      // receiver already had.
      to->Unexclude(a);
      moved = true;
    } else {
      kept.push_back(e);
    }
  }
  if (moved) {
    MarkDirty();
    to->Changed();
    from->FEntries = std::move(kept);
    // The kept entries have new positions, so the map and the picks must be derived again.
    from->Rebuild();
  }
  // Without any address left the source is removed, and the caller's from pointer is then
  // dangling.
  if (from->AddressCount() == 0) RemoveContact(from);
}

void TAddressBook::UnflagAll() {
  for (auto& c : FContacts)
    if (c) c->ClearFlags();
}

// Copies each contact through its own stream format, so the two books share no objects and can be
// changed independently. Holes are skipped.
std::unique_ptr<TAddressBook> TAddressBook::Clone() const {
  auto copy = std::make_unique<TAddressBook>();
  for (const auto& c : FContacts) {
    if (!c) continue;
    TAddressBookStream s;
    c->SaveToStream(&s);
    s.Seek(0);
    auto contact = std::make_unique<TContact>();
    contact->LoadFromStream(&s);
    copy->Append(std::move(contact));
  }
  // Append has filed nothing, so the copy starts dirty; call Reindex before bulk lookups, as the
  // contact scan does.
  copy->MarkDirty();
  return copy;
}

}  // namespace corvana
