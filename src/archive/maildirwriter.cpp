/*
 * Writes store folders as a Maildir++ tree, one file per message, and lists such a tree again.
 * BeginFolder makes the directories and reads the names already there; AddMessage then skips known
 * messages and puts new ones in place through tmp/. The name from MaildirBaseName is what ties
 * runs together: it depends only on the message, so a later run recognises what an earlier one
 * wrote.
 */
#include "archive/maildirwriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "archive/folderwriter.h"
#include "archive/savepolicy.h"
#include "platform/datetime.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace {

constexpr int kMsgStateReplied = 14;
constexpr int kMsgStateForwarded = 15;

// The unique parts of the messages in a Maildir's cur/ and new/.
void ReadBaseNames(const std::string& folder, std::unordered_set<std::string>& names) {
  // tmp/ is left out, so a file left there by a broken run doesn't count as an archived message. A
  // directory that can't be opened counts as empty.
  for (const char* sub : {"cur/", "new/"}) {
    DIR* dir = ::opendir((folder + sub).c_str());
    if (!dir) continue;
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.empty() || name[0] == '.') continue;
      // The flags after ":" are cut off, so a message is still known after a mail reader has
      // changed its flags or moved it from new/ to cur/.
      names.insert(name.substr(0, name.find(':')));
    }
    ::closedir(dir);
  }
}

class TMaildirFolderWriter final : public TFolderWriter {
public:
  TMaildirFolderWriter(TArchiveWriter& writer, TFolderWriteReport report) : W(writer), R(report) {}

  std::string BeginFolder(const TFolderTarget& target) override {
    // Emptied first and set again only at the end, so after a failed BeginFolder AddMessage
    // refuses messages.
    Folder.clear();
    Names.clear();
    const std::string tree = FsWithSlash(target.Root) + kMaildirTreeFolder + "/";
    const std::string folder = tree + MaildirFolderName(target.Path, target.PathIsFileName) + "/";
    // The top of the tree is a Maildir itself and gets the same three directories as the
    // sub-folder.
    for (const std::string& maildir : {tree, folder}) {
      for (const char* sub : {"cur", "new", "tmp"}) {
        const std::string path = maildir + sub;
        // Must be taken before MakeFolders, since afterwards nothing is missing. It is noted
        // before the error check, so folders made ahead of a failure are reported too.
        const std::vector<std::string> missing = MissingFoldersOf(path + "/x");
        int err = W.MakeFolders(path);
        NoteCreatedFolders(missing, *R.CreatedFolders);
        if (err) return "The Maildir \"" + maildir + "\" could not be made: " + std::strerror(err);
      }
    }
    // Maildir++ marks its sub-folders.
    const std::string marker = folder + "maildirfolder";
    // An existing marker is left alone, and failing to write one doesn't stop the folder.
    if (TArchiveWriter::EntryKind(marker) == ekMissing && W.WriteNew(marker, "") == 0)
      R.LastSavedFiles->push_back(marker);
    Folder = folder;
    Store = ExtractFileName(target.StoreFile);
    ReadBaseNames(Folder, Names);
    return {};
  }

  std::string AddMessage(const TCustomMessageRec& record, std::string_view text) override {
    if (Folder.empty()) return "The Maildir is not open";
    const std::string base = MaildirBaseName(record, Store, text);
    // Catches messages from earlier runs and repeats within this one. A skipped message returns ""
    // like a written one, but adds nothing to the report.
    if (!Names.insert(base).second) return {};  // there already
    const std::string data = WithLfLineEnds(text);
    const int64_t mtime = LocalDateTimeToUnix(RecordDate(record));
    const std::string tmp = Folder + "tmp/" + base;
    const std::string cur = Folder + "cur/" + base + ":2," + MaildirFlags(record);
    // The file is finished in tmp/ before it shows up in cur/, so readers never see half a
    // message. link fails when the target exists, where rename would replace it. The tmp/ name
    // goes in either case, and err is saved before unlink can change errno.
    int err = W.WriteNew(tmp, data, mtime);
    // Moved into cur/ without ever replacing anything there.
    if (err == 0 && ::link(tmp.c_str(), cur.c_str()) != 0) err = errno;
    ::unlink(tmp.c_str());
    if (err) {
      // Forgotten again, or another try in this folder would be skipped as already there.
      Names.erase(base);
      return "The message file \"" + cur + "\" could not be written: " + std::strerror(err);
    }
    R.LastSavedFiles->push_back(cur);
    ++*R.FilesWritten;
    *R.BytesWritten += static_cast<int64_t>(data.size());
    return {};
  }

