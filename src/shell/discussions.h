#pragma once
// Discussion display: the grouping of mail into discussions by subject and the two options that
// switch threading and the recreation of missing parents on and off.
//
// Newsgroup stores thread by references (the store reader does that); mail folders thread by
// subject through GroupBySubject, the message list's OnThreadBySubject handler:
//
//   TDiscussionOptions options;
//   options.OnReloadMessageList = [&] { sources.Reload(); options.ThreadMessages(sources); };
//   options.SetOrganizeInDiscussions(false);   // reloads: the list is flat now
#include <functional>

#include "store/sources.h"

namespace corvana {

// Groups the flat top-level list by sort subject (case ignored). The head of a discussion is
// its newest message; older messages with the same sort subject hang under it, each newly
// attached one less than 15 days from the one attached before it (the first attachment to a
// head has no date limit). Attached messages leave the list (they are not destroyed); the
// replies of every head are sorted by sent date, newest first. Nothing happens to an empty
// list. A parent that cannot be set (a cycle) raises; the list stays as far as it was grouped.
void GroupBySubject(TMessageList& list);

// The options "Organize in Discussions" and "Recreate Missing Messages" (both on by default).
class TDiscussionOptions {
public:
  bool OrganizeInDiscussions() const { return FOrganizeInDiscussions; }
  bool RecreateMissingMessages() const { return FRecreateMissingMessages; }
  // When the value differs: store it and reload the message list; otherwise nothing.
  void SetOrganizeInDiscussions(bool value);
  void SetRecreateMissingMessages(bool value);

  // The threading entry point of folder selection and reload: when organizing in discussions,
  // threads the set's merged list with RecreateMissingMessages and GroupBySubject.
  void ThreadMessages(TMessageSources& sources) const;

  // The main window's message list reload.
  std::function<void()> OnReloadMessageList;

private:
  void Reload();
  bool FOrganizeInDiscussions = true;
  bool FRecreateMissingMessages = true;
};

}  // namespace corvana
