// The easy search without windows ("-find TEXT"): the messages of what was opened that the
// search finds, read through the same filter the "Filter / Search Messages" tab applies. The
// filter stays installed, so an archive on start that is told to apply it archives only them.
#include <algorithm>
#include <exception>
#include <functional>
#include <set>

#include "archive/naming.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "shell/maincore.h"
#include "shell/storeopen.h"
#include "store/gridmodel.h"

namespace corvana {

namespace {

void AddWithChildren(TFolderNode* node, bool children, std::vector<TFolderNode*>& out) {
  out.push_back(node);
  if (!children) return;
  for (int i = 0; i < node->Count(); ++i) AddWithChildren(node->Child(i), true, out);
}

// The subject and sender of a match as the grid shows them: the record's text, or, where the
// record lost characters ("?" for what the writing Windows could not hold), the text of the
// message's own header (read only for the matches).
void ShownTexts(TCustomMessageRec& m, TFoundMessage& found) {
  const std::string& senderRecord =
      m.Data.SenderName.empty() ? m.Data.SenderAddress : m.Data.SenderName;
  found.Sender = RecordTextToUtf8(senderRecord);
  found.Subject = RecordTextToUtf8(m.Data.Subject);
  const bool lostSubject = m.Data.Subject.find('?') != std::string::npos;
  const bool lostSender =
      !m.Data.SenderName.empty() && m.Data.SenderName.find('?') != std::string::npos;
  if (!lostSubject && !lostSender) return;
  std::string raw;
  try {
    m.GetPartialContent(raw, 32, false);  // the header is in the first blocks
  } catch (const std::exception&) {
    return;
  }
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) end = raw.find("\n\n");
  if (end == std::string::npos) return;
  const std::string_view header = std::string_view(raw).substr(0, end + 2);
  if (lostSubject)
    if (std::string better = EncodedHeaderField(header, "Subject"); !better.empty())
      found.Subject = std::move(better);
  if (lostSender)
    if (std::string better = FromDisplayName(EncodedHeaderField(header, "From")); !better.empty())
      found.Sender = std::move(better);
}

// A folder's path in the tree as "-find" prints it: its parents' names and its own (below the
// account, as "%Folder path" takes them), decoded, joined by "/": "Inbox/2002".
std::string FolderTreeText(const TCustomFolderRec& folder) {
  std::string text;
  for (const std::string& level : FolderTreePath(folder))
    text += (text.empty() ? "" : "/") + RecordTextToUtf8(level);
  return text;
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
      if (node->Folder()) add(FolderTreeText(*node->Folder()), FolderStoreFile(*node));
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
      TCustomMessageRec* m = list.Message(i);
      if (!m) continue;
      TFoundMessage found;
      found.Folder = folder;
      found.Received = m->GetReceivedDate();
      ShownTexts(*m, found);
      result.Found.push_back(std::move(found));
    }
  }
  // The search stays the one in force: an archive on start may apply it.
  FFilterFields = fields;
  InstallFilter(filter);
  return result;
}

}  // namespace corvana
