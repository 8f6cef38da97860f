// Opens arbitrary bytes as a store (in memory): as a message store it reads every record, every
// message text (whole, partial and in deleted mode) and the dates, threads the list by its own
// rule and with recreation, sorts it and unthreads it; as a folder list (all folders and the
// visible ones) it builds the hierarchy and walks it. Errors of the format are expected; a
// crash, a hang or a broken invariant is a finding.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "store/dbx.h"

namespace {

using namespace corvana;

void WalkFolders(const TFolderList& list, int depth) {
  if (depth > 10000) std::abort();  // the hierarchy must be a tree
  for (int i = 0; i < list.Count(); ++i) {
    const TCustomFolderRec* f = list.Folder(i);
    (void)f->GetFolderPath(true);
    (void)f->GetSpecialFolderKind();
    (void)f->GetAccountType();
    if (f->SubFolders().Count() && f->SubFolders().Folder(0)->ParentFolder() != f) std::abort();
    WalkFolders(f->SubFolders(), depth + 1);
  }
}

int CountFolders(const TFolderList& list) {
  int n = list.Count();
  for (int i = 0; i < list.Count(); ++i) n += CountFolders(list.Folder(i)->SubFolders());
  return n;
}

void Messages(const std::shared_ptr<TDBXStream>& stream) {
  TMessageParser p;
  try {
    p.OpenStream(stream);
  } catch (const Exception&) {
    return;
  }
  (void)p.GetAccountType();
  (void)p.GetSpecialFolder();
  (void)p.NowOpen();
  TMessageList& list = p.Messages();
  const int count = list.Count();
  std::string text;
  for (int i = 0; i < count; ++i) {
    TCustomMessageRec* m = list.Message(i);
    try {
      m->GetContent(text);
    } catch (const Exception&) {}
    try {
      m->GetPartialContent(text, 4, false);
    } catch (const Exception&) {}
    try {
      m->GetPartialContent(text, 3, true);
    } catch (const Exception&) {}
    (void)m->GetSentDate();
    (void)m->GetReceivedDate();
  }
  // Threading without recreation neither loses nor adds a message.
  bool threaded = true;
  try {
    list.Thread(false);
  } catch (const Exception&) {
    threaded = false;
  }
  if (threaded && CountWithChildren(list) != count) std::abort();
  try {
    SortMessages(list, 8, true);
  } catch (const Exception&) {}
  list.Unthread();
  if (list.Count() != count || list.RecreatedCount() != 0) std::abort();
  // With recreation: parents made for missing ids, removed again by Unthread.
  try {
    list.Thread(true);
    (void)CountWithChildren(list);
  } catch (const Exception&) {}
  list.Unthread();
  list.RemoveRecreated();
  p.Close();
  if (!p.ReadErrors().empty()) std::abort();  // closed: nothing left from the last open
}

void Folders(const std::shared_ptr<TDBXStream>& stream, bool visibleOnly) {
  TFolderParser p;
  p.VisibleOnly = visibleOnly;
  try {
    p.OpenStream(stream);
  } catch (const Exception&) {
    return;
  }
  WalkFolders(p.Folders(), 0);
  (void)CountFolders(p.Folders());
  p.Close();
  if (!p.ReadErrors().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto stream =
      std::make_shared<TDBXMemoryStream>(std::string(reinterpret_cast<const char*>(data), size));
  (void)GetDBXFileType(*stream);
  Messages(stream);
  Folders(stream, false);
  Folders(stream, true);
  return 0;
}
