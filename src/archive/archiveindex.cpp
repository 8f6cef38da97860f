/*
 * Builds the browsable HTML index of a mail archive and the small pictures beside it.
 * RebuildArchiveIndex walks the root's top-level folders; CollectRows turns each subtree into a
 * flat vector of TFolderRow linked by index, and WriteFolderPages splits those rows into pages
 * before the start page is written. Files are created through one TArchiveWriter, the caller's or
 * one made for the call, and the list of written pages decides which old pages go and what the
 * manifest records. Names stay raw bytes in the rows and are escaped only when a page is put
 * together: HtmlText for text, UrlPath for links.
 */
#include "archive/archiveindex.h"
#include "platform/text.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>

#include "archive/archivemanifest.h"
#include "archive/foldergif.h"
#include "archive/maildirwriter.h"
#include "archive/mboxwriter.h"
#include "archive/pngwriter.h"
#include "archive/qvprofiles.h"
#include "archive/savetypes.h"
#include "archive/typeicons.h"
#include "content/maildecode.h"
#include "platform/fsio.h"
#include "platform/paths.h"

namespace corvana {
namespace {

bool IsDelimiter(char c) { return c == '/'; }

// An empty path would become "/", the root of the file system, so EffectiveArchiveRoot deals with
// an empty root before it calls this.
std::string WithDelimiter(const std::string& path) {
  if (!path.empty() && IsDelimiter(path.back())) return path;
  return path + "/";
}

// The last path component without a trailing delimiter.
std::string NameOf(std::string path) {
  while (!path.empty() && IsDelimiter(path.back())) path.pop_back();
  // The trailing delimiters are gone by now, so "/home/a/Mail/" gives "Mail", and "/" gives an
  // empty name.
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Names as page text. The file system gives names as UTF-8 bytes; every character outside ASCII
// is written as a numeric character reference (the same text in a UTF-8 page and in the pages of
// earlier versions), and the characters HTML gives a meaning to as entities; ASCII names stay as
// they are. A byte
// that does not start a valid UTF-8 sequence is taken as a character of the Windows code page
// the name was probably written in (references 128-159 mean exactly those characters).
std::string HtmlText(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 on and the range tests
    // below would then go wrong.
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
    // The lead byte gives the sequence length and the first bits of the character. For the bytes
    // C3 A9, len is 2 and cp starts as 3; the next byte adds six bits, (3 << 6) | 0x29 = 233,
    // written as "&#233;". A continuation byte in the lead position gives len 0 and is refused.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    // A sequence cut off by the end of the name is refused here, so the loop below never reads
    // past the string.
    bool ok = len != 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (ok) {
      // The smallest character each length may encode, indexed by len. Overlong forms fail it: C0
      // 80 decodes to 0, below 0x80. Surrogates and values above 0x10FFFF are refused as well.
      static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (!ok) {
      // Only this one byte is consumed, so decoding starts again at the very next byte and a valid
      // character after a stray one is still read properly.
      cp = c;
      len = 1;
    }
    out += "&#" + std::to_string(cp) + ";";
    i += len;
  }
  return out;
}

// Takes the error number as an argument instead of reading errno, since the writer's methods hand
// their errors back as return values.
std::string CannotCreate(const std::string& fileName, int err) {
  return "Cannot create file \"" + fileName + "\". " + std::strerror(err);
}

using TEntry = TArchiveDirEntry;

// An unreadable or missing directory gives an empty list, which callers can't tell from an empty
// one. The path is opened without O_NOFOLLOW, so an archive root that is itself a link is still
// listed.
std::vector<TEntry> ListDirectory(const std::string& path, bool includeHidden) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<TEntry> entries = ListArchiveDirectory(fd, includeHidden, false);
  ::close(fd);
  return entries;
}

// Anything under the name counts, not just regular files: only ekMissing means the name is free.
bool EntryExists(const std::string& path) { return TArchiveWriter::EntryKind(path) != ekMissing; }

// The writer of the options, or one guarding the root for as long as the holder lives.
struct TIndexWriter {
  // Must stay declared before W: members are initialised in order of declaration, and W takes its
  // pointer from Own. When the options bring a writer, Own stays null and W merely borrows.
  std::unique_ptr<TArchiveWriter> Own;
  TArchiveWriter* W;
  TIndexWriter(const TArchiveIndexOptions& options, const std::string& root)
      : Own(options.Writer ? nullptr : std::make_unique<TArchiveWriter>(root)),
        W(options.Writer ? options.Writer : Own.get()) {}
};

// The name's extension as written, without its dot ("" when there is none).
std::string ExtensionOf(const std::string& name) {
  // Only the last dot counts: "a.b.eml" gives "eml", and "name." gives "" just like a name without
  // a dot.
  size_t p = name.find_last_of('.');
  return p == std::string::npos ? std::string() : name.substr(p + 1);
}

std::string WithoutExtension(const std::string& name) {
  size_t p = name.find_last_of('.');
  return p == std::string::npos ? name : name.substr(0, p);
}

// Narrower than the k-image list of KindOf: just these four kinds get a thumbnail, while a "tif"
// or "svg" only gets the badge.
bool IsImageExtension(const std::string& extNoDot) {
  std::string e = LowerAscii(extNoDot);
  return e == "jpg" || e == "bmp" || e == "png" || e == "gif";
}

// A plain comparison of bytes, so root has to end in "/"; without it "/a/b" would also match
// "/a/bc/x". A path that is not below root comes back unchanged, which FolderTreeOf uses to
// recognise that case.
std::string Relative(const std::string& root, const std::string& path) {
  if (path.compare(0, root.size(), root) == 0) return path.substr(root.size());
  return path;
}

// The per-folder save type whose tree holds a directory of the archive (its first folder below
// the root is the type's tree folder), or none.
const TSaveTypeInfo* FolderTreeOf(const std::string& root, const std::string& dir) {
  // For root "/m/" and dir "/m/T/Inbox", rel is "T/Inbox/" and the lookup is made with "T".
  const std::string rel = Relative(root, WithDelimiter(dir));
  if (rel == WithDelimiter(dir)) return nullptr;
  return SaveTypeOfTreeFolder(rel.substr(0, rel.find('/')));
}

}  // namespace

// The entries of a directory sorted by name without regard to case; hidden entries only when
// asked for. Symbolic links are never taken for directories: a link to a regular file counts
// as a file, any other link is left out of the index (deletion removes links themselves), and so
// is anything that is neither a file nor a folder (a FIFO, a device).
std::vector<TArchiveDirEntry> ListArchiveDirectory(int dirfd, bool includeHidden,
                                                   bool forDeletion) {
  std::vector<TEntry> entries;
  // closedir closes the descriptor it was given, so it gets a duplicate and the caller keeps its
  // own. Both share one read position: listing moves dirfd to its end, so a descriptor should be
  // listed once, as the callers below do.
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
    // An entry that vanished since readdir is just left out. The look does not follow links, so a
    // link to a folder gets IsDirectory false and is not descended into.
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    TEntry entry{name, S_ISDIR(st.st_mode)};
    if (S_ISLNK(st.st_mode) && !forDeletion) {
      struct stat target;
      // The second look follows the link: a dangling one, or one to a folder or device, is
      // skipped. For deletion this test is not made, because there the link itself is the thing to
      // remove.
      if (::fstatat(dirfd, name.c_str(), &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
    } else if (!forDeletion && !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  // By the names with ASCII letters folded, then by the names themselves (compared in place:
  // no folded copy per comparison).
  std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
    // "inbox" and "Inbox" are equal after folding, and the last comparison of the raw bytes still
    // gives them a fixed order. The pages therefore don't depend on the order in which the file
    // system returns names.
    const size_t n = std::min(a.Name.size(), b.Name.size());
    for (size_t i = 0; i < n; ++i) {
      const unsigned char x = static_cast<unsigned char>(LowerAscii(a.Name[i]));
      const unsigned char y = static_cast<unsigned char>(LowerAscii(b.Name[i]));
      if (x != y) return x < y;
    }
    if (a.Name.size() != b.Name.size()) return a.Name.size() < b.Name.size();
    return a.Name < b.Name;
  });
  return entries;
}

// The result ends in "/" on every path through here, and callers rely on it by appending file
// names directly. Without a root it is the current folder, or "./" when that can't be determined.
std::string EffectiveArchiveRoot(const TArchiveIndexOptions& options) {
  if (!options.Root.empty()) return WithDelimiter(options.Root);
  std::vector<char> buf(4096);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "./";
  std::string cwd = buf.data();
  return cwd.empty() || cwd.back() != '/' ? cwd + "/" : cwd;
}

// Works on bytes, so UTF-8 names become the escapes browsers expect: a blank gives "%20", and the
// bytes C3 A9 give "%C3%A9". Quotes, "&" and "<" are escaped too, so the result can go into an
// href attribute without HtmlText. "/" is kept, as whole relative paths are passed in.
std::string UrlPath(std::string_view relativePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(relativePath.size());
  for (char ch : relativePath) {
    unsigned char c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
                      c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == '=' ||
                      c == '@' || c == '/';
    if (keep) {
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
  // An environment that names a locale which is not installed makes newlocale fail; the C locale
  // then stands in, and if that fails too, the fixed format below is used.
  if (loc == static_cast<locale_t>(nullptr))
    loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  // The string returned belongs to the locale object, so it is copied here, before freelocale.
  std::string format = loc ? ::nl_langinfo_l(D_FMT, loc) : "%m/%d/%y";
  if (format.empty()) format = "%m/%d/%y";
  char buf[128];
  size_t n = loc ? ::strftime_l(buf, sizeof buf, format.c_str(), &tm, loc)
                 : std::strftime(buf, sizeof buf, format.c_str(), &tm);
  if (loc) ::freelocale(loc);
  return std::string(buf, n);
}

namespace {

// The beginning every page of the index has; pages of earlier versions began with the old
// header up to its date.
constexpr const char* kPageBeginning =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"generator\" content=\"Corvana archive index\">\n";
// IsIndexPage compares the first bytes of a file with this text and kPageBeginning. Changing
// either makes pages already on disk look like foreign files, which WritePage refuses to replace
// and the cleanup in RebuildArchiveIndex leaves in place.
constexpr const char* kOldPageBeginning =
    "<html>\r\n<head><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
    "charset=ISO-8859-1\"></head> <body bgcolor=\"#888888\"><font "
    "face=\"Tahoma,Verdana,Arial,Helvetica,Microsoft Sans Serif\" size=\"2\">\r\n  "
    "<center><h2>Mail archive - ";

// The look of the program's own pages (the start page's), light or dark as the desktop asks.
constexpr const char* kIndexStyle = R"(:root {
  color-scheme: light dark;
  --bg: #f6f8fa; --card: #ffffff; --text: #1d2329; --muted: #5b6670;
  --accent: #1f6f99; --accent-soft: #e3f0f7; --border: #d6dde3; --row: #f9fbfc;
}
@media (prefers-color-scheme: dark) {
  :root { --bg: #16191c; --card: #1f2428; --text: #e4e8eb; --muted: #9aa5ae;
    --accent: #6cb8e0; --accent-soft: #1d3441; --border: #343b42; --row: #23292e; }
}
* { box-sizing: border-box; }
html { background: var(--bg); }
body { margin: 0; padding: 1.6rem 1.5rem 3rem; color: var(--text); background: var(--bg);
  font: 15px/1.5 system-ui, -apple-system, "Segoe UI", "Noto Sans", "DejaVu Sans", sans-serif; }
header.page, nav, main { max-width: 64rem; margin: 0 auto; }
header.page { display: flex; align-items: center; gap: 1rem; margin-bottom: 1rem; }
header.page .mark { flex: none; width: 2.6rem; height: 2.6rem; border-radius: 0.7rem;
  background: var(--accent); color: var(--card); display: flex; align-items: center;
  justify-content: center; font-size: 1.4rem; font-weight: 700; }
header.page h1 { margin: 0; font-size: 1.5rem; line-height: 1.2; }
header.page p { margin: 0.1rem 0 0; color: var(--muted); }
nav { font-size: 0.9rem; color: var(--muted); margin-bottom: 1rem; }
nav.pages a, nav.pages b { display: inline-block; min-width: 1.8rem; padding: 0 0.35rem;
  margin: 0 0.1rem 0.2rem 0; text-align: center; border: 1px solid var(--border);
  border-radius: 0.3rem; background: var(--card); }
nav.pages b { background: var(--accent); color: var(--card); border-color: var(--accent); }
a { color: var(--accent); text-decoration: none; }
a:hover, a:focus { text-decoration: underline; }
section.folder { background: var(--card); border: 1px solid var(--border);
  border-radius: 0.6rem; padding: 0.6rem 1rem 0.8rem; margin: 0 auto 0.9rem; }
section.folder h2 { font-size: 1.1rem; margin: 0.1rem 0 0.4rem; display: flex;
  align-items: baseline; gap: 0.6rem; }
section.folder h2 .path { color: var(--muted); font-weight: 400; font-size: 0.85rem; }
section.folder h2 .top { margin-left: auto; font-size: 0.8rem; font-weight: 400; }
.count { color: var(--muted); font-size: 0.85rem; font-weight: 400; }
ul.folders { list-style: none; padding: 0; margin: 0.2rem 0 0.5rem; display: flex;
  flex-wrap: wrap; gap: 0.3rem 1.2rem; }
ul.folders img { vertical-align: -1px; margin-right: 0.3rem; }
table.files { border-collapse: collapse; width: 100%; font-size: 0.92rem; }
table.files th { text-align: left; font-weight: 600; color: var(--muted);
  border-bottom: 1px solid var(--border); padding: 0.25rem 0.5rem; }
table.files td { padding: 0.22rem 0.5rem; border-bottom: 1px solid var(--border);
  vertical-align: top; }
table.files tr:nth-child(even) td { background: var(--row); }
table.files td.date { white-space: nowrap; color: var(--muted); width: 10.5rem; }
table.files td.from { color: var(--muted); width: 14rem; }
table.files img.thumb { width: 80px; height: 50px; object-fit: cover; vertical-align: middle;
  margin-right: 0.4rem; border-radius: 0.2rem; }
.kind { display: inline-block; min-width: 2.6rem; padding: 0 0.3rem; margin-right: 0.45rem;
  border-radius: 0.25rem; font-size: 0.7rem; font-weight: 700; text-align: center;
  letter-spacing: 0.03em; color: #fff; background: #6b7780; vertical-align: 1px; }
.k-mail { background: #1f6f99; } .k-web { background: #2e8540; } .k-text { background: #7a6a2e; }
.k-image { background: #8e44ad; } .k-document { background: #c0392b; }
.k-archive { background: #d35400; } .k-store { background: #34495e; }
p.empty { color: var(--muted); margin: 0.2rem 0; }
)";

// A kind of file with the badge its rows show.
struct TFileKind {
  // A string literal that serves as CSS class of the badge; CollectRows and IndexReadsHeaderOf
  // also compare it with "k-mail" to decide whether a file has a mail header.
  const char* Class;
  bool Message;  // counts as a message of the folder
};

// Letter case is ignored. Saved web pages and texts count as messages too, so "note.TXT" adds to
// the message count and "photo.jpg" to the other files. "k-other" has no rule of its own in
// kIndexStyle and shows the grey of ".kind".
TFileKind KindOf(const std::string& extNoDot) {
  const std::string e = LowerAscii(extNoDot);
  if (e == "eml" || e == "nws" || e == "msg") return {"k-mail", true};
  if (e == "htm" || e == "html" || e == "mht" || e == "mhtml") return {"k-web", true};
  if (e == "txt") return {"k-text", true};
  for (const char* x : {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "webp", "svg", "ico"})
    if (e == x) return {"k-image", false};
  for (const char* x :
       {"pdf", "doc", "docx", "odt", "rtf", "xls", "xlsx", "ods", "ppt", "pptx", "odp", "csv"})
    if (e == x) return {"k-document", false};
  for (const char* x : {"zip", "rar", "7z", "gz", "tgz", "bz2", "xz", "tar", "cab"})
    if (e == x) return {"k-archive", false};
  if (e == "dbx" || e == "mbox" || e == "mbx") return {"k-store", false};
  return {"k-other", false};
}

bool IsDigits(const std::string& s, size_t at, size_t n) {
  // Makes probing beyond the end harmless: DateShownByName asks for digits at positions the name
  // may not have and simply gets false.
  if (at + n > s.size()) return false;
  for (size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The first lines of a mail file up to its blank line (at most 8 KB: the sender and date lie
// in the first lines of nearly every header).
constexpr size_t kHeaderReadBytes = 8192;

// The header block of a file's first bytes.
std::string HeaderBlockOf(std::string text) {
  // CRLF is tried first, then bare LF. Text without a blank line is kept whole, as happens when
  // the header is longer than the part read.
  size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) end = text.find("\n\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

std::string ReadHeaderBlock(int dirfd, const std::string& name) {
  // O_NOFOLLOW makes a symbolic link fail to open, so its row stays without sender and header
  // date. O_NONBLOCK keeps the open from waiting forever should the name now be a FIFO.
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st;
  std::string text;
  // The type is checked on the open descriptor, not by name, so the file checked is surely the one
  // read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    text.resize(kHeaderReadBytes);
    size_t done = 0;
    while (done < text.size()) {
      // A read may return less than asked or be interrupted by a signal, hence the loop. At the
      // end of the file or on an error, what has arrived so far is used.
      ssize_t n = ::read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    text.resize(done);
  }
  ::close(fd);
  return HeaderBlockOf(std::move(text));
}

// The unfolded value of a header field of a header block ("" when it is not there).
std::string HeaderField(const std::string& block, const std::string& field) {
  // pos moves from line start to line start, so a field name inside a value is not matched. The
  // first field of that name wins.
  size_t pos = 0;
  while (pos < block.size()) {
    size_t end = block.find('\n', pos);
    if (end == std::string::npos) end = block.size();
    // The length test comes first so that the byte after the name may be read. The colon has to
    // follow the name directly: looking for "Date" does not match "Date-Sent:".
    if (block.size() - pos > field.size() && block[pos + field.size()] == ':' &&
        LowerAscii(block.substr(pos, field.size())) == LowerAscii(field)) {
      std::string value = block.substr(pos + field.size() + 1, end - pos - field.size() - 1);
      // A line that starts with a blank or tab continues the field. Each round appends one such
      // line and moves end to its line break, until a line starts otherwise or the block ends.
      while (end < block.size() && end + 1 < block.size() &&
             (block[end + 1] == ' ' || block[end + 1] == '\t')) {
        size_t next = block.find('\n', end + 1);
        if (next == std::string::npos) next = block.size();
        value += " " + block.substr(end + 1, next - end - 1);
        end = next;
      }
      // Carriage returns are dropped and tabs become blanks, so the result is one line whatever
      // line ends the mail used.
      std::string v;
      for (char c : value)
        if (c != '\r') v += c == '\t' ? ' ' : c;
      return TrimBlanks(v);
    }
    pos = end + 1;
  }
  return {};
}

// The sender as a person reads it: the display name, else the address.
std::string SenderShown(const std::string& from) {
  // Encoded words are decoded before the text is split at "<". A field of the form "Help Desk" in
  // quotes followed by an address in angle brackets gives Help Desk; with the brackets alone, the
  // address is returned.
  std::string v = EncodedWordsDecoded(from);
  size_t lt = v.find('<');
  std::string name = TrimBlanks(lt == std::string::npos ? v : v.substr(0, lt));
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  if (!name.empty()) return name;
  if (lt != std::string::npos) {
    // Without a closing ">" the rest of the field is taken as the address.
    size_t gt = v.find('>', lt);
    return TrimBlanks(v.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1));
  }
  return TrimBlanks(v);
}

// One line of a folder's table. The strings are plain text, not HTML; FileRowHtml escapes them.
struct TFileRow {
  std::string Name;      // on disk
  std::string Relative;  // below the root
  std::string Ext;
  TFileKind Kind;
  std::string Date, From, Shown;
  // Stays -1 for ordinary files. Zero is a real count, an empty mailbox, so tests have to be ">=
  // 0".
  int64_t Messages = -1;  // a mailbox file or a Maildir: the messages it holds
  std::string Badge;      // the kind's badge when not the extension
};

// One folder of a subtree. CollectRows fills everything but Anchor, which WriteFolderPages sets
// before it writes the first page.
struct TFolderRow {
  std::string Name;
  std::string Relative;  // below the root, no trailing delimiter
  int Level = 0;
  std::string Anchor;
  std::vector<TFileRow> Files;
  // Positions of the direct subfolders in the same vector of rows. Positions stay valid while the
  // vector grows; pointers would not.
  std::vector<size_t> Children;
  int64_t Messages = 0, Others = 0;  // of the folder itself
  // The folder itself plus everything indexed below it. These totals appear in links to the folder
  // and in page headings, while the heading of its own section shows only Messages and Others.
  int64_t TreeMessages = 0, TreeOthers = 0;
};

// Bounds the recursion of CollectRows, which holds one open directory per level. A folder at level
// 200 still shows its files, but its subfolders are neither listed nor counted.
constexpr int kMaxIndexDepth = 200;

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Messages are named even when there are none, other files only when there are some: (1, 0) gives
// "1 message" and (0, 3) gives "0 messages, 3 other files".
std::string CountText(int64_t messages, int64_t others) {
  std::string text = Plural(messages, "message", "messages");
  if (others > 0) text += ", " + Plural(others, "other file", "other files");
  return text;
}

// The rows of a folder and its subtree, depth first; the folder's index in rows.
size_t CollectRows(const TArchiveIndexOptions& options, const std::string& root, int dirfd,
                   const std::string& name, const std::string& relative, int level,
                   std::vector<TFolderRow>& rows) {
  // The row is addressed by index throughout, because the recursive calls append to rows and may
  // move its storage; a reference to rows[me] would dangle after the first subfolder.
  const size_t me = rows.size();
  rows.push_back({});
  rows[me].Name = name;
  rows[me].Relative = relative;
  rows[me].Level = level;
  // A tree of mail folders for other programs: a Maildir++ tree is one row of its Maildirs, a
  // mailbox file shows its messages.
  const TSaveTypeInfo* folderTree = FolderTreeOf(root, root + relative + "/");
  // The tree is not descended into: its Maildirs become file rows of this one folder row, and
  // dirfd is not used. TreeOthers stays 0.
  if (folderTree && folderTree->Number == stMaildir) {
    for (const TMaildirFolderInfo& f : MaildirFolders(root + relative + "/")) {
      TFileRow row;
      row.Name = f.Shown;
      row.Shown = f.Shown;
      // With relative "M", a Folder of "x" links to "M/x/cur/" and an empty Folder to "M/cur/".
      row.Relative = relative + "/" + (f.Folder.empty() ? "" : f.Folder + "/") + "cur/";
      row.Badge = "MDIR";
      row.Kind = {"k-store", false};
      row.Messages = f.Messages;
      rows[me].Messages += f.Messages;
      rows[me].Files.push_back(std::move(row));
    }
    rows[me].TreeMessages = rows[me].Messages;
    return me;
  }
  std::vector<TEntry> entries = ListArchiveDirectory(dirfd, false, false);
  for (const TEntry& e : entries) {
    // Files are taken in this pass and folders in a second one below, so the folder's own counts
    // are complete before the totals of its subtree are added.
    if (e.IsDirectory) continue;
    TFileRow f;
    f.Name = e.Name;
    f.Relative = relative + "/" + e.Name;
    f.Ext = ExtensionOf(e.Name);
    f.Kind = KindOf(f.Ext);
    std::string rest;
    f.Date = DateShownByName(WithoutExtension(e.Name), rest);
    f.Shown = rest;
    // A negative count means the file can't be shown as a mailbox; it then keeps the kind, date
    // and name found above.
    if (folderTree && folderTree->Number == stMbox)
      if (const int64_t n = MboxMessageCount(root + f.Relative); n >= 0) {
        f.Messages = n;
        f.Kind = {"k-store", false};
        f.Badge = "MBOX";
        // Named after its folder: a dot in the name starts no extension ("a.b", "p.jpg").
        f.Shown = e.Name;
        f.Ext.clear();
        f.Date.clear();
      }
    if (std::string(f.Kind.Class) == "k-mail") {
      // A file the run wrote and nobody changed since: its header as the run wrote it.
      const TIndexMailFacts* known = nullptr;
      // The map is keyed by the full path. Facts are trusted without a look at the disk when
      // Confirmed is set; otherwise size and modification time must both match. The time is in
      // nanoseconds: 5 s and 7 ns compare as 5000000007. Any mismatch falls back to reading the
      // header.
      if (options.KnownMails) {
        auto it = options.KnownMails->find(root + f.Relative);
        struct stat st;
        if (it != options.KnownMails->end() && it->second.Confirmed) known = &it->second;
        else if (it != options.KnownMails->end() &&
                 ::fstatat(dirfd, e.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                 S_ISREG(st.st_mode) && int64_t(st.st_size) == it->second.Size &&
                 int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == it->second.MTimeNs)
          known = &it->second;
      }
      if (known) {
        f.From = known->From;
        // A date in the file name takes precedence over the one in the header; IndexMailFactsOf
        // follows the same rule.
        if (f.Date.empty()) f.Date = known->Date;
      } else {
        const std::string header = ReadHeaderBlock(dirfd, e.Name);
        f.From = SenderShown(HeaderField(header, "From"));
        if (f.Date.empty()) f.Date = HeaderField(header, "Date");
      }
    }
    // A mailbox of 12 messages adds 12 to the folder, not 1; any other file adds one to the
    // messages or to the other files, by its kind.
    if (f.Messages >= 0) rows[me].Messages += f.Messages;
    else (f.Kind.Message ? rows[me].Messages : rows[me].Others) += 1;
    rows[me].Files.push_back(std::move(f));
  }
  rows[me].TreeMessages = rows[me].Messages;
  rows[me].TreeOthers = rows[me].Others;
  if (level >= kMaxIndexDepth) return me;
  for (const TEntry& e : entries) {
    if (!e.IsDirectory) continue;
    // Opened relative to the parent's descriptor and without following links, so a folder swapped
    // for a link since the listing is skipped instead of leading out of the archive.
    int sub = ::openat(dirfd, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    size_t child =
        CollectRows(options, root, sub, e.Name, relative + "/" + e.Name, level + 1, rows);
    ::close(sub);
    // The child's totals are final once its call has returned, so adding them here carries the
    // sums up to the top-level folder.
    rows[me].Children.push_back(child);
    rows[me].TreeMessages += rows[child].TreeMessages;
    rows[me].TreeOthers += rows[child].TreeOthers;
  }
  return me;
}

// title is plain text and is escaped here; subtitle and trail are inserted as they are, so callers
// must pass finished HTML. The caller opens the main element itself, and kPageEnd closes it.
std::string PageBegin(const std::string& title, const std::string& subtitle, bool backLink,
                      const std::string& trail) {
  // Has to come first in the page: IsIndexPage recognises pages by exactly this beginning.
  std::string page = kPageBeginning;
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
          HtmlText(title) + "</title>\n<style>\n" + kIndexStyle + "</style>\n</head>\n<body>\n";
  page +=
      "<header class=\"page\" id=\"topofpage\"><div class=\"mark\" aria-hidden=\"true\">C</div>"
      "<div><h1>" +
      HtmlText(title) + "</h1><p>" + subtitle + "</p></div></header>\n";
  if (backLink)
    page += "<nav class=\"trail\"><a href=\"" + std::string(kArchiveIndexPage) +
            "\">&#8592; Archive index</a>" + trail + "</nav>\n";
  return page;
}

constexpr const char* kPageEnd = "</main>\n</body>\n</html>\n";

// The file name of page n (from 1) of a top-level folder's pages.
std::string PageFileName(const std::string& folder, int n) {
  // For "Inbox" page 1 is "Inbox.html" and page 2 "Inbox;2.html". Links need UrlPath around it,
  // which turns the ";" into "%3B".
  return n <= 1 ? folder + ".html" : folder + ";" + std::to_string(n) + ".html";
}

// A piece of a folder's rows that one page holds.
struct TPiece {
  // Index into the rows. A folder may have several pieces, and one without files has a single
  // piece with From equal to To.
  size_t Row;
  size_t From, To;  // files [From, To)
};

std::string FileRowHtml(const TArchiveIndexOptions& options, const TFileRow& f) {
  const std::string u = UrlPath(f.Relative);
  std::string cell;
  // The thumbnail loads the archived picture itself, scaled by the style; no smaller copy is made.
  if (options.BuildIndexWithImages && IsImageExtension(f.Ext))
    cell = "<a href=\"" + u + "\"><img class=\"thumb\" src=\"" + u + "\" alt=\"\"></a>";
  std::string badge = !f.Badge.empty() ? f.Badge : f.Ext.empty() ? std::string("FILE") : f.Ext;
  for (char& c : badge) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Keeps the badge narrow: "MHTML" just fits, "NUMBERS" becomes "NUMBE". The full extension stays
  // in the title attribute.
  if (badge.size() > 5) badge.resize(5);
  const std::string shown = f.Shown.empty() ? WithoutExtension(f.Name) : f.Shown;
  return "<tr><td><span class=\"kind " + std::string(f.Kind.Class) + "\" title=\"" +
         HtmlText(f.Badge == "MBOX"   ? std::string("mailbox file (mbox)")
                  : f.Badge == "MDIR" ? std::string("Maildir")
                  : f.Ext.empty()     ? std::string("no extension")
                                      : "." + f.Ext) +
         "\">" + HtmlText(badge) + "</span>" + cell + "<a href=\"" + u + "\">" + HtmlText(shown) +
         "</a>" +
         (f.Messages >= 0
              ? " <span class=\"count\">(" + Plural(f.Messages, "message", "messages") + ")</span>"
              : std::string()) +
         "</td><td class=\"date\">" + HtmlText(f.Date) + "</td><td class=\"from\">" +
         HtmlText(f.From) + "</td></tr>\n";
}

}  // namespace

// Takes the sender and date from a mail's first bytes just as CollectRows does from disk, with the
// same limit of 8192 bytes, so a row looks the same whichever way it was made. Only From and Date
// are set here.
TIndexMailFacts IndexMailFactsOf(std::string_view fileStart, const std::string& fileName) {
  const std::string header =
      HeaderBlockOf(std::string(fileStart.substr(0, std::min(fileStart.size(), kHeaderReadBytes))));
  TIndexMailFacts facts;
  facts.From = SenderShown(HeaderField(header, "From"));
  const size_t slash = fileName.rfind('/');
  std::string rest;
  // The header date is needed only when the name shows none, because the name's date is the one
  // displayed.
  if (DateShownByName(
          WithoutExtension(slash == std::string::npos ? fileName : fileName.substr(slash + 1)),
          rest)
          .empty())
    facts.Date = HeaderField(header, "Date");
  return facts;
}

// Uses the same KindOf test as CollectRows, so the two agree on which files have a header worth
// reading. A full path may be passed: "a.eml/readme" has the extension "eml/readme" and is no
// mail.
bool IndexReadsHeaderOf(const std::string& fileName) {
  return std::string(KindOf(ExtensionOf(fileName)).Class) == "k-mail";
}

// Returns "" when the name does not start with a date. "2004-03-05 14.07 - Hello" gives
// "2004-03-05 14:07" and rest "Hello"; "20040305  140759 Hi" gives "2004-03-05 14:07:59" and rest
// "Hi".
std::string DateShownByName(const std::string& stem, std::string& rest) {
  // Set before the first test, so each early return below leaves the whole stem as the text to
  // show.
  rest = stem;
  // yyyy, mm, dd with one separator of "_", ".", "-" (or none) between them.
  if (!IsDigits(stem, 0, 4)) return {};
  size_t p = 4;
  char sep = 0;
  if (p < stem.size() && (stem[p] == '_' || stem[p] == '.' || stem[p] == '-')) sep = stem[p++];
  if (!IsDigits(stem, p, 2)) return {};
  const std::string month = stem.substr(p, 2);
  p += 2;
  if (sep) {
    // The second separator must equal the first: "2004-03.05" is not taken for a date.
    if (p >= stem.size() || stem[p] != sep) return {};
    ++p;
  }
  if (!IsDigits(stem, p, 2)) return {};
  const std::string day = stem.substr(p, 2);
  p += 2;
  // A further digit means a longer number, not a date: "200403051" stays a plain name.
  if (IsDigits(stem, p, 1)) return {};
  // Only digits got this far, so stoi can't throw. The range test turns away numbers such as
  // 20049917.
  const int m = std::stoi(month), d = std::stoi(day);
  if (m < 1 || m > 12 || d < 1 || d > 31) return {};
  std::string date = stem.substr(0, 4) + "-" + month + "-" + day;
  // The time: " hh.mm", " hhmm", with "  " before it when seconds follow.
  size_t q = p;
  while (q < stem.size() && stem[q] == ' ' && q - p < 2) ++q;
  // At least one blank has to come before the time. In "2004-03-05 12 eggs" no minutes follow the
  // 12, so p stays behind the date and rest becomes "12 eggs".
  if (q > p && IsDigits(stem, q, 2)) {
    size_t t = q + 2;
    const bool dot = t < stem.size() && stem[t] == '.';
    if (dot) ++t;
    if (IsDigits(stem, t, 2)) {
      date += " " + stem.substr(q, 2) + ":" + stem.substr(t, 2);
      t += 2;
      size_t u = t;
      if (dot && u < stem.size() && stem[u] == '.') ++u;
      // Seconds must be written the way the minutes were: after "14.07" a second dot is required,
      // after "1407" the digits follow directly. A third digit means it is some other number, and
      // the time ends at the minutes.
      if (IsDigits(stem, u, 2) && (dot ? u > t : true) && !IsDigits(stem, u + 2, 1)) {
        date += ":" + stem.substr(u, 2);
        t = u + 2;
      }
      p = t;
    }
  }
  std::string after = stem.substr(p);
  if (after.rfind(" - ", 0) == 0) after = after.substr(3);
  // A name that is nothing but a date keeps its whole stem, so the link in its row has a text to
  // click on.
  rest = TrimBlanks(after).empty() ? stem : TrimBlanks(after);
  return date;
}

// Guards what may be overwritten or deleted: a file that can't be opened or is too short gives
// false and is therefore left alone.
bool IsIndexPage(const std::string& path) {
  int fd = TArchiveWriter::OpenRegularForReading(path);
  if (fd < 0) return false;
  // Reads no more than the longer beginning needs. A shorter file just leaves head shorter, and
  // the prefix tests then fail unless a whole beginning is there.
  const size_t want = std::max(std::strlen(kPageBeginning), std::strlen(kOldPageBeginning));
  std::string head(want, '\0');
  size_t done = 0;
  while (done < head.size()) {
    ssize_t n = ::read(fd, head.data() + done, head.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  head.resize(done);
  return head.rfind(kPageBeginning, 0) == 0 || head.rfind(kOldPageBeginning, 0) == 0;
}

namespace {

// Writes a page unless something that is not a page of the index has its name; "" when
// written, else why not. The page written is added to `written`.
std::string WritePage(TArchiveWriter& writer, const std::string& pageFile, const std::string& text,
                      std::vector<std::string>& written) {
  const TEntryKind kind = TArchiveWriter::EntryKind(pageFile);
  // Only a regular file that IsIndexPage recognises may be replaced. Anything else, say a user's
  // own file or a link of that name, gives a reason that the caller collects, and the rebuild goes
  // on.
  if (kind != ekMissing && !(kind == ekRegular && IsIndexPage(pageFile)))
    return "The index page \"" + pageFile + "\" was not written: a " +
           (kind == ekRegular  ? "file"
            : kind == ekFolder ? "folder"
                               : "special file or link") +
           " of that name that is not an index page is there, and it is left as it is";
  TArchiveWriter::TNewFile page(writer);
  // Each step runs only if the one before returned 0. Unlike a name that is taken, a failure here
  // throws and ends the rebuild.
  int err = page.Open(pageFile, true);
  if (err == 0) err = page.Write(text);
  if (err == 0) err = page.Commit();
  if (err != 0) throw EArchiveIndexError(CannotCreate(pageFile, err));
  // Reached only after a successful Commit. RebuildArchiveIndex deletes index pages missing from
  // this list and records the listed ones, so a page must not be added earlier.
  written.push_back(pageFile);
  return {};
}

// The pages of one top-level folder: its subtree's rows, split into pages of at most
// filesPerPage files.
void WriteFolderPages(const TArchiveIndexOptions& options, TArchiveWriter& writer,
                      const std::string& root, std::vector<TFolderRow>& rows,
                      std::vector<std::string>& written, std::vector<std::string>& skipped) {
  const size_t perPage = options.FilesPerPage > 0 ? options.FilesPerPage : kIndexFilesPerPage;
  // Unique anchors: the depth and the name, numbered when taken.
  std::set<std::string> used;
  for (TFolderRow& r : rows) {
    // The top folder has level 0, hence "-1Inbox"; its subfolders begin with "0". Two folders
    // "Sent" at level 1 get "0Sent" and "0Sent-2". The numbers are given over all rows, so an
    // anchor is unique across the folder's pages.
    std::string anchor = std::to_string(r.Level - 1) + r.Name;
    for (int n = 2; !used.insert(anchor).second; ++n)
      anchor = std::to_string(r.Level - 1) + r.Name + "-" + std::to_string(n);
    r.Anchor = anchor;
  }
  // Pieces on pages.
  std::vector<std::vector<TPiece>> pages(1);
  // The page on which each folder begins. The whole split is done before any page is written,
  // because a page may link to folders on later pages.
  std::vector<int> pageOfRow(rows.size(), 1);
  size_t onPage = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t count = rows[i].Files.size();
    size_t from = 0;
    bool first = true;
    // Runs at least once, so a folder without files still gets a piece and with it a section.
    do {
      const size_t room = perPage > onPage ? perPage - onPage : 0;
      // A folder that does not fit into the rest of a page starts a new one; only a folder larger
      // than a page is split. With 100 files per page, folders of 70, 40 and 250 files land on
      // page 1, page 2, and pages 3 to 5 with 100, 100 and 50.
      if ((room == 0 || (count - from > room && onPage > 0)) && !pages.back().empty()) {
        pages.emplace_back();
        onPage = 0;
      }
      const size_t take = std::min(count - from, perPage - onPage);
      if (first) pageOfRow[i] = static_cast<int>(pages.size());
      pages.back().push_back({i, from, from + take});
      onPage += take;
      from += take;
      first = false;
    } while (from < count);
  }
  const std::string top = rows[0].Name;
  const int pageCount = static_cast<int>(pages.size());
  for (int n = 1; n <= pageCount; ++n) {
    std::string subtitle = HtmlText(CountText(rows[0].TreeMessages, rows[0].TreeOthers)) +
                           " &#183; " +
                           Plural(static_cast<int64_t>(rows.size()), "folder", "folders") +
                           " &#183; built " + HtmlText(TodayShortDate());
    if (pageCount > 1)
      subtitle += " &#183; page " + std::to_string(n) + " of " + std::to_string(pageCount);
    std::string page =
        PageBegin("Mail archive - " + top, subtitle, true, " &#8250; " + HtmlText(top));
    std::string nav;
    if (pageCount > 1) {
      nav = "<nav class=\"pages\">Pages: ";
      for (int k = 1; k <= pageCount; ++k)
        nav += k == n ? "<b>" + std::to_string(k) + "</b>"
                      : "<a href=\"" + UrlPath(PageFileName(top, k)) + "\">" + std::to_string(k) +
                            "</a>";
      nav += "</nav>\n";
    }
    page += nav + "<main>\n";
    for (const TPiece& piece : pages[static_cast<size_t>(n - 1)]) {
      const TFolderRow& r = rows[piece.Row];
      const bool continued = piece.From > 0;
      page += "<section class=\"folder\"";
      // Only the first piece carries the anchor, so a link to a split folder leads to its
      // beginning.
      if (!continued) page += " id=\"" + HtmlText(r.Anchor) + "\"";
      // The indent grows by 1.2rem per level and stops at level 12, so level 3 gets 3.6rem and
      // everything from level 12 on 14.4rem; deep trees keep room for their tables.
      page += " style=\"margin-left:" + std::to_string(std::min(r.Level, 12) * 1.2) + "rem\">\n";
      page += "<h2><img src=\"" + std::string(kFolderPictureName) + "\" alt=\"\"> " +
              HtmlText(r.Name) + (continued ? " (continued)" : "") + " <span class=\"count\">" +
              HtmlText(CountText(r.Messages, r.Others)) + "</span>";
      if (r.Level > 0) {
        size_t slash = r.Relative.rfind('/');
        page += "<span class=\"path\">" +
                HtmlText(slash == std::string::npos ? r.Relative : r.Relative.substr(0, slash)) +
                "</span>";
      }
      page += "<a class=\"top\" href=\"#topofpage\">Top</a></h2>\n";
      if (!continued && !r.Children.empty()) {
        page += "<ul class=\"folders\">\n";
        for (size_t c : r.Children) {
          const TFolderRow& child = rows[c];
          // A folder on this same page is linked by the anchor alone, one on another page by file
          // name and anchor, such as "Inbox%3B2.html#0Sent".
          const int target = pageOfRow[c];
          const std::string href =
              (target == n ? std::string() : UrlPath(PageFileName(top, target))) + "#" +
              UrlPath(child.Anchor);
          page += "<li><a href=\"" + href + "\"><img src=\"" + std::string(kFolderPictureName) +
                  "\" alt=\"\">" + HtmlText(child.Name) + "</a> <span class=\"count\">(" +
                  HtmlText(CountText(child.TreeMessages, child.TreeOthers)) + ")</span></li>\n";
        }
        page += "</ul>\n";
      }
      if (piece.To > piece.From) {
        page +=
            "<table class=\"files\"><thead><tr><th>Name</th><th>Date</th><th>From</th></tr>"
            "</thead><tbody>\n";
        for (size_t k = piece.From; k < piece.To; ++k) page += FileRowHtml(options, r.Files[k]);
        page += "</tbody></table>\n";
      } else if (r.Children.empty() || r.Files.empty()) {
        page += "<p class=\"empty\">No files in this folder.</p>\n";
      }
      page += "</section>\n";
    }
    page += nav + kPageEnd;
    std::string why = WritePage(writer, root + PageFileName(top, n), page, written);
    // A page that could not take its name does not stop the others; the caller notices by the
    // growth of skipped.
    if (!why.empty()) skipped.push_back(std::move(why));
  }
}

}  // namespace

// Draws the icon for the extension of fileName into the icons folder, unless it is there already.
// The extension is used as written: "a.PDF" gives "PDF.png", and a name without a dot gives
// ".png".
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
  // EEXIST means the icon appeared after the check above, which is as good as having written it.
  if (err != 0 && err != EEXIST)
    throw EPngError("Error Opening File " + iconFile + "! " +
                    (err == ELOOP ? std::string("A symbolic link below the archive root is never "
                                                "followed.")
                                  : std::string(std::strerror(err)) + "."));
}

std::vector<std::string> RebuildArchiveIndex(IJobSink& host, const TArchiveIndexOptions& options) {
  // Checked before EffectiveArchiveRoot, which would turn an empty root into the current folder
  // and index that.
  if (options.Root.empty())
    throw EArchiveIndexError(
        "There is no archive yet: archive a folder first, then its archive can be indexed.");
  const std::string root = EffectiveArchiveRoot(options);
  TIndexWriter writer(options, root);
  std::vector<std::string> written;
  std::vector<std::string> skipped;
  if (!EntryExists(root + kFolderPictureName)) {
    int err = writer.W->WriteNew(
        root + kFolderPictureName,
        std::string_view(reinterpret_cast<const char*>(kFolderGif), kFolderGifSize));
    if (err != 0 && err != EEXIST)
      throw EArchiveIndexError(CannotCreate(root + kFolderPictureName, err));
    // Listed only when this run created it; a picture that was already there is not recorded
    // again.
    if (err == 0) written.push_back(root + kFolderPictureName);
  }
  int rootfd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootfd < 0) throw EArchiveIndexError(CannotCreate(root + kArchiveIndexPage, errno));
  struct TTop {
    std::string Name;
    int64_t Messages = 0, Others = 0;
    size_t Folders = 0;
    bool Paged = false;
  };
  std::vector<TTop> tops;
  for (const TEntry& e : ListArchiveDirectory(rootfd, false, false)) {
    // The icons folder is part of the index, not of the archive, so it gets neither a page nor a
    // count.
    if (!e.IsDirectory || e.Name == kTypeIconFolder) continue;
    int sub = ::openat(rootfd, e.Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    std::vector<TFolderRow> rows;
    // name and relative are both the folder's name, since a top-level folder lies directly below
    // the root. rows starts empty for each of them, so rows[0] is the folder itself.
    CollectRows(options, root, sub, e.Name, e.Name, 0, rows);
    ::close(sub);
    TTop t{e.Name, rows[0].TreeMessages, rows[0].TreeOthers, rows.size(), false};
    // A folder whose whole tree holds no file gets no page.
    if (t.Messages + t.Others > 0) {
      const size_t before = skipped.size();
      WriteFolderPages(options, *writer.W, root, rows, written, skipped);
      // Not linked if even one of its pages was skipped: the start page then shows the bare name
      // instead of a link that may open a foreign file.
      t.Paged = skipped.size() == before;
    }
    tops.push_back(std::move(t));
  }
  ::close(rootfd);

  int64_t messages = 0, others = 0;
  for (const TTop& t : tops) messages += t.Messages, others += t.Others;
  std::string page = PageBegin("Mail archive - " + NameOf(root),
                               HtmlText(CountText(messages, others)) + " &#183; " +
                                   Plural(static_cast<int64_t>(tops.size()), "folder", "folders") +
                                   " &#183; built " + HtmlText(TodayShortDate()),
                               false, "");
  page += "<main>\n<section class=\"folder\" id=\"" + HtmlText("-1" + NameOf(root)) +
          "\">\n<h2>Folders <span class=\"count\">(click on a folder to view its "
          "content)</span></h2>\n";
  if (tops.empty()) page += "<p class=\"empty\">The archive holds no folder yet.</p>\n";
  else page += "<ul class=\"folders\" style=\"display:block\">\n";
  for (const TTop& t : tops) {
    page += "<li>";
    if (t.Paged)
      page += "<a href=\"" + UrlPath(PageFileName(t.Name, 1)) + "\"><img src=\"" +
              std::string(kFolderPictureName) + "\" alt=\"\">" + HtmlText(t.Name) + "</a>";
    else
      page += "<img src=\"" + std::string(kFolderPictureName) + "\" alt=\"\">" + HtmlText(t.Name);
    // The word "empty" stands for a tree without files, which also explains why such a folder has
    // no link.
    page += " <span class=\"count\">(" +
            HtmlText(t.Messages + t.Others == 0 ? std::string("empty")
                                                : CountText(t.Messages, t.Others)) +
            ")</span></li>\n";
  }
  if (!tops.empty()) page += "</ul>\n";
  page += "</section>\n" + std::string(kPageEnd);
  // Written after the folder pages, because its links depend on which of them could be written.
  std::string why = WritePage(*writer.W, root + kArchiveIndexPage, page, written);
  if (!why.empty()) skipped.push_back(std::move(why));

  // Pages of earlier rebuilds that this one did not write (a folder gone or empty now, pages
  // a folder no longer needs, the icons folder's old page) go; only pages of the index do.
  const std::set<std::string> now(written.begin(), written.end());
  // The root is listed afresh, since pages were added after the first listing.
  for (const TEntry& e : ListDirectory(root, false)) {
    if (e.IsDirectory || e.Name.size() < 5 || e.Name.compare(e.Name.size() - 5, 5, ".html") != 0)
      continue;
    const std::string path = root + e.Name;
    // Both tests are needed: the first keeps the pages just written, the second keeps HTML files
    // that others put into the root.
    if (!now.count(path) && IsIndexPage(path)) ::unlink(path.c_str());
  }
  // Enters the pages into the manifest of the root, by which "Clear Archive" decides what it may
  // delete.
  RecordArchiveFiles(root, written);
  host.ShowPage(root + kArchiveIndexPage);
  // The reasons for pages not written; an empty list means that none was skipped.
  return skipped;
}

// Returns the path of the index shown, or "" when the start page was shown in its place. root is
// tested for being empty because the index path was then made from the current folder, where an
// unrelated index could exist.
std::string ShowArchive(IJobSink& host, const std::string& root, const std::string& dataFolder) {
  TArchiveIndexOptions options;
  options.Root = root;
  const std::string index = EffectiveArchiveRoot(options) + kArchiveIndexPage;
  if (!root.empty() && EntryExists(index)) {
    host.ShowPage(index);
    return index;
  }
  host.ShowPage(IncludeTrailingDelimiter(dataFolder) + kStartPage);
  return {};
}

// Shortens to a leading folder, "..." and the end of the path. "/home/user/Mail/Inbox/2004" with
// maxLength 16 keeps "/home/", has room for the 7 bytes "ox/2004", cuts these to "/2004" and gives
// "/home/.../2004". Lengths are bytes.
std::string ShortenPathText(const std::string& path, size_t maxLength) {
  if (path.size() <= maxLength) return path;
  size_t first = std::string::npos;
  // Starts at 1 so that the leading "/" of an absolute path is not taken for the end of the first
  // folder.
  for (size_t i = 1; i < path.size(); ++i)
    if (IsDelimiter(path[i])) {
      first = i;
      break;
    }
  std::string head = first == std::string::npos ? std::string() : path.substr(0, first + 1);
  // When the first folder and the dots would use up the whole length, the folder is dropped in
  // favour of the end of the path.
  if (head.size() + 3 >= maxLength) head.clear();
  // The sizes are unsigned, so the difference is formed only when it is positive; otherwise it
  // would wrap to a huge number.
  size_t room = maxLength > head.size() + 3 ? maxLength - head.size() - 3 : 0;
  std::string tail = path.substr(path.size() - std::min(room, path.size()));
  size_t cut = tail.find_first_of("\\/");
  // Drops the partial name at the front so that the tail starts at a delimiter. A delimiter that
  // is the tail's last byte is not used, as nothing but that delimiter would be left.
  if (cut != std::string::npos && cut + 1 < tail.size()) tail = tail.substr(cut);
  return head + "..." + tail;
}

}  // namespace corvana
