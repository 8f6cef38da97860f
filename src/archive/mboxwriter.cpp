#include "archive/mboxwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archivemanifest.h"
#include "archive/folderwriter.h"
#include "archive/savepolicy.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "store/dbxrecords.h"

namespace corvana {

namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kMaxNumberedNames = 1000;

// FNV-1a over 64 bits, fed in pieces: what a folder writes is compared with a file that is there
// by size and this hash, without holding either in memory.
struct TFnv64 {
  uint64_t H = 1469598103934665603ull;
  void Add(std::string_view d) {
    for (unsigned char c : d) {
      H ^= c;
      H *= 1099511628211ull;
    }
  }
};

// Reads a regular file (never through a link) piece by piece; false when it cannot be read.
template <class F>
bool ReadFilePieces(const std::string& path, F&& piece) {
  int fd = TArchiveWriter::OpenRegularForReading(path);
  if (fd < 0) return false;
  std::string buf(1 << 16, '\0');
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    piece(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  ::close(fd);
  return ok;
}

bool IsFromLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i, 5) == "From ";
}

int64_t RegularFileSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

// The size and modification time (ns) of a regular file, not through a link at the name.
bool SizeAndTime(const std::string& path, int64_t& size, int64_t& mtimeNs) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = st.st_size;
  mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Whether text holds the entry: at its start or after the blank line that ends the one before.
bool HoldsEntry(const std::string& text, const std::string& entry) {
  return text.compare(0, entry.size(), entry) == 0 ||
         text.find("\n\n" + entry) != std::string::npos;
}

class TMboxFolderWriter final : public TFolderWriter {
public:
  TMboxFolderWriter(TArchiveWriter& writer, TFolderWriteReport report, TFolderWriteMode mode)
      : W(writer), R(report), Mode(mode) {}

  std::string BeginFolder(const TFolderTarget& target) override {
    Abort();
    std::vector<std::string> names;
    for (const std::string& p : target.Path)
      names.push_back(MboxFileName(p, target.PathIsFileName));
    if (names.empty()) names.push_back("_");
    Root = FsWithSlash(target.Root);
    Source = target.StoreFile;
    const std::string tree = Root + kMboxTreeFolder + "/";
    // Thunderbird shows a folder's sub-folders only beside a file of the folder itself.
    for (size_t i = 0; i + 1 < names.size(); ++i) {
      const std::string parent =
          tree + MboxRelativePath(std::vector<std::string>(names.begin(), names.begin() + i + 1));
      if (TArchiveWriter::EntryKind(parent) != ekMissing) continue;
      const std::vector<std::string> missing = MissingFoldersOf(parent);
      int err = W.WriteNew(parent, "");
      NoteCreatedFolders(missing, *R.CreatedFolders);
      if (err == 0) {
        R.LastSavedFiles->push_back(parent);
        ++*R.FilesWritten;
      } else if (err != EEXIST) {
        return "The mailbox \"" + parent + "\" could not be created: " + std::strerror(err);
      }
    }
    const std::string base = tree + MboxRelativePath(names);
    Existing.clear();
    // The manifest is read when a taken name is met, once.
    TArchiveManifest manifest;
    int rootfd = -1;
    bool loaded = false;
    auto writtenEarlier = [&](const std::string& path) {
      if (!loaded) {
        loaded = true;
        if (LoadArchiveManifest(Root, manifest) == 1)
          rootfd = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      }
      return rootfd >= 0 && WrittenEarlierForThisFolder(rootfd, manifest, path);
    };
    std::string free;
    bool replace = false, earlier = false;
    for (int n = 1; n <= kMaxNumberedNames && free.empty(); ++n) {
      const std::string candidate = n == 1 ? base : base + " (" + std::to_string(n) + ")";
      const TEntryKind kind = TArchiveWriter::EntryKind(candidate);
      if (kind == ekMissing) {
        free = candidate;
      } else if (kind == ekRegular) {
        // An empty file this run made for the sub-folders of a folder it had not written yet,
        // or the folder's own mailbox from an earlier run.
        if (RegularFileSize(candidate) == 0 && MadeThisRun(candidate)) {
          free = candidate;
          replace = true;
        } else if (writtenEarlier(candidate)) {
          free = candidate;
          replace = earlier = true;
        } else {
          Existing.push_back(candidate);
        }
      }
    }
    if (rootfd >= 0) ::close(rootfd);
    if (free.empty()) return "No free name for the mailbox \"" + base + "\"";
    OldText.clear();
    if (earlier && (!SizeAndTime(free, OldSize, OldTimeNs) ||
                    (Mode == TFolderWriteMode::fwOneMessage &&
                     !ReadFilePieces(free, [&](std::string_view d) { OldText.append(d); })))) {
      const int why = errno ? errno : EIO;
      return "The mailbox \"" + free + "\" could not be read: " + std::strerror(why);
    }
    Missing = MissingFoldersOf(free);
    File = std::make_unique<TArchiveWriter::TNewFile>(W);
    int err = File->Open(free, replace);
    // "Save Message" adds to what the mailbox holds.
    if (!err && !OldText.empty()) err = File->Write(OldText);
    if (err) {
      File.reset();
      NoteCreatedFolders(Missing, *R.CreatedFolders);
      return "The mailbox \"" + free + "\" could not be created: " + std::strerror(err);
    }
    Target = free;
    Replacing = replace;
    Earlier = earlier;
    Hash = TFnv64{};
    Messages = 0;
    Failed.clear();
    Entries.clear();
    return {};
  }

