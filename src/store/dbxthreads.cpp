// The message list: reading messages, threading them into discussions, sorting and counting.
#include <algorithm>
#include <array>
#include <cstdio>
#include <map>

#include "platform/text.h"
#include "store/dbxlists.h"
#include "store/dbxparser.h"

namespace corvana {
namespace {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return AnsiCompareText(a, b) < 0;
  }
};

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

int AnsiCompareText(std::string_view a, std::string_view b) {
  static const auto kFold = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = static_cast<uint8_t>(LowerAnsi(static_cast<char>(c)));
    return t;
  }();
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
  // The id index: every message by MessageId, sorted without regard to case; the first match
  // in sorted (then list) order wins. Messages without an id are never found.
  struct IdEntry {
    std::string_view Id;
    TCustomMessageRec* Message;
  };
  std::vector<IdEntry> index;
  index.reserve(FItems.size());
  for (TDBXRecord* r : FItems) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    if (!m->Data.MessageId.empty()) index.push_back({m->Data.MessageId, m});
  }
  std::stable_sort(index.begin(), index.end(), [](const IdEntry& a, const IdEntry& b) {
    return AnsiCompareText(a.Id, b.Id) < 0;
  });
  // Recreated parents, added while threading.
  std::map<std::string, TCustomMessageRec*, CaseInsensitiveLess> made;
  auto find = [&](std::string_view id) -> TCustomMessageRec* {
    if (id.empty()) return nullptr;
    auto it = std::lower_bound(index.begin(), index.end(), id, [](const IdEntry& e, std::string_view v) {
      return AnsiCompareText(e.Id, v) < 0;
    });
    if (it != index.end() && AnsiCompareText(it->Id, id) == 0) return it->Message;
    auto m = made.find(id);
    return m == made.end() ? nullptr : m->second;
  };

  if (recreateMissing) {
    std::vector<std::string_view> parts;
    for (size_t j = 0; j < FItems.size(); ++j) {
      auto* m = static_cast<TCustomMessageRec*>(FItems[j]);
      parts.clear();
      std::string_view refs = m->Data.ReferenceIds;
      size_t pos = 0;
      while (pos <= refs.size()) {
        size_t sp = refs.find(' ', pos);
        if (sp == std::string_view::npos) sp = refs.size();
        if (sp > pos) parts.push_back(refs.substr(pos, sp - pos));
        pos = sp + 1;
      }
      // Copies: m's text stays put, but keep the parts independent of later changes.
      std::vector<std::string> own(parts.begin(), parts.end());
      for (size_t k = 0; k < own.size(); ++k) {
        if (find(own[k])) continue;
        std::unique_ptr<TCustomMessageRec> r = CreateRecreated(*m, own[k]);
        std::string refsBefore;
        for (size_t q = 0; q < k; ++q) refsBefore += " " + own[q];
        r->Data.ReferenceIds = std::move(refsBefore);
        TCustomMessageRec* raw = r.release();
        FRecreatedOwned.insert(raw);
        made.emplace(raw->Data.MessageId, raw);
        FItems.push_back(raw);
        Notify(raw, true);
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
        TCustomMessageRec* parent = find(AfterLastSpace(refs));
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
          subject.size() >= 4 && AnsiCompareText(std::string_view(subject).substr(0, 4), "Re: ") == 0)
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
  struct Key {
    std::string Text;
    TCustomMessageRec* Message;
    TDateTime Sent;
    size_t Position;
  };
  std::vector<Key> keys;
  keys.reserve(FItems.size());
  for (size_t i = 0; i < FItems.size(); ++i) {
    auto* m = static_cast<TCustomMessageRec*>(FItems[i]);
    TDateTime sent = m->GetSentDate();
    DateTimeParts p = DecodeDateTime(sent);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    keys.push_back({m->Data.SortSubject + stamp, m, sent, i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return AnsiCompareText(a.Text, b.Text) < 0;
  });
  for (Key& k : keys) k.Text.resize(k.Text.size() >= 14 ? k.Text.size() - 14 : 0);

  std::vector<bool> moved(FItems.size(), false);
  size_t a = 0;
  for (size_t j = 1; j < keys.size(); ++j) {
    if (keys[j].Text == keys[a].Text && keys[j].Sent - keys[a].Sent < 15) {
      keys[j].Message->SetParentMessage(keys[a].Message);
      moved[keys[j].Position] = true;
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

// ---- Sorting and counting ----------------------------------------------------------------

int CompareMessages(const TCustomMessageRec& x, const TCustomMessageRec& y, int key,
                    bool descending) {
  const TMsgData& a = x.Data;
  const TMsgData& b = y.Data;
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  int r = 0;
  switch (key) {
    case 0: r = CompareUnsigned(u(a.Index), u(b.Index)); break;
    case 1: r = CompareUnsigned(a.Flags, b.Flags); break;
    case 2: r = CompareUnsigned(a.SentTime, b.SentTime); break;
    case 3: r = CompareUnsigned(u(a.Lines), u(b.Lines)); break;
    case 4: r = CompareUnsigned(u(a.BodyOffset), u(b.BodyOffset)); break;
    case 5: r = AnsiCompareText(a.SortSubject, b.SortSubject); break;
    case 6: r = CompareUnsigned(a.Time6, b.Time6); break;
    case 7: r = AnsiCompareText(a.MessageId, b.MessageId); break;
    case 8: r = AnsiCompareText(a.Subject, b.Subject); break;
    case 9: r = AnsiCompareText(a.Text9, b.Text9); break;
    case 10: r = AnsiCompareText(a.ReferenceIds, b.ReferenceIds); break;
    case 11: r = AnsiCompareText(a.Text11, b.Text11); break;
    case 12: r = AnsiCompareText(a.Text12, b.Text12); break;
    case 13: r = AnsiCompareText(a.SenderName, b.SenderName); break;
    case 14: r = AnsiCompareText(a.SenderAddress, b.SenderAddress); break;
    case 16: r = CompareUnsigned(u(a.Priority), u(b.Priority)); break;
    case 17: r = CompareUnsigned(u(a.Size), u(b.Size)); break;
    case 18: r = CompareUnsigned(a.ReceivedTime, b.ReceivedTime); break;
    case 19: r = AnsiCompareText(a.ReceiverNames, b.ReceiverNames); break;
    case 20: r = AnsiCompareText(a.ReceiverAddresses, b.ReceiverAddresses); break;
    case 21: r = AnsiCompareText(a.Account, b.Account); break;
    case 22: r = CompareState(x, y, kMsgStateAttachment); break;
    case 23: r = CompareState(x, y, kMsgStateFlagged); break;
    case 24: r = CompareState(x, y, kMsgStateOffline); break;
    case 25: r = CompareState(x, y, kMsgStateWatched); break;
    case 26: r = CompareState(x, y, kMsgStateIgnored); break;
    default: r = 0; break;
  }
  if (descending) r = -r;
  if (r == 0) r = CompareUnsigned(a.SentTime, b.SentTime);
  return r;
}

namespace {

template <class Ptr>
void SortOne(std::vector<Ptr>& items, int key, bool descending) {
  std::stable_sort(items.begin(), items.end(), [&](Ptr p, Ptr q) {
    return CompareMessages(*static_cast<const TCustomMessageRec*>(p),
                           *static_cast<const TCustomMessageRec*>(q), key, descending) < 0;
  });
}

template <class Ptr>
bool SortableList(const std::vector<Ptr>& items) {
  return !items.empty() && dynamic_cast<const TOEMessageRec*>(items.front()) != nullptr;
}

}  // namespace

void SortMessages(std::vector<TCustomMessageRec*>& list, int key, bool descending) {
  // Without recursion: lists of replies wait on a work stack.
  std::vector<std::vector<TCustomMessageRec*>*> work{&list};
  std::vector<std::pair<int, bool>> how{{key, descending}};
  while (!work.empty()) {
    std::vector<TCustomMessageRec*>* items = work.back();
    auto [k, d] = how.back();
    work.pop_back();
    how.pop_back();
    if (!SortableList(*items)) continue;
    if (items->size() > 1) SortOne(*items, k, d);
    for (TCustomMessageRec* m : *items)
      if (m->FChildren.size() > 1) {
        work.push_back(&m->FChildren);
        how.push_back({kSortKeyReceivedTime, true});
      }
  }
}

void SortMessages(TMessageList& list, int key, bool descending) {
  if (list.Empty() || !dynamic_cast<TOEMessageRec*>(list.Get(0))) return;
  if (list.Count() > 1)
    list.Sort([&](const TDBXRecord* p, const TDBXRecord* q) {
      return CompareMessages(*static_cast<const TCustomMessageRec*>(p),
                             *static_cast<const TCustomMessageRec*>(q), key, descending) < 0;
    });
  for (TDBXRecord* r : list) {
    auto* m = static_cast<TCustomMessageRec*>(r);
    if (m->FChildren.size() > 1) SortMessages(m->FChildren, kSortKeyReceivedTime, true);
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
