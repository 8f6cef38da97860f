#include "archive/archiveindex.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "archive/foldergif.h"
#include "archive/maildirwriter.h"
#include "archive/mboxwriter.h"
#include "archive/pngwriter.h"
#include "archive/qvprofiles.h"
#include "archive/savetypes.h"
#include "archive/typeicons.h"
#include "platform/fsio.h"
#include "platform/paths.h"

namespace corvana {
namespace {

bool IsDelimiter(char c) { return c == '/'; }

std::string WithDelimiter(const std::string& path) {
  if (!path.empty() && IsDelimiter(path.back())) return path;
  return path + "/";
}

// The last path component without a trailing delimiter.
std::string NameOf(std::string path) {
  while (!path.empty() && IsDelimiter(path.back())) path.pop_back();
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Names as page text. The file system gives names as UTF-8 bytes while the page is read as
// ISO-8859-1, so every character outside ASCII is written as a numeric character reference,
// and the characters HTML gives a meaning to as entities; ASCII names stay as they are. A byte
// that does not start a valid UTF-8 sequence is taken as a character of the Windows code page
// the name was probably written in (references 128-159 mean exactly those characters).
std::string HtmlText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (ok) {
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (!ok) {
      cp = c;
      len = 1;
    }
    out += "&#" + std::to_string(cp) + ";";
    i += len;
  }
  return out;
}

std::string CannotCreate(const std::string& fileName, int err) {
  return "Cannot create file \"" + fileName + "\". " + std::strerror(err);
}

using TEntry = TArchiveDirEntry;

std::vector<TEntry> ListDirectory(const std::string& path, bool includeHidden) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<TEntry> entries = ListArchiveDirectory(fd, includeHidden, false);
  ::close(fd);
  return entries;
}

bool EntryExists(const std::string& path) { return TArchiveWriter::EntryKind(path) != ekMissing; }

// The writer of the options, or one guarding the root for as long as the holder lives.
struct TIndexWriter {
  std::unique_ptr<TArchiveWriter> Own;
  TArchiveWriter* W;
  TIndexWriter(const TArchiveIndexOptions& options, const std::string& root)
      : Own(options.Writer ? nullptr : std::make_unique<TArchiveWriter>(root)),
        W(options.Writer ? options.Writer : Own.get()) {}
};

// The text every page of the index begins with (the header up to its date).
std::string IndexPageBeginning() {
  std::string header = IndexPageHeader();
  return header.substr(0, header.find("Mail archive - ") + std::strlen("Mail archive - "));
}

// The name's extension as written, without its dot ("" when there is none).
std::string ExtensionOf(const std::string& name) {
  size_t p = name.find_last_of('.');
  return p == std::string::npos ? std::string() : name.substr(p + 1);
}

std::string WithoutExtension(const std::string& name) {
  size_t p = name.find_last_of('.');
  return p == std::string::npos ? name : name.substr(0, p);
}

bool IsImageExtension(const std::string& extNoDot) {
  std::string e = LowerAscii(extNoDot);
  return e == "jpg" || e == "bmp" || e == "png" || e == "gif";
}

std::string Relative(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) == 0) return path.substr(root.size());
  return path;
}

bool SameDirectory(const std::string& a, const std::string& b) {
  return WithDelimiter(a) == WithDelimiter(b);
}

// The per-folder save type whose tree holds a directory of the archive (its first folder below
// the root is the type's tree folder), or none.
const TSaveTypeInfo* FolderTreeOf(const std::string& root, const std::string& dir) {
  const std::string rel = Relative(root, WithDelimiter(dir));
  if (rel == WithDelimiter(dir)) return nullptr;
  return SaveTypeOfTreeFolder(rel.substr(0, rel.find('/')));
}

std::string MessagesText(int64_t n) {
  return " (" + std::to_string(n) + (n == 1 ? " message)" : " messages)");
}

