// The easy search without windows ("-find TEXT"): the messages of what was opened that the
// search finds, read through the same filter the "Filter / Search Messages" tab applies. The
// filter stays installed, so an archive on start that is told to apply it archives only them.
#include <algorithm>
#include <exception>
#include <functional>
#include <set>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "shell/maincore.h"
#include "shell/storeopen.h"

namespace corvana {

namespace {

void AddWithChildren(TFolderNode* node, bool children, std::vector<TFolderNode*>& out) {
  out.push_back(node);
  if (!children) return;
  for (int i = 0; i < node->Count(); ++i) AddWithChildren(node->Child(i), true, out);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> TMainCore::FindScope() {
  std::vector<std::pair<std::string, std::string>> stores;  // folder name (UTF-8), store file
  std::set<std::string> seen;
  auto add = [&](const std::string& name, const std::string& file) {
    if (!file.empty() && seen.insert(file).second) stores.emplace_back(name, file);
  };
  if (FTreeVisible) {
    std::vector<TFolderNode*> nodes;
    if (FCommandLine.MessageFile || FCommandLine.WithSubfolders) {
      for (TFolderNode* node : FTree.Selection())
        AddWithChildren(node, FCommandLine.WithSubfolders, nodes);
    } else {
      nodes = FTree.Nodes();  // every folder of the list
    }
    for (TFolderNode* node : nodes)
      if (node->Folder()) add(RecordTextToUtf8(node->Folder()->Data.Name), FolderStoreFile(*node));
  } else {
    for (int i = 0; i < FSources.Count(); ++i) {
      // A store alone is the folder of its file's name (a file-system name: UTF-8 as it is),
      // as the archive names it.
      const std::string& file = FSources.Source(i)->FileName();
      std::string name = ExtractFileName(file);
      name.resize(name.size() - ExtractFileExt(name).size());
      add(name, file);
    }
  }
  return stores;
}

TFindResult TMainCore::FindMessages(const std::string& text) {
  TFilterFields fields = FilterFields();
  fields.EasyVisible = true;
  fields.Easy = text;
  ApplyEasySearch(fields);
  const int codePage = AnsiCodePage();
  auto contacts = std::make_shared<const TContactSnapshot>(FAddressBook, codePage);
  auto filter = std::make_shared<const TMessageFilter>(fields, std::move(contacts), codePage);
  const TFilterRecordEvent hook = MakeFilterHook(filter);

  TFindResult result;
  for (const auto& [folder, file] : FindScope()) {
    if (FHost.Cancel().Requested()) {
      result.Cancelled = true;
      break;
    }
    std::unique_ptr<TMessageParser> parser;
    try {
      parser = TMessageSource::OpenParser(file, hook);
    } catch (const std::exception& e) {
      AddParagraph(result.Errors, e.what());
      continue;
    }
    const TMessageList& list = parser->Messages();
    for (int i = 0; i < list.Count(); ++i) {
      const TCustomMessageRec* m = list.Message(i);
      if (!m) continue;
      TFoundMessage found;
      found.Folder = folder;
      found.Received = m->GetReceivedDate();
      found.Sender =
          RecordTextToUtf8(m->Data.SenderName.empty() ? m->Data.SenderAddress : m->Data.SenderName);
      found.Subject = RecordTextToUtf8(m->Data.Subject);
      result.Found.push_back(std::move(found));
    }
  }
  // The search stays the one in force: an archive on start may apply it.
  FFilterFields = fields;
  InstallFilter(filter);
  return result;
}

}  // namespace corvana
