// dbxdump FILE: prints the kind of a store file, then one JSON object per line for each record
// in the order of the store's index tree; for a folder list, the folder hierarchy follows as
// indented names. Errors go to stderr with a non-zero exit status: 1 when the store cannot be
// opened, 3 when it was dumped but some index nodes or records could not be read (one line each
// on stderr: "Read error at offset 0x...: TEXT").
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "md5.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "store/dbx.h"

using namespace corvana;

namespace {

std::string JsonString(const std::string& bytes) {
  std::string utf8 = AnsiToUtf8(bytes);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

class JsonLine {
public:
  void Raw(const char* key, const std::string& value) {
    FText += FText.empty() ? "{" : ",";
    FText += "\"";
    FText += key;
    FText += "\":";
    FText += value;
  }
  void Str(const char* key, const std::string& v) { Raw(key, JsonString(v)); }
  void Int(const char* key, long long v) { Raw(key, std::to_string(v)); }
  void Bool(const char* key, bool v) { Raw(key, v ? "true" : "false"); }
  void Date(const char* key, TFileTime v) {
    Raw(key, JsonString(FormatIsoDateTime(FileTimeToDateTime(v))));
  }
  std::string Done() { return FText + "}"; }

private:
  std::string FText;
};

std::string FolderJson(const TCustomFolderRec& f) {
  const TFolderData& d = f.Data;
  JsonLine j;
  j.Int("FolderId", d.FolderId);
  j.Int("ParentId", d.ParentId);
  j.Str("Name", d.Name);
  j.Str("MSNText2", d.MSNText2);
  j.Str("FileName", d.FileName);
  j.Int("Value4", d.Value4);
  j.Str("Text5", d.Text5);
  j.Int("Flags", d.Flags);
  j.Int("MessageCount", d.MessageCount);
  j.Int("UnreadCount", d.UnreadCount);
  j.Int("SpecialFolder", d.SpecialFolder);
  j.Int("AccountType", d.AccountType);
  j.Int("Value14", d.Value14);
  j.Int("Value15", d.Value15);
  j.Int("Value24", d.Value24);
  j.Int("FolderState", f.FolderState);
  return j.Done();
}

// The text itself is not printed, only its length and MD5, which keeps each record on one line and
// still shows any change. Both are taken from the bytes as GetContent delivers them, without the
// UTF-8 conversion that the other strings get.
std::string MessageJson(TCustomMessageRec& m) {
  const TMsgData& d = m.Data;
  JsonLine j;
  j.Int("Index", d.Index);
  j.Int("Flags", d.Flags);
  j.Date("SentTime", d.SentTime);
  j.Int("Lines", d.Lines);
  j.Int("BodyOffset", d.BodyOffset);
  j.Str("SortSubject", d.SortSubject);
  j.Date("Time6", d.Time6);
  j.Str("MessageId", d.MessageId);
  j.Str("Subject", d.Subject);
  j.Str("Text9", d.Text9);
  j.Str("ReferenceIds", d.ReferenceIds);
  j.Str("Text11", d.Text11);
  j.Str("Text12", d.Text12);
  j.Str("SenderName", d.SenderName);
  j.Str("SenderAddress", d.SenderAddress);
  j.Int("Priority", d.Priority);
  j.Int("Size", d.Size);
  j.Date("ReceivedTime", d.ReceivedTime);
  j.Str("ReceiverNames", d.ReceiverNames);
  j.Str("ReceiverAddresses", d.ReceiverAddresses);
  j.Str("Account", d.Account);
  j.Bool("MSNRead", d.MSNRead);
  j.Bool("Recreated", d.Recreated);
  j.Int("MessageState", m.MessageState);
  std::string text;
  m.GetContent(text);
  j.Int("ContentLength", static_cast<long long>(text.size()));
  j.Str("ContentMD5", Md5Hex(text));
  return j.Done();
}

// Works in two passes, because the records are printed in index order but the names in tree order.
// The first pass walks the folder tree and notes each folder by its offset; the second walks the
// index and looks the offsets up.
int DumpFolders(TFolderParser& parser) {
  std::unordered_map<uint32_t, const TCustomFolderRec*> byOffset;
  std::vector<std::pair<const TCustomFolderRec*, int>> order;  // hierarchy, depth first
  std::vector<std::pair<const TCustomFolderRec*, int>> pending;
  const TFolderList& top = parser.Folders();
  // Pushed last to first, so that the stack gives them back in list order. With A and B at the
  // top, A is popped first and its subfolders land above B, so the whole branch of A comes before
  // B.
  for (int i = top.Count(); i-- > 0;) pending.push_back({top.Folder(i), 0});
  while (!pending.empty()) {
    auto [f, depth] = pending.back();
    pending.pop_back();
    order.push_back({f, depth});
    byOffset.emplace(f->Offset(), f);
    const TFolderList& sub = f->SubFolders();
    for (int i = sub.Count(); i-- > 0;) pending.push_back({sub.Folder(i), depth + 1});
  }
  // Without a root node there are no records to print, but the hierarchy heading still follows.
  if (parser.RootNode())
    WalkRecordOffsets(parser.RootNode(), [&](uint32_t offset) {
      auto it = byOffset.find(offset);
      // An offset in the index that belongs to no folder of the tree is passed over silently.
      if (it != byOffset.end()) std::cout << FolderJson(*it->second) << "\n";
    });
  std::cout << "Hierarchy:\n";
  // Top folders are indented too: depth 0 gets two spaces, depth 2 gets six.
  for (auto [f, depth] : order)
    std::cout << std::string(2 * static_cast<size_t>(depth + 1), ' ') << AnsiToUtf8(f->Data.Name)
              << "\n";
  return 0;
}

int DumpMessages(TMessageParser& parser) {
  for (TDBXRecord* r : parser.Messages())
    std::cout << MessageJson(*static_cast<TCustomMessageRec*>(r)) << "\n";
  return 0;
}

// Lists the nodes and records the parser could not read; 3 when there are any, else 0.
int ReportReadErrors(const TDBXParser& parser) {
  for (const TRecordReadError& e : parser.ReadErrors()) {
    std::string text;
    for (char c : e.Message) {
      // Keeps each error on one line of stderr: CR is dropped and LF becomes a space, so a CR LF
      // pair leaves a single space.
      if (c == '\r') continue;
      text += c == '\n' ? ' ' : c;
    }
    // Holds "0x", the eight digits of a 32-bit offset and the terminator, 11 bytes in all.
    char offset[16];
    std::snprintf(offset, sizeof offset, "0x%X", e.Offset);
    std::cerr << "Read error at offset " << offset << ": " << text << "\n";
  }
  return parser.ReadErrors().empty() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dbxdump FILE\n";
    // Wrong usage has its own status, apart from 1 for a store that cannot be opened and 3 for
    // read errors.
    return 2;
  }
  std::string fileName = argv[1];
  try {
    TDBXFileType kind = GetDBXFileType(fileName);
    std::cout << "Kind: " << DBXFileTypeName(kind) << "\n";
    switch (kind) {
      case dftFolders:
      case dftMSNFolders: {
        TFolderParser parser;
        parser.Open(fileName);
        DumpFolders(parser);
        // Empties the buffered output first, so that the error lines come after the records when
        // both streams go to the same place.
        std::cout.flush();
        return ReportReadErrors(parser);
      }
      case dftMessages:
      case dftMSNMessages: {
        TMessageParser parser;
        parser.Open(fileName);
        DumpMessages(parser);
        std::cout.flush();
        return ReportReadErrors(parser);
      }
      // Caught below like a failed open, so it ends with the message on stderr and status 1.
      case dftInvalid: throw EDBXError("Invalid file type in DBX header !");
      default: return 0;  // a kind without records to show
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << e.what() << "\n";
    return 1;
  }
}