// The row of a Maildir++ tree: one line per Maildir with its messages, linked to its cur/.
std::string MaildirTreeRow(const std::string& root, const std::string& dir,
                           const std::string& header) {
  std::string cell;
  for (const TMaildirFolderInfo& f : MaildirFolders(dir)) {
    const std::string link =
        UrlPath(Relative(root, dir + (f.Folder.empty() ? "" : f.Folder + "/")) + "cur/");
    cell += "     <a href=\"" + link + "\"><img border=0 src=\"folder.gif\"></a> <a href=\"" +
            link + "\">" + HtmlText(f.Shown) + "</a>" + MessagesText(f.Messages) + "<br>\r\n";
  }
  return "   <tr>\r\n" + header + "    <td bgcolor=\"#BBBBBB\">\r\n" + cell + "    </td>\r\n" +
         "   </tr>\r\n";
}

}  // namespace

// The entries of a directory sorted by name without regard to case; hidden entries only when
// asked for. Symbolic links are never taken for directories: a link to a regular file counts
// as a file, any other link is left out of the index (deletion removes links themselves), and so
// is anything that is neither a file nor a folder (a FIFO, a device).
std::vector<TArchiveDirEntry> ListArchiveDirectory(int dirfd, bool includeHidden,
                                                   bool forDeletion) {
  std::vector<TEntry> entries;
  int dupfd = ::dup(dirfd);
  if (dupfd < 0) return entries;
  DIR* dir = ::fdopendir(dupfd);
  if (dir == nullptr) {
    ::close(dupfd);
    return entries;
  }
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!includeHidden && name[0] == '.') continue;
    // The kind the directory gives saves a look at each entry; links and unknown kinds are
    // looked at.
    if (e->d_type == DT_DIR || e->d_type == DT_REG) {
      entries.push_back(TEntry{name, e->d_type == DT_DIR});
      continue;
    }
    struct stat st;
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TEntry entry{name, S_ISDIR(st.st_mode)};
    if (S_ISLNK(st.st_mode) && !forDeletion) {
      struct stat target;
      if (::fstatat(dirfd, name.c_str(), &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
    } else if (!forDeletion && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    std::string la = LowerAscii(a.Name), lb = LowerAscii(b.Name);
    return la != lb ? la < lb : a.Name < b.Name;
  });
  return entries;
}

std::string EffectiveArchiveRoot(const TArchiveIndexOptions& options) {
  if (!options.Root.empty()) return WithDelimiter(options.Root);
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "./";
  std::string cwd = buf.data();
  return cwd.empty() || cwd.back() != '/' ? cwd + "/" : cwd;
}

std::string UrlPath(std::string_view relativePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(relativePath.size());
  for (char ch : relativePath) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c != '\\' && (c == '!' || c == '#' || c == '$' || c == '%' || (c >= '(' && c <= ';') ||
                      c == '=' || (c >= '?' && c <= 127))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TodayShortDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // The user's locale from the environment, whatever the process's own locale is.
  locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr))
    loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  std::string format = loc ? ::nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
  if (format.empty()) format = "%m/%d/%y";
  char buf[128];
  size_t n = loc ? ::strftime_l(buf, sizeof buf, format.c_str(), &tm, loc)
                 : std::strftime(buf, sizeof buf, format.c_str(), &tm);
  if (loc) ::freelocale(loc);
  return std::string(buf, n);
}

std::string IndexPageHeader() {
  return "<html>\r\n<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
         "charset=ISO-8859-1\"></head> <body bgcolor=\"#888888\"><font "
         "face=\"Tahoma,Verdana,Arial,Helvetica,Microsoft Sans Serif\" size=\"2\">\r\n  "
         "<center><h2>Mail archive - " +
         TodayShortDate() +
         "<br><font size=\"1\"><b>(click on a folder to view its content)</b></font></h2>"
         "</center >\r\n  <a name=\"topofpage\"></a>\r\n  <table border=0 width=\"100%\">\r\n";
}

std::string IndexPageFooter() { return "  </table>\r\n </body>\r\n</html>"; }