  // Every message is whole the moment it is added.
  std::string Commit() override { return {}; }
  // Messages already linked into cur/ stay, and the next run skips them by name.
  void Abort() override {}

private:
  TArchiveWriter& W;
  TFolderWriteReport R;
  std::string Folder;
  std::string Store;
  std::unordered_set<std::string> Names;
};

}  // namespace

std::unique_ptr<TFolderWriter> MakeMaildirFolderWriter(TArchiveWriter& writer,
                                                       TFolderWriteReport report) {
  return std::make_unique<TMaildirFolderWriter>(writer, report);
}

std::vector<TMaildirFolderInfo> MaildirFolders(const std::string& treeFolder) {
  const std::string tree = FsWithSlash(treeFolder);
  auto count = [](const std::string& folder) {
    std::unordered_set<std::string> names;
    ReadBaseNames(folder, names);
    return static_cast<int64_t>(names.size());
  };
  std::vector<TMaildirFolderInfo> out;
  // The top is listed only when it holds messages; sub-folders are listed even when empty.
  if (int64_t top = count(tree); top > 0) out.push_back({"", "(top)", top});
  std::vector<std::string> subs;
  if (DIR* dir = ::opendir(tree.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() < 2 || name[0] != '.' || name == "..") continue;
      if (TArchiveWriter::EntryKind(tree + name + "/cur") == ekFolder) subs.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir gives no fixed order, so the names are sorted by their bytes.
  std::sort(subs.begin(), subs.end());
  for (const std::string& s : subs) out.push_back({s, s.substr(1), count(tree + s + "/")});
  return out;
}

// The dot separates levels, so dots inside a part become "_": the path "Inbox", "v1.2" gives
// ".Inbox.v1_2", not a third level.
std::string MaildirFolderName(const std::vector<std::string>& ansiPath, bool fileName) {
  std::string name;
  for (const std::string& part : ansiPath) {
    std::string n = FolderFileName(part, fileName);
    for (char& c : n)
      if (c == '.') c = '_';
    name += "." + n;
  }
  return name.empty() ? "._" : name;
}

// Joins date, store, record offset and a hash of the text as stored, before line ends change.
// Changing any part of this format would make the next run add every archived message again. The
// store name is lower-cased so its case doesn't matter, and dates before 1970 count as 0 to avoid
// a minus sign. The longest result is 63 characters, well inside buf.
std::string MaildirBaseName(const TCustomMessageRec& record, std::string_view storeFile,
                            std::string_view text) {
  const int64_t seconds = LocalDateTimeToUnix(RecordDate(record));
  const uint64_t store = TArchiveWriter::HashBytes(LowerAscii(storeFile));
  char buf[128];
  std::snprintf(buf, sizeof buf, "%" PRId64 ".S%08" PRIx32 "R%" PRIx32 "H%016" PRIx64 ".corvana",
                std::max<int64_t>(seconds, 0), static_cast<uint32_t>(store), record.Offset(),
                TArchiveWriter::HashBytes(text));
  return buf;
}

// Maildir wants its flags in ASCII order, so the order of these tests matters: a forwarded and
// read message gives "PS". Either read mark is enough for S.
std::string MaildirFlags(const TCustomMessageRec& record) {
  std::string flags;
  if (record.InState(kMsgStateFlagged)) flags += 'F';
  if (record.InState(kMsgStateForwarded)) flags += 'P';
  if (record.InState(kMsgStateReplied)) flags += 'R';
  if (record.InState(kMsgStateRead) || record.Data.MSNRead) flags += 'S';
  return flags;
}

}  // namespace corvana
