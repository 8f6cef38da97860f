// The message list: reading messages, threading them into discussions, sorting and counting.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/datetime.h"
#include "platform/text.h"
#include "store/dbxlists.h"
#include "store/dbxparser.h"

namespace corvana {
namespace {

// Hashing and matching of ids without regard to case (as AnsiCompareText matches them).
struct FoldedHash {
  size_t operator()(std::string_view s) const {
    const auto& fold = AnsiFoldTable();
    uint64_t h = 1469598103934665603ull;
    for (char c : s) {
      h ^= fold[static_cast<uint8_t>(c)];
      h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
  }
};
struct FoldedEqual {
  bool operator()(std::string_view a, std::string_view b) const {
    // Ids mostly come back in the same case: the bytes first, the fold only when they differ.
    return a.size() == b.size() &&
           (std::memcmp(a.data(), b.data(), a.size()) == 0 || AnsiCompareText(a, b) == 0);
  }
};

// Messages by id, ids matched without regard to case; of ids that differ only in case the
// first added stays. Open addressing in one array: a look-up reads one slot (its hash and the
// id's text) instead of a bucket, a node and the text.
class TIdIndex {
public:
  explicit TIdIndex(size_t expected) { Reserve(expected); }
  static uint64_t HashOf(std::string_view id) { return FoldedHash()(id); }
  void Add(std::string_view id, TCustomMessageRec* message) { Add(id, HashOf(id), message); }
  // With the id's hash (HashOf) taken already.
  void Add(std::string_view id, uint64_t h, TCustomMessageRec* message) {
    if (2 * (FCount + 1) > FSlots.size()) Reserve(2 * FSlots.size());
    for (size_t i = h & FMask;; i = (i + 1) & FMask) {
      Slot& s = FSlots[i];
      if (!s.Message) {
        s = {h, id, message};
        ++FCount;
        return;
      }
      if (s.Hash == h && FoldedEqual()(s.Id, id)) return;
    }
  }
  TCustomMessageRec* Find(std::string_view id) const { return Find(id, HashOf(id)); }
  TCustomMessageRec* Find(std::string_view id, uint64_t h) const {
    for (size_t i = h & FMask;; i = (i + 1) & FMask) {
      const Slot& s = FSlots[i];
      if (!s.Message) return nullptr;
      if (s.Hash == h && FoldedEqual()(s.Id, id)) return s.Message;
    }
  }
  // The table is bigger than the caches: the slot of a hash is fetched ahead of its look-up.
  void Prefetch(uint64_t h) const { __builtin_prefetch(&FSlots[h & FMask]); }

private:
  struct Slot {
    uint64_t Hash = 0;
    std::string_view Id;
    TCustomMessageRec* Message = nullptr;  // none: the slot is free
  };
  void Reserve(size_t expected) {
    size_t size = 16;
    while (size < 2 * expected) size <<= 1;
    if (size <= FSlots.size()) return;
    std::vector<Slot> old;
    old.swap(FSlots);
    FSlots.resize(size);
    FMask = size - 1;
    FCount = 0;
    // Re-adding in slot order keeps the first of equal ids: equal ids never share a table.
    for (const Slot& s : old)
      if (s.Message) Add(s.Id, s.Message);
  }
  std::vector<Slot> FSlots;
  size_t FMask = 0;
  size_t FCount = 0;
};

// Asks for the parts of a message record that keys are made of: its class, the sent time and
// the sort subject, and the received time.
inline void PrefetchMessage(const TCustomMessageRec* m) {
  __builtin_prefetch(m);
  __builtin_prefetch(&m->Data.SentTime);
  __builtin_prefetch(&m->Data.SortSubject);
  __builtin_prefetch(&m->Data.ReceivedTime);
}

std::string_view AfterLastSpace(std::string_view s) {
  size_t p = s.rfind(' ');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// Restores OwnsRecords when threading ends, however it ends.
class OwnershipOff {
public:
  explicit OwnershipOff(TDBXRecordList& list) : FList(list), FSaved(list.OwnsRecords) {
    list.OwnsRecords = false;
  }
  ~OwnershipOff() { FList.OwnsRecords = FSaved; }

private:
  TDBXRecordList& FList;
  bool FSaved;
};

template <class T>
int CompareUnsigned(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareState(const TCustomMessageRec& x, const TCustomMessageRec& y, int bit) {
  return CompareUnsigned<int>(x.InState(bit), y.InState(bit));
}

}  // namespace

const std::array<uint8_t, 256>& AnsiFoldTable() {
  static const auto kFold = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(LowerAnsi(static_cast<char>(c)));
    return t;
  }();
  return kFold;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
  const auto& kFold = AnsiFoldTable();
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    uint8_t ca = kFold[static_cast<uint8_t>(a[i])];
    uint8_t cb = kFold[static_cast<uint8_t>(b[i])];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// ---- TMessageList ------------------------------------------------------------------------

TMessageList::TMessageList(TDBXParser* parser) : TDBXRecordList(parser) {}

TMessageList::~TMessageList() {
  Clear();
  // Recreated messages no list holds any more (extracted, or deleted while not owning).
  for (TCustomMessageRec* r : FRecreatedOwned) {
    for (TCustomMessageRec* c : r->FChildren) c->FParentMessage = nullptr;
    r->FChildren.clear();
    r->SetParentMessage(nullptr);
  }
  for (TCustomMessageRec* r : FRecreatedOwned) delete r;
  FRecreatedOwned.clear();
}

std::unique_ptr<TDBXRecord> TMessageList::CreateRecord() {
  TDBXFileType kind = FParser ? FParser->FileType() : dftMessages;
  if (kind == dftMessages) return std::make_unique<TOEMessageRec>();
  if (kind == dftMSNMessages) return std::make_unique<TMSNMessageRec>();
  throw EDBXError("Folder list parsers must have correct type");
}

void TMessageList::CheckRecord(TDBXRecord* record) const {
  if (!dynamic_cast<TCustomMessageRec*>(record))
    throw EDBXError(std::string("Cannot insert ") + (record ? record->ClassName() : "nil") +
                    " in TMessageList !");
}

void TMessageList::Notify(TDBXRecord* record, bool added) {
  if (static_cast<TCustomMessageRec*>(record)->Data.Recreated) FRecreatedCount += added ? 1 : -1;
}

void TMessageList::DestroyRecreated(TCustomMessageRec* message) {
  FRecreatedOwned.erase(message);
  delete message;
}

void TMessageList::DestroyRecord(TDBXRecord* record) {
  auto* m = static_cast<TCustomMessageRec*>(record);
  if (FRecreatedOwned.count(m)) DestroyRecreated(m);
  else delete m;
}

void TMessageList::Clear() {
  if (!OwnsRecords || !FThreaded) {
    // A flat list, or one whose messages belong to others: only the listed records go (and
    // the recreated messages this list made, which belong to nobody else).
    TDBXRecordList::Clear();
    if (!OwnsRecords && !FRecreatedOwned.empty()) {
      std::vector<TCustomMessageRec*> made(FRecreatedOwned.begin(), FRecreatedOwned.end());
      for (TCustomMessageRec* r : made) {
        std::vector<TCustomMessageRec*> kids;
        kids.swap(r->FChildren);
        for (TCustomMessageRec* c : kids) c->FParentMessage = nullptr;
        r->SetParentMessage(nullptr);
      }
      for (TCustomMessageRec* r : made) DestroyRecreated(r);
    }
    FRecreatedCount = 0;
    FThreaded = false;
    return;
  }
  // This list threaded its own messages: the replies under them are its records too.
  std::vector<TCustomMessageRec*> all;
  all.reserve(FItems.size());
  for (TDBXRecord* r : FItems) all.push_back(static_cast<TCustomMessageRec*>(r));
  FItems.clear();
  for (TCustomMessageRec* m : all) m->SetParentMessage(nullptr);
  for (size_t k = 0; k < all.size(); ++k) {
    for (TCustomMessageRec* c : all[k]->FChildren) all.push_back(c);
    all[k]->FChildren.clear();
  }
  for (TCustomMessageRec* m : all) {
    m->FParentMessage = nullptr;
    FRecreatedOwned.erase(m);
  }
  for (TCustomMessageRec* m : all) delete m;
  FRecreatedCount = 0;
  FThreaded = false;
}

std::unique_ptr<TCustomMessageRec> TMessageList::CreateRecreated(const TCustomMessageRec& from,
                                                                 const std::string& id) {
  std::unique_ptr<TDBXRecord> made = CreateRecord();
  std::unique_ptr<TCustomMessageRec> r(static_cast<TCustomMessageRec*>(made.release()));
  r->Data.Recreated = true;
  r->Data.Subject = from.Data.Subject + " (recreated)";
  r->Data.SortSubject = from.Data.SortSubject;
  r->Data.MessageId = id;
  r->Data.SentTime = from.Data.SentTime;
  r->Data.ReceivedTime = from.Data.ReceivedTime;
  r->Data.BodyOffset = 0;
  r->SetStream(from.StreamPtr());
  r->AccountKind = from.AccountKind;
  return r;
}

void TMessageList::Thread(bool recreateMissing) {
  FRecreatedCount = 0;
  if (FItems.empty()) return;
  OwnershipOff off(*this);
  if (Message(0)->InState(kMsgStateThreadByReferences)) ThreadByReferences(recreateMissing);
  else ThreadBySubject();
}

void TMessageList::ThreadByReferences(bool recreateMissing) {
  // The id index: every message by MessageId, ids matched without regard to case; of ids
  // that differ only in case the first in list order wins. Messages without an id are never
  // found. Recreated parents join the index as they are made (only for ids not found).
  TIdIndex index(FItems.size() + FItems.size() / 4);
  {
    // Each id's hash, taken in one pass over the records, so that the slots of the ids a few
    // places ahead can be fetched while one is added.
    constexpr size_t kAhead = 8;
    std::vector<uint64_t> hashes(FItems.size());
    for (size_t j = 0; j < FItems.size(); ++j)
      hashes[j] = TIdIndex::HashOf(static_cast<TCustomMessageRec*>(FItems[j])->Data.MessageId);
    for (size_t j = 0; j < FItems.size(); ++j) {
      if (j + kAhead < FItems.size()) index.Prefetch(hashes[j + kAhead]);
      auto* m = static_cast<TCustomMessageRec*>(FItems[j]);
      if (!m->Data.MessageId.empty()) index.Add(m->Data.MessageId, hashes[j], m);
    }
  }
  auto find = [&](std::string_view id) -> TCustomMessageRec* {
    return id.empty() ? nullptr : index.Find(id);
  };

  // The parent each message's last reference names, when the recreate pass found (or made) it:
  // the link pass does not look it up again.
  const size_t listed = FItems.size();
  std::vector<TCustomMessageRec*> lastFound;
  if (recreateMissing) {
    lastFound.assign(listed, nullptr);
    // The parts are views of m's references, which stay put while recreated messages are made.
    std::vector<std::string_view> parts;
    std::vector<uint64_t> partHashes;
    for (size_t j = 0; j < FItems.size(); ++j) {
      auto* m = static_cast<TCustomMessageRec*>(FItems[j]);
      if (j + 8 < FItems.size())
        __builtin_prefetch(&static_cast<TCustomMessageRec*>(FItems[j + 8])->Data.ReferenceIds);
      parts.clear();
      std::string_view refs = m->Data.ReferenceIds;
      size_t pos = 0;
      while (pos <= refs.size()) {
        size_t sp = refs.find(' ', pos);
        if (sp == std::string_view::npos) sp = refs.size();
        if (sp > pos) parts.push_back(refs.substr(pos, sp - pos));
        pos = sp + 1;
      }
      // The last part is the parent the link pass looks for, when the references end on it.
      const bool lastIsParent = j < listed && !parts.empty() && !refs.empty() && refs.back() != ' ';
      // The slots of all the parts are fetched together before they are looked up.
      partHashes.resize(parts.size());
      for (size_t k = 0; k < parts.size(); ++k) {
        partHashes[k] = TIdIndex::HashOf(parts[k]);
        index.Prefetch(partHashes[k]);
      }
      for (size_t k = 0; k < parts.size(); ++k) {
        if (TCustomMessageRec* found = index.Find(parts[k], partHashes[k])) {
          if (lastIsParent && k + 1 == parts.size()) lastFound[j] = found;
          continue;
        }
        std::unique_ptr<TCustomMessageRec> r = CreateRecreated(*m, std::string(parts[k]));
        std::string refsBefore;
        for (size_t q = 0; q < k; ++q) {
          refsBefore += ' ';
          refsBefore += parts[q];
        }
        r->Data.ReferenceIds = std::move(refsBefore);
        TCustomMessageRec* raw = r.release();
        FRecreatedOwned.insert(raw);
        index.Add(raw->Data.MessageId, raw);
        FItems.push_back(raw);
        Notify(raw, true);
        if (lastIsParent && k + 1 == parts.size()) lastFound[j] = raw;
      }
    }
  }

  // Link each message under the message its last reference names. A message whose references
  // are only blanks, name no message that can be found, name the message itself or one of its
  // own replies stays at the top level; the others are threaded all the same.
  size_t w = 0, j = 0;
  try {
    for (; j < FItems.size(); ++j) {
      auto* m = static_cast<TCustomMessageRec*>(FItems[j]);
      const std::string& refs = m->Data.ReferenceIds;
      if (!refs.empty()) {
        TCustomMessageRec* parent = j < lastFound.size() ? lastFound[j] : nullptr;
        if (!parent) parent = find(AfterLastSpace(refs));
        if (!parent) parent = find(AfterLastSpace(TrimBlanksView(refs)));
        if (parent && parent != m && (m->FChildren.empty() || !m->IsAncestorOf(parent))) {
          m->SetParentMessage(parent);
          Notify(m, false);
          FThreaded = true;
          continue;
        }
      }
      m->SetParentMessage(nullptr);
      FItems[w++] = m;
    }
  } catch (...) {
    for (; j < FItems.size(); ++j) FItems[w++] = FItems[j];
    FItems.resize(w);
    throw;
  }
  FItems.resize(w);

  if (recreateMissing) {
    for (TDBXRecord* r : FItems) {
      auto* m = static_cast<TCustomMessageRec*>(r);
      std::string& subject = m->Data.Subject;
      if (m->Data.Recreated && subject.find(" (recreated)") != std::string::npos &&
          subject.size() >= 4 &&
          AnsiCompareText(std::string_view(subject).substr(0, 4), "Re: ") == 0)
        subject.erase(0, 4);
    }
  }
}

void TMessageList::ThreadBySubject() {
  if (OnThreadBySubject) {
    FThreaded = true;
    OnThreadBySubject(*this);
    return;
  }
  std::vector<TCustomMessageRec*> messages;
  messages.reserve(FItems.size());
  for (TDBXRecord* r : FItems) messages.push_back(static_cast<TCustomMessageRec*>(r));
  TSubjectKeys subjectKeys(messages);
  const std::vector<TSubjectKey>& keys = subjectKeys.Keys;
  // The keys without their last 14 characters, compared with case: the sort subject itself
  // and whatever digits of the year go beyond four.
  auto sameRun = [](const TSubjectKey& x, const TSubjectKey& y) {
    const size_t xs = x.Key.size() - x.SubjectLength, ys = y.Key.size() - y.SubjectLength;
    return x.Message->Data.SortSubject == y.Message->Data.SortSubject &&
           x.Key.substr(x.SubjectLength, xs - 14) == y.Key.substr(y.SubjectLength, ys - 14);
  };

  std::vector<bool> moved(FItems.size(), false);
  size_t a = 0;
  for (size_t j = 1; j < keys.size(); ++j) {
    if (sameRun(keys[j], keys[a]) && keys[j].Sent - keys[a].Sent < 15) {
      keys[j].Message->SetParentMessage(keys[a].Message);
      moved[keys[j].Origin] = true;
      FThreaded = true;
    } else {
      a = j;
    }
  }
  size_t w = 0;
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (moved[i]) Notify(FItems[i], false);
    else FItems[w++] = FItems[i];
  }
  FItems.resize(w);
}

void TMessageList::TakeOver(TMessageList& from) {
  if (!FItems.empty()) throw EDBXError("Only an empty list takes over another");
  RemoveRecreated();
  FItems.swap(from.FItems);
  FRecreatedOwned.swap(from.FRecreatedOwned);
  std::swap(FRecreatedCount, from.FRecreatedCount);
  std::swap(FThreaded, from.FThreaded);
}

void TMessageList::Unthread() {
  if (!FThreaded) return;
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* m = static_cast<TCustomMessageRec*>(FItems[i]);
    std::vector<TCustomMessageRec*> kids;
    kids.swap(m->FChildren);
    for (TCustomMessageRec* c : kids) {
      c->FParentMessage = nullptr;
      FItems.push_back(c);
      Notify(c, true);
    }
  }
  RemoveRecreated();
  FThreaded = false;
}

void TMessageList::RemoveRecreated() {
  if (FRecreatedCount < 1) return;
  // Walk from the last top-level message to the first; the survivors are gathered in reverse.
  std::vector<TDBXRecord*> kept;
  kept.reserve(FItems.size());
  std::vector<TCustomMessageRec*> order;
  std::vector<std::pair<TCustomMessageRec*, size_t>> stack;
  for (size_t i = FItems.size(); i-- > 0;) {
    auto* root = static_cast<TCustomMessageRec*>(FItems[i]);
    if (root->FParentMessage) {
      kept.push_back(root);
      continue;
    }
    // The subtree, children first, children from the last to the first.
    order.clear();
    stack.clear();
    stack.push_back({root, 0});
    while (!stack.empty()) {
      auto& [node, done] = stack.back();
      if (done < node->FChildren.size()) {
        TCustomMessageRec* child = node->FChildren[node->FChildren.size() - 1 - done];
        ++done;
        stack.push_back({child, 0});
      } else {
        order.push_back(node);
        stack.pop_back();
      }
    }
    for (TCustomMessageRec* m : order) {
      if (!m->Data.Recreated) continue;
      if (m == root) {
        // Its replies take its place at the top level instead of being lost.
        std::vector<TCustomMessageRec*> kids;
        kids.swap(m->FChildren);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
          (*it)->FParentMessage = nullptr;
          kept.push_back(*it);
        }
        Notify(m, false);
      }
      if (FRecreatedOwned.count(m)) DestroyRecreated(m);
      else delete m;
      if (m == root) root = nullptr;
    }
    if (root) kept.push_back(root);
  }
  std::reverse(kept.begin(), kept.end());
  FItems.swap(kept);
  int left = FRecreatedCount;
  FRecreatedCount = 0;
  if (left != 0) throw EDBXError("Incorrect FRecreatedCount (" + std::to_string(left) + ")");
}

// ---- Subject keys ------------------------------------------------------------------------

namespace {

// Writes value with at least width digits at out; returns the end of what it wrote.
char* PutNumber(char* out, int value, int width) {
  if (value < 0) {
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%0*d", width, value);
    std::memcpy(out, buf, static_cast<size_t>(n));
    return out + n;
  }
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int k = n; k < width; ++k) *out++ = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// Writes the stamp of date at out (room for 64 characters); returns its end.
char* PutDateStamp(char* out, TDateTime date) {
  DateTimeParts p = DecodeDateTime(date);
  out = PutNumber(out, p.year, 4);
  out = PutNumber(out, p.month, 2);
  out = PutNumber(out, p.day, 2);
  out = PutNumber(out, p.hour, 2);
  out = PutNumber(out, p.minute, 2);
  return PutNumber(out, p.second, 2);
}

uint64_t BigEndianPrefix(std::string_view key) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i)
    v = (v << 8) | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0u);
  return v;
}

}  // namespace