std::string IndexRows(const TArchiveIndexOptions& options, const std::string& directory,
                      bool recursive, int level) {
  const std::string name = NameOf(directory);
  if (name == kTypeIconFolder) return {};
  const std::string root = EffectiveArchiveRoot(options);
  const std::string dir = WithDelimiter(directory);
  const std::vector<TEntry> entries = ListDirectory(dir, false);
  const bool isRoot = SameDirectory(dir, root);

  const std::string anchor = std::to_string(level - 1) + name;
  std::string header = "    <td valign=top bgcolor=\"#999999\"><a name=\"" + HtmlText(anchor) +
                       "\"></a><b>" + HtmlText(name) +
                       "</b></td>\r\n    <td valign=top bgcolor=\"#999999\"><a "
                       "href=\"#topofpage\">Top</a></td>\r\n";
  // A tree of mail folders: a Maildir++ tree is one row; a mailbox file shows its messages.
  const TSaveTypeInfo* folderTree = isRoot ? nullptr : FolderTreeOf(root, dir);
  if (folderTree && folderTree->Number == stMaildir) return MaildirTreeRow(root, dir, header);
  std::string cell;
  bool noFiles = true;
  for (const TEntry& e : entries) {
    if (isRoot && (e.Name == kTypeIconFolder || e.Name == kFolderPictureName)) continue;
    const std::string path = dir + e.Name;
    if (e.IsDirectory) {
      std::string link =
          recursive ? "#" + std::to_string(level) + e.Name : Relative(root, path) + ".html";
      link = HtmlText(link);
      cell += "     <a href=\"" + link + "\"><img border=0 src=\"folder.gif\"></a> <a href=\"" +
              link + "\">" + HtmlText(e.Name) + "</a><br>\r\n";
    } else if (recursive) {
      noFiles = false;
      const std::string u = UrlPath(Relative(root, path));
      const std::string ext = ExtensionOf(e.Name);
      const std::string shown = HtmlText(WithoutExtension(e.Name));
      if (options.BuildIndexWithImages && IsImageExtension(ext)) {
        cell += "     <a href=\"" + u + "\"><img border=0 src=\"" + u +
                "\" width=80 height=50\"></a> <a href=\"" + u + "\">" + shown + "</a><br>\r\n";
      } else {
        std::string count;
        if (folderTree && folderTree->Number == stMbox)
          if (const int64_t n = MboxMessageCount(path); n >= 0) count = MessagesText(n);
        cell += "     <a href=\"" + u + "\"><img border=0 src=\"pngs/" + UrlPath(ext) +
                ".png\"></a> <a href=\"" + u + "\">" + shown + "</a>" + count + "<br>\r\n";
        try {
          MakeTypeIcon(options, path);
        } catch (const std::exception& e) {
          // A missing icon only shows as a broken picture: the index is still written.
          if (!options.IconProblems) throw;
          options.IconProblems->insert(std::string(e.what()) +
                                       " The type icon was not made; the index pages were.");
        }
      }
    }
  }
  std::string rows;
  if (noFiles) rows += "   <tr>\r\n    <td height=10></td>\r\n   </tr>\r\n";
  rows += "   <tr>\r\n" + header + "    <td bgcolor=\"#BBBBBB\">\r\n" + cell + "    </td>\r\n" +
          "   </tr>\r\n";
  if (recursive)
    for (const TEntry& e : entries)
      if (e.IsDirectory && !(isRoot && e.Name == kTypeIconFolder))
        rows += IndexRows(options, dir + e.Name, true, level + 1);
  return rows;
}