  std::string AddMessage(const TCustomMessageRec& record, std::string_view text) override {
    if (!File) return "The mailbox is not open";
    if (!Failed.empty()) return Failed;
    const std::string entry = MboxEntry(MboxFromLine(record), text);
    if (int err = File->Write(entry)) {
      Failed = "The mailbox \"" + Target + "\" could not be written: " + std::strerror(err);
      return Failed;
    }
    Hash.Add(entry);
    ++Messages;
    if (Mode == TFolderWriteMode::fwOneMessage) Entries.push_back(entry);
    return {};
  }

  std::string Commit() override {
    if (!File) return {};
    std::unique_ptr<TArchiveWriter::TNewFile> file = std::move(File);
    if (!Failed.empty()) return Failed;
    if (Messages == 0) return {};
    const int64_t size = file->Size();
    for (const std::string& other : Existing)
      if (Mode == TFolderWriteMode::fwFolder ? SameContent(other, size) : HoldsEntries(other))
        return {};  // nothing new: the file that is there stays as it is
    if (Earlier) {
      // The mailbox of an earlier run is written again only when its content would change, and
      // only while it is still as that run left it.
      if (Mode == TFolderWriteMode::fwFolder ? SameContent(Target, size) : HoldsAll(OldText))
        return {};
      int64_t nowSize = -1, nowTime = -1;
      if (!SizeAndTime(Target, nowSize, nowTime) || nowSize != OldSize || nowTime != OldTimeNs)
        return "The mailbox \"" + Target + "\" changed while it was written: it was left as it is";
    }
    int err = file->Commit();
    NoteCreatedFolders(Missing, *R.CreatedFolders);
    if (err) return "The mailbox \"" + Target + "\" could not be written: " + std::strerror(err);
    if (!Replacing) {
      R.LastSavedFiles->push_back(Target);
      ++*R.FilesWritten;
    }
    *R.BytesWritten += size;
    // The manifest knows at once which folder the mailbox holds, so that a later run may write
    // it again.
    RecordArchiveFile(Root, Target, Source);
    return {};
  }

  void Abort() override {
    if (File) File->Discard();
    File.reset();
  }

private:
  bool MadeThisRun(const std::string& path) const {
    for (const std::string& f : *R.LastSavedFiles)
      if (f == path) return true;
    return false;
  }
  // A file the manifest lists, unchanged since, written for this folder's store file; or an
  // empty file written for a sub-folder's sake (it holds no folder yet).
  bool WrittenEarlierForThisFolder(int rootfd, const TArchiveManifest& manifest,
                                   const std::string& path) const {
    if (path.compare(0, Root.size(), Root) != 0) return false;
    const TManifestEntry* e = ListedUnchanged(rootfd, manifest, path.substr(Root.size()));
    if (!e) return false;
    return (!Source.empty() && e->Source == Source) || (e->Size == 0 && e->Source.empty());
  }
  bool SameContent(const std::string& path, int64_t size) const {
    if (RegularFileSize(path) != size) return false;
    TFnv64 h;
    return ReadFilePieces(path, [&](std::string_view d) { h.Add(d); }) && h.H == Hash.H;
  }
  bool HoldsAll(const std::string& text) const {
    for (const std::string& e : Entries)
      if (!HoldsEntry(text, e)) return false;
    return true;
  }
  bool HoldsEntries(const std::string& path) const {
    std::string text;
    return ReadFilePieces(path, [&](std::string_view d) { text.append(d); }) && HoldsAll(text);
  }

