/*
 * Keeps the list of files written below an archive root, refreshes it after files are written, and
 * works out from it which files a clear may delete. Recording loads the root's manifest, stats
 * each file through folder descriptors opened from the root one component at a time, and saves the
 * list only when something changed. Planning a clear loads the same list and keeps the entries
 * whose size and time on disk still match. Parsing and recording share one path check, so a path
 * refused when read is not recorded either. Descriptor ownership matters throughout: some helpers
 * close the descriptor they are given, others return one the caller must close.
 */
#include "archive/archivemanifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "archive/archiveindex.h"
#include "platform/fsio.h"

namespace corvana {

// The loop runs while from <= size, so the text after the last '/' counts even when empty: "a/b"
// gives "a", "b"; "a/" gives "a", ""; "" gives one empty component. The result therefore has at
// least one element, which callers of back() need.
std::vector<std::string> ManifestPathComponents(const std::string& relative) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= relative.size()) {
    size_t p = relative.find('/', from);
    if (p == std::string::npos) p = relative.size();
    parts.push_back(relative.substr(from, p - from));
    from = p + 1;
  }
  return parts;
}

namespace {

std::string WithSlash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

// Appends path to out with '%', CR and LF written as %25, %0D, %0A.
void AppendEscaped(std::string& out, const std::string& path) {
  for (char c : path) {
    if (c == '%') out += "%25";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
}

// Accepts just the three escapes AppendEscaped writes, with upper-case hex digits; any other '%'
// sequence fails. After a failure out may hold the part decoded so far, so use it only on true.
bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  if (text.find('%') == std::string_view::npos) {
    out.assign(text);
    return true;
  }
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two characters must follow the '%': in "a%25" i is 1 and 3 < 4 passes, while "a%2" fails.
    if (i + 2 >= text.size()) return false;
    const std::string_view hex = text.substr(i + 1, 2);
    if (hex == "25") out += '%';
    else if (hex == "0D") out += '\r';
    else if (hex == "0A") out += '\n';
    else return false;
    i += 2;
  }
  return true;
}

// Digits only: a sign, a blank or empty text fails the number, and with it the entry.
bool ParseNumber(std::string_view s, int64_t& value) {
  if (s.empty() || s.size() > 19) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// The folder holding a relative path's last component, opened below rootfd without following
// links; -1 when it cannot be reached so.
int OpenParentBelow(int rootfd, const std::vector<std::string>& parts) {
  // The walk closes each descriptor it leaves, so it starts from a duplicate and the caller's
  // rootfd stays open. The caller closes the result.
  int fd = ::dup(rootfd);
  // O_NOFOLLOW guards only the last component of a path, hence one openat per folder. For
  // "a/b/c.txt" it opens "a", then "b" in it, and returns the latter; a failed open makes fd -1
  // and ends the loop.
  for (size_t k = 0; fd >= 0 && k + 1 < parts.size(); ++k) {
    int sub = ::openat(fd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(fd);
    fd = sub;
  }
  return fd;
}

// Returns 0 at end of file or the errno; on an error, text keeps what was read before it.
int ReadAll(int fd, std::string& text) {
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

bool TArchiveManifest::ValidEntryPath(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string::npos)
    return false;
  // Only the name directly in the root is refused; "sub/.corvana-archive" may be an entry.
  if (relative == kArchiveManifestName) return false;
  size_t from = 0;
  // As in ManifestPathComponents, <= makes the end after a trailing '/' a part of its own, so "a/"
  // is refused for its empty last component.
  while (from <= relative.size()) {
    size_t p = relative.find('/', from);
    if (p == std::string::npos) p = relative.size();
    const std::string_view part(relative.data() + from, p - from);
    if (part.empty() || part == "." || part == "..") return false;
    from = p + 1;
  }
  return true;
}

bool TArchiveManifest::Parse(const std::string& text) {
  Entries.clear();
  const std::string header = std::string(kArchiveManifestHeader) + "\n";
  // The newline belongs to the comparison, so a longer first line that merely starts with the
  // header is refused.
  if (text.compare(0, header.size(), header) != 0) return false;
  static const std::string kSource = "source ";
  size_t from = header.size();
  // Points into the map, whose elements stay in place when others are inserted.
  TManifestEntry* last = nullptr;  // the entry of the line before, which a source line names
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + from, end - from);
    from = end + 1;
    TManifestEntry* entry = nullptr;
    std::string path;
    if (line.compare(0, kSource.size(), kSource) == 0) {
      if (last && Unescape(line.substr(kSource.size()), path)) last->Source = path;
      // One source line per entry: a second in a row is ignored, as is one after a line that was
      // no entry, so a source can't attach to the wrong file.
      last = nullptr;
      continue;
    }
    // Only the first two spaces separate fields, so a path may contain spaces: "12 1700 a b.txt"
    // has a = 2, b = 7 and the path "a b.txt".
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    TManifestEntry e;
    if (b != std::string::npos && ParseNumber(line.substr(0, a), e.Size) &&
        ParseNumber(line.substr(a + 1, b - a - 1), e.MTimeNs) &&
        Unescape(line.substr(b + 1), path) && ValidEntryPath(path)) {
      // When a path is listed twice the later line wins, and the source read for the earlier one
      // is dropped with it.
      entry = &(Entries[path] = e);
    }
    last = entry;
  }
  return true;
}