bool IsIndexPage(const std::string& path) {
  const std::string beginning = IndexPageBeginning();
  int fd = TArchiveWriter::OpenRegularForReading(path);
  if (fd < 0) return false;
  std::string head(beginning.size(), '\0');
  size_t done = 0;
  while (done < head.size()) {
    ssize_t n = ::read(fd, head.data() + done, head.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == head.size() && head == beginning;
}

std::string WriteIndexPage(const TArchiveIndexOptions& options, const std::string& directory,
                           const std::string& pageFile, bool recursive) {
  const TEntryKind kind = TArchiveWriter::EntryKind(pageFile);
  if (kind != ekMissing && !(kind == ekRegular && IsIndexPage(pageFile)))
    return "The index page \"" + pageFile + "\" was not written: a " +
           (kind == ekRegular  ? "file"
            : kind == ekFolder ? "folder"
                               : "special file or link") +
           " of that name that is not an index page is there, and it is left as it is";
  std::string text =
      IndexPageHeader() + IndexRows(options, directory, recursive, 0) + IndexPageFooter();
  TIndexWriter writer(options, EffectiveArchiveRoot(options));
  TArchiveWriter::TNewFile page(*writer.W);
  int err = page.Open(pageFile, true);
  if (err == 0) err = page.Write(text);
  if (err == 0) err = page.Commit();
  if (err != 0) throw EArchiveIndexError(CannotCreate(pageFile, err));
  return {};
}

void MakeTypeIcon(const TArchiveIndexOptions& options, const std::string& fileName) {
  const std::string name = NameOf(fileName);
  const std::string ext = ExtensionOf(name);
  if (ext.find('/') != std::string::npos) return;
  const std::string root = EffectiveArchiveRoot(options);
  const std::string iconFile = root + kTypeIconFolder + "/" + ext + ".png";
  // Each extension is looked at once per rebuild.
  if (options.KnownIcons && !options.KnownIcons->insert(iconFile).second) return;
  if (EntryExists(iconFile)) return;

  TBitmap24 bitmap(16, 17, TRgb{187, 187, 187});
  TTypeIcons& icons = options.Icons ? *options.Icons : TTypeIcons::Default();
  DrawRgba(
      bitmap,
      icons.SmallIconForExtension(name.find('.') == std::string::npos ? std::string() : "." + ext),
      0, 0);
  // The icon appears whole or not at all: a half-written one would be taken as done by every
  // later rebuild.
  const std::string png = EncodePng(bitmap);
  TIndexWriter writer(options, root);
  int err = writer.W->WriteNew(iconFile, png);
  if (err != 0 && err != EEXIST)
    throw EPngError("Error Opening File " + iconFile + "! " +
                    (err == ELOOP ? std::string("A symbolic link below the archive root is never "
                                                "followed.")
                                  : std::string(std::strerror(err)) + "."));
}

std::vector<std::string> RebuildArchiveIndex(IJobSink& host, const TArchiveIndexOptions& options) {
  const std::string root = EffectiveArchiveRoot(options);
  TIndexWriter writer(options, root);
  TArchiveIndexOptions o = options;
  o.Writer = writer.W;
  std::set<std::string> knownIcons;
  if (!o.KnownIcons) o.KnownIcons = &knownIcons;
  std::set<std::string> iconProblems;
  if (!o.IconProblems) o.IconProblems = &iconProblems;
  if (!EntryExists(root + kFolderPictureName)) {
    int err = writer.W->WriteNew(
        root + kFolderPictureName,
        std::string_view(reinterpret_cast<const char*>(kFolderGif), kFolderGifSize));
    if (err != 0 && err != EEXIST)
      throw EArchiveIndexError(CannotCreate(root + kFolderPictureName, err));
  }
  std::vector<std::string> skipped;
  for (const TEntry& e : ListDirectory(root, false)) {
    if (!e.IsDirectory) continue;
    std::string why = WriteIndexPage(o, root + e.Name, root + e.Name + ".html", true);
    if (!why.empty()) skipped.push_back(std::move(why));
  }
  std::string why = WriteIndexPage(o, root, root + kArchiveIndexPage, false);
  if (!why.empty()) skipped.push_back(std::move(why));
  if (o.IconProblems == &iconProblems)
    skipped.insert(skipped.end(), iconProblems.begin(), iconProblems.end());
  host.ShowPage(root + kArchiveIndexPage);
  return skipped;
}

std::string ShowArchive(IJobSink& host, const std::string& root, const std::string& dataFolder) {
  TArchiveIndexOptions options;
  options.Root = root;
  const std::string index = EffectiveArchiveRoot(options) + kArchiveIndexPage;
  if (EntryExists(index)) {
    host.ShowPage(index);
    return index;
  }
  host.ShowPage(IncludeTrailingDelimiter(dataFolder) + kStartPage);
  return {};
}

std::string ShortenPathText(const std::string& path, size_t maxLength) {
  if (path.size() <= maxLength) return path;
  size_t first = std::string::npos;
  for (size_t i = 1; i < path.size(); ++i)
    if (IsDelimiter(path[i])) {
      first = i;
      break;
    }
  std::string head = first == std::string::npos ? std::string() : path.substr(0, first + 1);
  if (head.size() + 3 >= maxLength) head.clear();
  size_t room = maxLength > head.size() + 3 ? maxLength - head.size() - 3 : 0;
  std::string tail = path.substr(path.size() - std::min(room, path.size()));
  size_t cut = tail.find_first_of("\\/");
  if (cut != std::string::npos && cut + 1 < tail.size()) tail = tail.substr(cut);
  return head + "..." + tail;
}

}  // namespace corvana