  TArchiveWriter& W;
  TFolderWriteReport R;
  TFolderWriteMode Mode;
  std::unique_ptr<TArchiveWriter::TNewFile> File;
  std::vector<std::string> Existing;  // the folder's names that are taken, in order
  std::vector<std::string> Missing;   // folders missing before the file was opened
  std::vector<std::string> Entries;   // the entries added ("Save Message")
  std::string Root;                   // the archive root, with its '/'
  std::string Source;                 // the folder's store file
  std::string Target;
  std::string Failed;
  std::string OldText;  // what the earlier run's mailbox holds ("Save Message")
  int64_t OldSize = -1, OldTimeNs = -1;
  bool Replacing = false;
  bool Earlier = false;  // Target is a mailbox of an earlier run, written again
  TFnv64 Hash;
  int64_t Messages = 0;
};

}  // namespace

std::unique_ptr<TFolderWriter> MakeMboxFolderWriter(TArchiveWriter& writer,
                                                    TFolderWriteReport report,
                                                    TFolderWriteMode mode) {
  return std::make_unique<TMboxFolderWriter>(writer, report, mode);
}

std::string AsctimeDate(TDateTime date) {
  const DateTimeParts p = DecodeDateTime(date);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %d", kDays[(p.dayOfWeek % 7 + 7) % 7],
                kMonths[(p.month >= 1 && p.month <= 12) ? p.month - 1 : 0], p.day, p.hour, p.minute,
                p.second, p.year);
  return buf;
}

std::string MboxFromLine(const TCustomMessageRec& record) {
  std::string sender = record.Data.SenderAddress;
  bool ok = !sender.empty();
  for (unsigned char c : sender) ok &= c > 32 && c < 127;
  const TDateTime date = RecordDate(record);
  return "From " + (ok ? sender : std::string("MAILER-DAEMON")) + " " + AsctimeDate(date) + "\n";
}

std::string MboxEntry(std::string_view fromLine, std::string_view text) {
  const std::string lf = WithLfLineEnds(text);
  std::string out(fromLine);
  out.reserve(fromLine.size() + lf.size() + lf.size() / 64 + 2);
  size_t pos = 0;
  while (pos < lf.size()) {
    size_t end = lf.find('\n', pos);
    const size_t next = end == std::string::npos ? lf.size() : end + 1;
    std::string_view line(lf.data() + pos, next - pos);
    if (IsFromLine(line)) out += '>';
    out += line;
    pos = next;
  }
  if (out.back() != '\n') out += '\n';
  out += '\n';
  return out;
}

std::string MboxRelativePath(const std::vector<std::string>& fileNames) {
  std::string path;
  for (size_t i = 0; i < fileNames.size(); ++i) {
    if (i) path += ".sbd/";
    path += fileNames[i];
  }
  return path;
}

int64_t MboxMessageCount(const std::string& path) {
  int64_t count = 0;
  size_t column = 0;   // characters of the line so far
  bool begins = true;  // the line begins as "From " so far
  const bool ok = ReadFilePieces(path, [&](std::string_view d) {
    for (char c : d) {
      if (c == '\n') {
        column = 0;
        begins = true;
        continue;
      }
      if (column < 5) {
        begins = begins && c == "From "[column];
        if (column == 4 && begins) ++count;
      }
      ++column;
    }
  });
  return ok ? count : -1;
}

std::string MboxFileName(std::string_view ansiName, bool fileName) {
  std::string name = FolderFileName(ansiName, fileName);
  const std::string lower = LowerAscii(name);
  if (lower.size() >= 4 && (lower.compare(lower.size() - 4, 4, ".sbd") == 0 ||
                            lower.compare(lower.size() - 4, 4, ".msf") == 0))
    name += "_";
  return name;
}

}  // namespace corvana