std::string TArchiveManifest::Text() const {
  std::string text = std::string(kArchiveManifestHeader) + "\n";
  // Room for two 64-bit numbers of up to 20 characters each, two spaces and the terminating NUL:
  // 43 bytes.
  char numbers[48];
  for (const auto& [path, e] : Entries) {
    const int n = std::snprintf(numbers, sizeof numbers, "%lld %lld ",
                                static_cast<long long>(e.Size), static_cast<long long>(e.MTimeNs));
    text.append(numbers, static_cast<size_t>(n));
    AppendEscaped(text, path);
    text += '\n';
    if (!e.Source.empty()) {
      text += "source ";
      AppendEscaped(text, e.Source);
      text += '\n';
    }
  }
  return text;
}

int LoadArchiveManifest(const std::string& root, TArchiveManifest& manifest) {
  // Cleared first, so the entries are empty whenever the result is not 1.
  manifest.Entries.clear();
  const std::string file = WithSlash(root) + kArchiveManifestName;
  const TEntryKind kind = TArchiveWriter::EntryKind(file);
  if (kind == ekMissing) return 0;
  if (kind != ekRegular) return -1;
  int fd = TArchiveWriter::OpenRegularForReading(file);
  if (fd < 0) return -1;
  std::string text;
  int err = ReadAll(fd, text);
  ::close(fd);
  if (err != 0) return -1;
  return manifest.Parse(text) ? 1 : -1;
}

int SaveArchiveManifest(const std::string& root, const TArchiveManifest& manifest) {
  TArchiveWriter writer(WithSlash(root));
  TArchiveWriter::TNewFile file(writer);
  int err = file.Open(WithSlash(root) + kArchiveManifestName, true);
  if (err == 0) err = file.Write(manifest.Text());
  // Reached only when opening and writing both returned 0, so an incomplete text is not committed.
  if (err == 0) err = file.Commit();
  return err;
}