void AppendDateStamp(std::string& out, TDateTime date) {
  char buf[80];
  out.append(buf, static_cast<size_t>(PutDateStamp(buf, date) - buf));
}

TSubjectKeys::TSubjectKeys(const std::vector<TCustomMessageRec*>& messages) {
  const size_t n = messages.size();
  std::vector<size_t> starts(n + 1);
  Keys.resize(n);
  const auto& fold = AnsiFoldTable();
  FText.resize(n * 48 + 64);
  size_t at = 0;
  TFileTimeConverter dates;
  // The records lie all over memory: the ones some steps ahead are fetched meanwhile (first
  // the record, later the subject's text, which the record names).
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < n && i < kAhead; ++i) PrefetchMessage(messages[i]);
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n) PrefetchMessage(messages[i + kAhead]);
    if (i + kAhead / 2 < n) __builtin_prefetch(messages[i + kAhead / 2]->Data.SortSubject.data());
    const std::string& subject = messages[i]->Data.SortSubject;
    // Room for the subject and a stamp (14 characters; a few more only for no real date).
    if (at + subject.size() + 80 > FText.size())
      FText.resize(2 * FText.size() + subject.size() + 80);
    char* out = FText.data() + at;
    starts[i] = at;
    for (char c : subject) *out++ = static_cast<char>(fold[static_cast<uint8_t>(c)]);
    TSubjectKey& k = Keys[i];
    k.Sent = dates.Convert(messages[i]->SentDateFileTime());
    out = PutDateStamp(out, k.Sent);
    at = static_cast<size_t>(out - FText.data());
    k.SubjectLength = static_cast<uint32_t>(subject.size());
    k.Origin = static_cast<uint32_t>(i);
    k.Message = messages[i];
  }
  starts[n] = at;
  FText.resize(at);
  // The text is complete: the views into it stay valid from here on.
  const std::string_view text(FText);
  for (size_t i = 0; i < n; ++i) {
    Keys[i].Key = text.substr(starts[i], starts[i + 1] - starts[i]);
    Keys[i].Prefix = BigEndianPrefix(Keys[i].Key);
  }
  // Every key holds at least the 14 characters of its stamp: equal prefixes compare the rest.
  std::stable_sort(Keys.begin(), Keys.end(), [](const TSubjectKey& a, const TSubjectKey& b) {
    if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
    return a.Key.substr(8) < b.Key.substr(8);
  });
}

