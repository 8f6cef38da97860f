#include "shell/discussions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/datetime.h"

namespace corvana {
namespace {

// Orders the replies of a head by sent date, newest first (and their own replies as the
// store's sort does).
void SortReplies(TCustomMessageRec& head) {
  std::vector<TCustomMessageRec*> kids = head.Children();
  if (kids.size() < 2) return;
  std::vector<TCustomMessageRec*> sorted = kids;
  SortMessages(sorted, skSentTime, true);
  if (sorted == kids) return;
  // Detaching from the last one keeps each step at the end of the sibling list.
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) (*it)->SetParentMessage(nullptr);
  for (TCustomMessageRec* m : sorted) m->SetParentMessage(&head);
}

// Takes the marked messages out of the list in one pass, without destroying them.
void TakeOut(TMessageList& list, const std::vector<bool>& gone) {
  if (std::find(gone.begin(), gone.end(), true) == gone.end()) return;
  // The list's structure changed: it is threaded now (Unthread brings the replies back, and a
  // list that owns its records destroys them with their replies).
  list.SetThreaded(true);
  list.ExtractMarked(gone);
}

}  // namespace

void GroupBySubject(TMessageList& list) {
  if (list.Empty()) return;
  // 1. A key per message and, recursively, per reply: sort subject and sent date. Each message
  // of the list itself remembers its position there.
  std::vector<TCustomMessageRec*> messages;
  std::vector<int> listPosition;
  messages.reserve(static_cast<size_t>(list.Count()));
  listPosition.reserve(static_cast<size_t>(list.Count()));
  std::vector<TCustomMessageRec*> pending;
  for (int i = 0; i < list.Count(); ++i) {
    messages.push_back(list.Message(i));
    listPosition.push_back(i);
    const auto& kids = list.Message(i)->Children();
    if (kids.empty()) continue;
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) pending.push_back(*it);
    while (!pending.empty()) {
      TCustomMessageRec* m = pending.back();
      pending.pop_back();
      messages.push_back(m);
      listPosition.push_back(-1);
      const auto& grand = m->Children();
      for (auto it = grand.rbegin(); it != grand.rend(); ++it) pending.push_back(*it);
    }
  }
  // 2. Sorted without regard to case, once; from here on only the subject counts.
  TSubjectKeys subjectKeys(messages);
  const std::vector<TSubjectKey>& keys = subjectKeys.Keys;

  // 3. From the last key down: a message with the same subject as the head above it hangs
  // under that head. `head` is the key above the current one (after a message is attached its
  // key is gone and the head's key takes its place).
  std::vector<bool> gone(static_cast<size_t>(list.Count()), false);
  std::vector<bool> attached(keys.size(), false);
  std::vector<size_t> heads;
  try {
    size_t head = keys.size() - 1;
    // The message attached last and its key (the sent date of the head's last reply is known
    // without asking while that reply is this one).
    const TSubjectKey* lastAttached = nullptr;
    for (size_t q = keys.size() - 1; q-- > 0;) {
      TCustomMessageRec* h = keys[head].Message;
      TCustomMessageRec* prev = keys[q].Message;
      bool same = keys[head].FoldedSubject() == keys[q].FoldedSubject();
      if (same && !h->Children().empty()) {
        const TCustomMessageRec* last = h->Children().back();
        TDateTime lastSent = lastAttached && lastAttached->Message == last ? lastAttached->Sent
                                                                           : last->GetSentDate();
        double gap = std::fabs(keys[q].Sent - lastSent);
        if (gap >= 15) same = false;
      }
      if (!same) {
        heads.push_back(head);
        head = q;
        continue;
      }
      prev->SetParentMessage(h);
      lastAttached = &keys[q];
      attached[keys[q].Origin] = true;
      int at = listPosition[keys[q].Origin];
      if (at >= 0) gone[static_cast<size_t>(at)] = true;
    }
    heads.push_back(head);
  } catch (...) {
    TakeOut(list, gone);
    throw;
  }
  TakeOut(list, gone);
  // 4. The replies of every head, newest first.
  for (size_t k : heads) {
    TCustomMessageRec* h = keys[k].Message;
    if (!attached[keys[k].Origin] && h->Children().size() > 1) SortReplies(*h);
  }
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