namespace {

// The folder of the last path looked at stays open, so the files of one folder (a run writes
// them in a row) cost one stat each.
struct TParentCache {
  std::string Key;  // the relative folder, "" for none
  int Fd = -1;
  ~TParentCache() {
    if (Fd >= 0) ::close(Fd);
  }
};

bool StatBelowRootCached(int rootfd, const std::string& relative, TManifestEntry& out,
                         TParentCache* cache) {
  if (!TArchiveManifest::ValidEntryPath(relative)) return false;
  const std::vector<std::string> parts = ManifestPathComponents(relative);
  // Keeps the trailing slash: "a/b/c.txt" gives "a/b/", and a file directly in the root gives "".
  const std::string key = relative.substr(0, relative.size() - parts.back().size());
  int fd = -1;
  // Fd must be tested too, since "" is also the key of the root itself. The key says nothing of
  // the root, so a cache serves one rootfd only.
  if (cache && cache->Fd >= 0 && cache->Key == key) {
    fd = cache->Fd;
  } else {
    fd = OpenParentBelow(rootfd, parts);
    if (cache) {
      if (cache->Fd >= 0) ::close(cache->Fd);
      // The cache now owns fd, which is why it is closed below only without a cache. A failed open
      // stores -1, and the next file of that folder tries again.
      cache->Fd = fd;
      cache->Key = fd >= 0 ? key : std::string();
    }
  }
  if (fd < 0) return false;
  struct stat st;
  const bool ok =
      ::fstatat(fd, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
  if (!cache) ::close(fd);
  if (!ok) return false;
  out.Size = static_cast<int64_t>(st.st_size);
  out.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

}  // namespace

bool StatBelowRoot(int rootfd, const std::string& relative, TManifestEntry& out) {
  return StatBelowRootCached(rootfd, relative, out, nullptr);
}

namespace {

// RecordArchiveFiles, giving every file the source when source is not null.
int RecordFiles(const std::string& root, const std::vector<std::string>& files,
                const std::string* source, const TRecordedFile* recorded = nullptr) {
  if (root.empty() || files.empty()) return 0;
  const std::string base = WithSlash(root);
  TArchiveManifest manifest;
  const int loaded = LoadArchiveManifest(base, manifest);
  if (loaded < 0) return EEXIST;  // something else has the name: left alone
  int rootfd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return errno;
  // A root without a manifest gets one even if every file below is skipped.
  bool changed = loaded == 0;
  TParentCache parents;
  for (const std::string& file : files) {
    // base ends in '/', so with root "/arch" the file "/arch2/x" does not match.
    if (file.size() <= base.size() || file.compare(0, base.size(), base) != 0) continue;
    const std::string relative = file.substr(base.size());
    TManifestEntry e;
    if (!StatBelowRootCached(rootfd, relative, e, &parents)) continue;
    // Called for unchanged files as well, before the manifest is saved and before e.Source is
    // filled in.
    if (recorded && *recorded) (*recorded)(file, e);
    auto it = manifest.Entries.find(relative);
    if (it != manifest.Entries.end()) {
      // A file written again keeps the source it was recorded with unless it is given anew.
      e.Source = source ? *source : it->second.Source;
      if (it->second.Size == e.Size && it->second.MTimeNs == e.MTimeNs &&
          it->second.Source == e.Source)
        continue;
    } else if (source) {
      e.Source = *source;
    }
    manifest.Entries[relative] = e;
    changed = true;
  }
  ::close(rootfd);
  return changed ? SaveArchiveManifest(base, manifest) : 0;
}

}  // namespace

int RecordArchiveFiles(const std::string& root, const std::vector<std::string>& files) {
  return RecordFiles(root, files, nullptr);
}

int RecordArchiveFile(const std::string& root, const std::string& file, const std::string& source) {
  return RecordFiles(root, {file}, &source);
}

// The result points into manifest and is valid only while that entry exists.
const TManifestEntry* ListedUnchanged(int rootfd, const TArchiveManifest& manifest,
                                      const std::string& relative) {
  auto it = manifest.Entries.find(relative);
  if (it == manifest.Entries.end()) return nullptr;
  TManifestEntry now;
  if (!StatBelowRoot(rootfd, relative, now) || now.Size != it->second.Size ||
      now.MTimeNs != it->second.MTimeNs)
    return nullptr;
  return &it->second;
}

void RecordArchiveFilesBelowRoots(const std::vector<std::string>& roots,
                                  const std::vector<std::string>& files,
                                  const TRecordedFile& recorded) {
  std::map<std::string, std::vector<std::string>> byRoot;
  for (const std::string& file : files) {
    std::string best;
    for (const std::string& r : roots) {
      const std::string base = WithSlash(r);
      // The size test leaves out the roots "" and "/", which both become "/". With roots "/a" and
      // "/a/b", the file "/a/b/c.eml" matches "/a/" and "/a/b/", and the longer one takes it. A
      // file below no root is dropped.
      if (base.size() > 1 && file.size() > base.size() && file.compare(0, base.size(), base) == 0 &&
          base.size() > best.size())
        best = base;
    }
    if (!best.empty()) byRoot[best].push_back(file);
  }
  // Each root is recorded on its own, so an error in one does not stop the rest.
  for (const auto& [root, list] : byRoot) RecordFiles(root, list, nullptr, &recorded);
}

namespace {

// Counts the regular files and links below dirfd (no link followed); closes dirfd.
int64_t CountFiles(int dirfd, bool top, int depth) {
  int64_t n = 0;
  for (const TArchiveDirEntry& e : ListArchiveDirectory(dirfd, true, true)) {
    if (top && e.Name == kArchiveManifestName) continue;
    if (!e.IsDirectory) {
      ++n;
      continue;
    }
    // Each level keeps its descriptor open while its subfolders are counted, so the depth limit
    // also bounds the open descriptors. Files below the limit are not counted.
    if (depth > 200) continue;
    int sub = ::openat(dirfd, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) n += CountFiles(sub, false, depth + 1);
  }
  ::close(dirfd);
  return n;
}

}  // namespace

// Only reads; nothing is deleted here. A root that cannot be opened gives the default plan, with
// RootExists false.
TClearPlan PlanClearArchive(const std::string& root) {
  TClearPlan plan;
  const std::string base = WithSlash(root);
  int rootfd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) return plan;
  plan.RootExists = true;
  TArchiveManifest manifest;
  // Both 0 and -1 count as no manifest, which leaves Delete empty.
  plan.HasManifest = LoadArchiveManifest(base, manifest) == 1;
  if (plan.HasManifest)
    for (const auto& [path, recorded] : manifest.Entries) {
      TManifestEntry now;
      if (StatBelowRoot(rootfd, path, now) && now.Size == recorded.Size &&
          now.MTimeNs == recorded.MTimeNs)
        plan.Delete.push_back(path);
    }
  // CountFiles closes what it is given, so it gets a duplicate and rootfd is closed separately.
  const int64_t total = CountFiles(::dup(rootfd), true, 0);
  ::close(rootfd);
  // The total includes the files to delete: 10 found and 7 listed unchanged leave 3.
  plan.Leave = total - static_cast<int64_t>(plan.Delete.size());
  return plan;
}

}  // namespace corvana