// ---- Sorting and counting ----------------------------------------------------------------

int CompareMessages(const TCustomMessageRec& x, const TCustomMessageRec& y, int key,
                    bool descending) {
  const TMsgData& a = x.Data;
  const TMsgData& b = y.Data;
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  int r = 0;
  switch (key) {
    case skIndex: r = CompareUnsigned(u(a.Index), u(b.Index)); break;
    case skFlags: r = CompareUnsigned(a.Flags, b.Flags); break;
    case skSentTime: r = CompareUnsigned(a.SentTime, b.SentTime); break;
    case skLines: r = CompareUnsigned(u(a.Lines), u(b.Lines)); break;
    case skBodyOffset: r = CompareUnsigned(u(a.BodyOffset), u(b.BodyOffset)); break;
    case skSortSubject: r = AnsiCompareText(a.SortSubject, b.SortSubject); break;
    case skTime6: r = CompareUnsigned(a.Time6, b.Time6); break;
    case skMessageId: r = AnsiCompareText(a.MessageId, b.MessageId); break;
    case skSubject: r = AnsiCompareText(a.Subject, b.Subject); break;
    case skText9: r = AnsiCompareText(a.Text9, b.Text9); break;
    case skReferenceIds: r = AnsiCompareText(a.ReferenceIds, b.ReferenceIds); break;
    case skText11: r = AnsiCompareText(a.Text11, b.Text11); break;
    case skText12: r = AnsiCompareText(a.Text12, b.Text12); break;
    case skSenderName: r = AnsiCompareText(a.SenderName, b.SenderName); break;
    case skSenderAddress: r = AnsiCompareText(a.SenderAddress, b.SenderAddress); break;
    case skPriority: r = CompareUnsigned(u(a.Priority), u(b.Priority)); break;
    case skSize: r = CompareUnsigned(u(a.Size), u(b.Size)); break;
    case skReceivedTime: r = CompareUnsigned(a.ReceivedTime, b.ReceivedTime); break;
    case skReceiverNames: r = AnsiCompareText(a.ReceiverNames, b.ReceiverNames); break;
    case skReceiverAddresses: r = AnsiCompareText(a.ReceiverAddresses, b.ReceiverAddresses); break;
    case skAccount: r = AnsiCompareText(a.Account, b.Account); break;
    case skAttachment: r = CompareState(x, y, kMsgStateAttachment); break;
    case skFlagged: r = CompareState(x, y, kMsgStateFlagged); break;
    case skOffline: r = CompareState(x, y, kMsgStateOffline); break;
    case skWatched: r = CompareState(x, y, kMsgStateWatched); break;
    case skIgnored: r = CompareState(x, y, kMsgStateIgnored); break;
    default: r = 0; break;
  }
  if (descending) r = -r;
  if (r == 0) r = CompareUnsigned(a.SentTime, b.SentTime);
  return r;
}

