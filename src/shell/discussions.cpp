#include "shell/discussions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "platform/datetime.h"

namespace corvana {
namespace {

struct SubjectKey {
  std::string Text;
  TCustomMessageRec* Message;
};

std::string DateStamp(TDateTime date) {
  DateTimeParts p = DecodeDateTime(date);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour,
                p.minute, p.second);
  return buf;
}

// Orders the replies of a head by sent date, newest first (and their own replies as the
// store's sort does).
void SortReplies(TCustomMessageRec& head) {
  std::vector<TCustomMessageRec*> kids = head.Children();
  if (kids.size() < 2) return;
  std::vector<TCustomMessageRec*> sorted = kids;
  SortMessages(sorted, 2, true);
  if (sorted == kids) return;
  // Detaching from the last one keeps each step at the end of the sibling list.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->SetParentMessage(nullptr);
  for (TCustomMessageRec* m : sorted) m->SetParentMessage(&head);
}

// Takes the marked messages out of the list in one pass, without destroying them.
void TakeOut(TMessageList& list, const std::unordered_set<const TDBXRecord*>& gone) {
  if (gone.empty()) return;
  // The list's structure changed: it is threaded now (Unthread brings the replies back, and a
  // list that owns its records destroys them with their replies).
  list.SetThreaded(true);
  list.Sort([&](const TDBXRecord* a, const TDBXRecord* b) {
    return gone.count(a) == 0 && gone.count(b) != 0;
  });
  bool owns = list.OwnsRecords;
  list.OwnsRecords = false;
  while (!list.Empty() && gone.count(list.Get(list.Count() - 1))) list.Delete(list.Count() - 1);
  list.OwnsRecords = owns;
}

}  // namespace

void GroupBySubject(TMessageList& list) {
  if (list.Empty()) return;
  // 1. A key per message and, recursively, per reply: sort subject and sent date.
  std::vector<SubjectKey> keys;
  keys.reserve(static_cast<size_t>(list.Count()));
  std::vector<TCustomMessageRec*> pending;
  for (auto it = list.end(); it != list.begin();) {
    --it;
    pending.push_back(static_cast<TCustomMessageRec*>(*it));
  }
  while (!pending.empty()) {
    TCustomMessageRec* m = pending.back();
    pending.pop_back();
    keys.push_back({m->Data.SortSubject + DateStamp(m->GetSentDate()), m});
    const auto& kids = m->Children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back(*it);
  }
  // 2. Sorted without regard to case; from here on only the subject counts.
  std::stable_sort(keys.begin(), keys.end(), [](const SubjectKey& a, const SubjectKey& b) {
    return AnsiCompareText(a.Text, b.Text) < 0;
  });

  // 3. From the last key down: a message with the same subject as the head above it hangs
  // under that head. `head` is the message the key above the current one holds (after a
  // message is attached its key is gone and the head's key takes its place).
  std::unordered_set<const TDBXRecord*> gone;
  std::vector<TCustomMessageRec*> heads;
  try {
    TCustomMessageRec* head = keys.back().Message;
    for (size_t q = keys.size() - 1; q-- > 0;) {
      TCustomMessageRec* prev = keys[q].Message;
      bool same = AnsiCompareText(head->Data.SortSubject, prev->Data.SortSubject) == 0;
      if (same && !head->Children().empty()) {
        double gap = std::fabs(prev->GetSentDate() - head->Children().back()->GetSentDate());
        if (gap >= 15) same = false;
      }
      if (!same) {
        heads.push_back(head);
        head = prev;
        continue;
      }
      prev->SetParentMessage(head);
      gone.insert(prev);
    }
    heads.push_back(head);
  } catch (...) {
    TakeOut(list, gone);
    throw;
  }
  TakeOut(list, gone);
  // 4. The replies of every head, newest first.
  for (TCustomMessageRec* h : heads)
    if (!gone.count(h) && h->Children().size() > 1) SortReplies(*h);
}

void TDiscussionOptions::SetOrganizeInDiscussions(bool value) {
  if (value == FOrganizeInDiscussions) return;
  FOrganizeInDiscussions = value;
  Reload();
}

void TDiscussionOptions::SetRecreateMissingMessages(bool value) {
  if (value == FRecreateMissingMessages) return;
  FRecreateMissingMessages = value;
  Reload();
}

void TDiscussionOptions::Reload() {
  if (OnReloadMessageList) OnReloadMessageList();
}

void TDiscussionOptions::ThreadMessages(TMessageSources& sources) const {
  if (!FOrganizeInDiscussions) return;
  sources.Thread(FRecreateMissingMessages, GroupBySubject);
}

}  // namespace corvana