namespace {

// The sort key of one message, computed once: numbers as unsigned integers (complemented when
// descending, so that one ascending order serves both directions), texts folded as
// AnsiCompareText folds them (so that comparing the folded bytes orders exactly as it does).
struct TKeyedMessage {
  uint64_t Number;
  std::string_view Text;
  TFileTime Sent;
  TCustomMessageRec* Message;
};

bool IsTextKey(int key) {
  switch (key) {
    case skSortSubject:
    case skMessageId:
    case skSubject:
    case skText9:
    case skReferenceIds:
    case skText11:
    case skText12:
    case skSenderName:
    case skSenderAddress:
    case skReceiverNames:
    case skReceiverAddresses:
    case skAccount: return true;
    default: return false;
  }
}

const std::string& TextOf(const TMsgData& d, int key) {
  switch (key) {
    case skSortSubject: return d.SortSubject;
    case skMessageId: return d.MessageId;
    case skSubject: return d.Subject;
    case skText9: return d.Text9;
    case skReferenceIds: return d.ReferenceIds;
    case skText11: return d.Text11;
    case skText12: return d.Text12;
    case skSenderName: return d.SenderName;
    case skSenderAddress: return d.SenderAddress;
    case skReceiverNames: return d.ReceiverNames;
    case skReceiverAddresses: return d.ReceiverAddresses;
    default: return d.Account;  // skAccount
  }
}

uint64_t NumberOf(const TCustomMessageRec& m, int key) {
  const TMsgData& d = m.Data;
  auto u = [](int32_t v) -> uint64_t { return static_cast<uint32_t>(v); };
  switch (key) {
    case skIndex: return u(d.Index);
    case skFlags: return d.Flags;
    case skSentTime: return d.SentTime;
    case skLines: return u(d.Lines);
    case skBodyOffset: return u(d.BodyOffset);
    case skTime6: return d.Time6;
    case skPriority: return u(d.Priority);
    case skSize: return u(d.Size);
    case skReceivedTime: return d.ReceivedTime;
    case skAttachment: return m.InState(kMsgStateAttachment);
    case skFlagged: return m.InState(kMsgStateFlagged);
    case skOffline: return m.InState(kMsgStateOffline);
    case skWatched: return m.InState(kMsgStateWatched);
    case skIgnored: return m.InState(kMsgStateIgnored);
    default: return 0;  // skNoField and unknown keys: the sent time alone decides
  }
}

// Orders items (stably) by the key of each message, as CompareMessages orders them.
void SortKeyed(std::vector<TCustomMessageRec*>& items, int key, bool descending) {
  const size_t n = items.size();
  std::vector<TKeyedMessage> keyed(n);
  std::string folded;
  const bool text = IsTextKey(key);
  if (text) {
    size_t total = 0;
    for (TCustomMessageRec* m : items) total += TextOf(m->Data, key).size();
    folded.resize(total);
    const auto& fold = AnsiFoldTable();
    size_t at = 0;
    for (size_t i = 0; i < n; ++i) {
      const std::string& t = TextOf(items[i]->Data, key);
      for (size_t c = 0; c < t.size(); ++c)
        folded[at + c] = static_cast<char>(fold[static_cast<uint8_t>(t[c])]);
      keyed[i] = {0, std::string_view(folded).substr(at, t.size()), items[i]->Data.SentTime,
                  items[i]};
      at += t.size();
    }
  } else {
    constexpr size_t kAhead = 16;
    for (size_t i = 0; i < n; ++i) {
      if (i + kAhead < n) PrefetchMessage(items[i + kAhead]);
      uint64_t v = NumberOf(*items[i], key);
      keyed[i] = {descending ? ~v : v, {}, items[i]->Data.SentTime, items[i]};
    }
  }
  auto numberLess = [](const TKeyedMessage& a, const TKeyedMessage& b) {
    return a.Number != b.Number ? a.Number < b.Number : a.Sent < b.Sent;
  };
  auto textLess = [](const TKeyedMessage& a, const TKeyedMessage& b) {
    int c = a.Text.compare(b.Text);
    return c != 0 ? c < 0 : a.Sent < b.Sent;
  };
  auto textGreater = [](const TKeyedMessage& a, const TKeyedMessage& b) {
    int c = a.Text.compare(b.Text);
    return c != 0 ? c > 0 : a.Sent < b.Sent;
  };
  // A list already in order (a folder sorted again by the same column) stays as it is.
  auto sortBy = [&](auto less) {
    if (!std::is_sorted(keyed.begin(), keyed.end(), less))
      std::stable_sort(keyed.begin(), keyed.end(), less);
  };
  if (!text) sortBy(numberLess);
  else if (descending) sortBy(textGreater);
  else sortBy(textLess);
  for (size_t i = 0; i < n; ++i) items[i] = keyed[i].Message;
}

bool SortableList(const std::vector<TCustomMessageRec*>& items) {
  return !items.empty() && dynamic_cast<const TOEMessageRec*>(items.front()) != nullptr;
}

}  // namespace

void SortMessages(std::vector<TCustomMessageRec*>& list, int key, bool descending) {
  // Without recursion: lists of replies wait on a work stack, to be sorted newest received
  // first.
  std::vector<std::vector<TCustomMessageRec*>*> work{&list};
  std::vector<std::pair<int, bool>> how{{key, descending}};
  while (!work.empty()) {
    std::vector<TCustomMessageRec*>* items = work.back();
    auto [k, d] = how.back();
    work.pop_back();
    how.pop_back();
    if (!SortableList(*items)) continue;
    if (items->size() > 1) SortKeyed(*items, k, d);
    for (TCustomMessageRec* m : *items)
      if (m->FChildren.size() > 1) {
        work.push_back(&m->FChildren);
        how.push_back({skReceivedTime, true});
      }
  }
}

void SortMessages(TMessageList& list, int key, bool descending) {
  if (list.Empty() || !dynamic_cast<TOEMessageRec*>(list.Get(0))) return;
  if (list.Count() > 1) {
    // The list's own items are reordered in place: nothing enters or leaves it.
    std::vector<TCustomMessageRec*> items;
    items.reserve(list.FItems.size());
    for (TDBXRecord* r : list.FItems) items.push_back(static_cast<TCustomMessageRec*>(r));
    SortKeyed(items, key, descending);
    std::copy(items.begin(), items.end(), list.FItems.begin());
  }
  for (TDBXRecord* r : list) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    if (m->FChildren.size() > 1) SortMessages(m->FChildren, skReceivedTime, true);
  }
}

int CountWithChildren(const TMessageList& list) {
  int count = 0;
  std::vector<const TCustomMessageRec*> pending;
  for (TDBXRecord* r : list) pending.push_back(static_cast<const TCustomMessageRec*>(r));
  while (!pending.empty()) {
    const TCustomMessageRec* m = pending.back();
    pending.pop_back();
    ++count;
    for (const TCustomMessageRec* c : m->Children()) pending.push_back(c);
  }
  return count;
}

TCustomMessageRec* FindWithChildren(const TMessageList& list,
                                    const std::function<bool(const TCustomMessageRec&)>& match) {
  std::vector<TCustomMessageRec*> pending;
  for (int i = list.Count() - 1; i >= 0; --i) pending.push_back(list.Message(i));
  while (!pending.empty()) {
    TCustomMessageRec* m = pending.back();
    pending.pop_back();
    if (!m) continue;
    if (match(*m)) return m;
    for (auto it = m->Children().rbegin(); it != m->Children().rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

}  // namespace corvana
