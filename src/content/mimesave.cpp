// Saving a parsed message: raw mail files, header or body alone, the message without the bodies
// of its attachments, and the decoded parts as separate files with mail-information blocks and
// inline images linked to their files.
//
// Names inside a save are in file-system form: '/' separates folders, and a '\' that comes from
// a name made from the message is a character of that name. Every write goes to a temporary
// file in the target folder that is then renamed to the target name without replacing anything
// that is already there, so a failed write leaves no partial file and no existing file is ever
// overwritten.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "content/maildecode.h"
#include "content/mime.h"
#include "content/mimedecl.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "store/utilvarn.h"

namespace corvana {

namespace {

constexpr double kOneSecond = 1.0 / 86400.0;

bool IsTextLike(const TMimeMsg& n) { return n.MimeType == mtText || n.MimeType == mtUnspecified; }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names in file-system form: only '/' separates folders.
std::string NativeFilePath(std::string_view name) {
  size_t p = name.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(name.substr(0, p + 1));
}

std::string NativeFileName(std::string_view name) {
  size_t p = name.rfind('/');
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

size_t ExtPos(std::string_view name) {
  size_t d = name.rfind('/');
  size_t p = name.rfind('.');
  if (p == std::string_view::npos || (d != std::string_view::npos && p < d)) return std::string_view::npos;
  return p;
}

std::string NativeFileExt(std::string_view name) {
  size_t p = ExtPos(name);
  return p == std::string_view::npos ? std::string() : std::string(name.substr(p));
}

std::string NativeChangeExt(std::string_view name, std::string_view ext) {
  size_t p = ExtPos(name);
  std::string r(p == std::string_view::npos ? name : name.substr(0, p));
  r += ext;
  return r;
}

// 'Mail.eml' -> 'Mail_001.eml'.
std::string NumberedName(std::string_view name, int counter) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "_%.3d", counter);
  return NativeChangeExt(name, std::string(digits) + NativeFileExt(name));
}

std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::string r;
  r.reserve(s.size());
  size_t pos = 0;
  while (true) {
    size_t p = s.find(from, pos);
    if (p == std::string::npos) break;
    r.append(s, pos, p - pos);
    r.append(to);
    pos = p + from.size();
  }
  r.append(s, pos, std::string::npos);
  return r;
}

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* what, const std::string& name, int err) {
  throw EMimeFileError(std::string(what) + " \"" + name + "\". " + ErrnoText(err));
}

// Creates every level of a folder; failures show up when the file is written.
void ForceDirectories(const std::string& folder) {
  std::string fs = MimeFileSystemName(folder);
  for (size_t p = 1; p <= fs.size(); ++p) {
    if (p == fs.size() || fs[p] == '/') {
      std::string part = fs.substr(0, p);
      if (!part.empty() && part != "." && part != "..") ::mkdir(part.c_str(), 0777);
    }
  }
}

mode_t CreationMode() {
  static const mode_t mode = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return static_cast<mode_t>(0666 & ~m);
  }();
  return mode;
}

// Moves tmp to target unless target exists.
int RenameNoReplace(const std::string& tmp, const std::string& target) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::link(tmp.c_str(), target.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // A file system without links: the check and the rename are not one step here.
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) return EEXIST;
  if (::rename(tmp.c_str(), target.c_str()) == 0) return 0;
  return errno;
}

// Writes data under name, through a temporary file in the same folder.
void WriteFileSafely(const std::string& name, std::string_view data) {
  std::string fs = MimeFileSystemName(name);
  std::string dir = NativeFilePath(fs);
  std::string tmpl = (dir.empty() ? std::string("./") : dir) + ".corvana-save-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) ThrowFileError("Cannot create file", name, errno);
  int err = 0;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t w = ::write(fd, data.data() + done, std::min<size_t>(data.size() - done, 1 << 20));
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(w);
  }
  if (!err && ::fchmod(fd, CreationMode()) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err) err = RenameNoReplace(tmpl, fs);
  if (err) {
    ::unlink(tmpl.c_str());
    ThrowFileError("Cannot create file", name, err);
  }
}

// The modification time of a file as the program reads it (2-second resolution); 0 when it
// cannot be read. The file is opened for writing, so a file that may not be written gives 0.
TDateTime FileDate(const std::string& name) {
  std::string fs = MimeFileSystemName(name);
  int fd = ::open(fs.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  struct stat st {};
  int rc = ::fstat(fd, &st);
  ::close(fd);
  if (rc != 0) return 0;
  return DosDateTimeToDateTime(DateTimeToDosDateTime(UnixToLocalDateTime(st.st_mtime)));
}

void SetFileDate(const std::string& name, TDateTime date) {
  std::string fs = MimeFileSystemName(name);
  TDateTime dos = DosDateTimeToDateTime(DateTimeToDosDateTime(date));
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(LocalDateTimeToUnix(dos));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ::utimensat(AT_FDCWD, fs.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// An existing file opened for comparison. Opening failures raise (the save fails); read
// failures make the comparison say "different".
class TExistingFile {
public:
  explicit TExistingFile(const std::string& name) {
    std::string fs = MimeFileSystemName(name);
    FFd = ::open(fs.c_str(), O_RDONLY | O_CLOEXEC);
    if (FFd < 0) ThrowFileError("Cannot open file", name, errno);
    struct stat st {};
    if (::fstat(FFd, &st) == 0) FSize = static_cast<int64_t>(st.st_size);
  }
  ~TExistingFile() { ::close(FFd); }
  int64_t Size() const { return FSize; }
  // True when the next bytes of the file equal data (compared in blocks of 64 KB).
  bool NextEquals(std::string_view data) {
    std::string buf(std::min<size_t>(data.size(), 65536), '\0');
    size_t done = 0;
    while (done < data.size()) {
      size_t want = std::min(buf.size(), data.size() - done);
      ssize_t r = ::read(FFd, buf.data(), want);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      if (std::memcmp(buf.data(), data.data() + done, static_cast<size_t>(r)) != 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

private:
  int FFd = -1;
  int64_t FSize = -1;
};

bool FileEquals(const std::string& name, std::string_view data) {
  TExistingFile f(name);
  return f.Size() == static_cast<int64_t>(data.size()) && f.NextEquals(data);
}

std::string HtmlEscape(std::string v) {
  v = ReplaceAll(v, "&", "&amp;");
  v = ReplaceAll(v, ">", "&gt;");
  v = ReplaceAll(v, "<", "&lt;");
  v = ReplaceAll(v, "\"", "&quot;");
  return v;
}

}  // namespace

std::string MimeFileSystemName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\0') c = '_';
  return AnsiToUtf8(s);
}

bool MimeFileExists(const std::string& name) {
  struct stat st {};
  std::string fs = MimeFileSystemName(name);
  if (::lstat(fs.c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------------------------------------
// Names of parts and what a save could not do

namespace {

// Visits the parts of a node without keeping the ones not made yet.
void EachPart(const TMimeMsg& n, const std::function<void(TMimeMsg&)>& f) {
  std::vector<std::unique_ptr<TMimeMsg>> none;
  const_cast<TMimeMsg&>(n).ForEachPart(f, [](TMimeMsg&) { return false; }, none);
}

// True when the tree holds text outside attached messages (what a page is made of).
bool HasText(const TMimeMsg& n) {
  if (IsTextLike(n) && !n.InAttachedMessage()) {
    std::string t = n.HasNoEmptyLine() ? std::string(n.RegionView()) : n.TextWithoutBlocks();
    if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
      return true;
  }
  bool found = false;
  EachPart(n, [&](TMimeMsg& c) { found = found || HasText(c); });
  return found;
}

// The name of a part from its type (an attached message is named after its subject), as UTF-8.
std::string TypeFileName(const TMimeMsg& n) {
  if (SubTypeExtension(n.MimeSubType) == ".eml" && n.PartCount() > 0) {
    const TMimeMsg& child = *n.Part(0);
    std::string subject = HeaderTextToUtf8(child.UndecodedFieldValue("Subject", false), child.Charset);
    return PartNameForFileSystem(SafeFileName(subject + ".eml"));
  }
  return PartNameForFileSystem(NameFromType(n));
}

}  // namespace

std::string PartNameForFileSystem(std::string_view utf8) {
  std::string s;
  s.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 32 || c == 127) {
      s += '_';
    } else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      s += '_';  // a C1 control character (U+0080..U+009F)
      ++i;
    } else {
      s += static_cast<char>(c);
    }
  }
  if (s.size() <= kMaxPartNameBytes) return s;
  // Too long: the name is shortened before its extension, never inside a UTF-8 sequence.
  std::string ext = NativeFileExt(s);
  if (ext.size() > 32) ext.clear();
  size_t keep = kMaxPartNameBytes - ext.size();
  while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
  return s.substr(0, keep) + ext;
}

void TMimeMsg::ReportSaveProblem(const std::string& text, const std::string& fileName) {
  if (!OnSaveError) return;
  EMimeSaveError error(text);
  bool retry = false;
  std::string name = fileName;
  OnSaveError(*this, std::string(), error, retry, name);
}

// ---------------------------------------------------------------------------------------------

bool TMimeMsg::MessageDate(TDateTime& Date) {
  Date = 0;
  if (OnGetDate) {
    TDateTime d = 0;
    OnGetDate(*this, d);
    if (d != 0) {
      Date = d;
      return true;
    }
  }
  Date = MessageDateFromHeaders(*Root());
  return Date != 0;
}

void TMimeMsg::Stamp(const std::string& FileName) {
  if (!StampFileDate) return;
  TDateTime d = 0;
  if (MessageDate(d)) SetFileDate(FileName, d);
}

std::string_view TMimeMsg::SaveBodyView() const {
  // The body as the message holds it: a node without an empty line is all body, and the
  // uuencoded blocks of an unspecified body are part of it.
  if (HasNoEmptyLine()) return RegionView();
  return RegionView().substr(std::min(Header.Text.size(), FLength));
}

std::string TMimeMsg::WithoutAttachments() const {
  std::string r;
  if (IsTextLike(*this)) {
    if (HasNoEmptyLine()) {
      r.assign(RegionView());
    } else {
      r = Header.Text;
      r.append(TextWithoutBlocks());
    }
  } else if ((MimeType == mtMultipart || MimeType == mtMessage) && BodyKeptAsText()) {
    // Not opened up (no delimiter of its boundary, or nested too deep): kept as it stands.
    r = Header.Text;
    r.append(Body.View());
  } else if (MimeType == mtMessage) {
    // An attached message stays a message (without the bodies of its own attachments); any
    // other message part (a delivery report, a partial message) keeps its text.
    r = Header.Text;
    if (MimeSubType == stRfc822 && !Parts.empty()) {
      r += Parts.front()->WithoutAttachments();
    } else {
      r.append(Body.View());
    }
  } else if (MimeType == mtMultipart) {
    r = Header.Text + Preamble;
    EachPart(*this, [&](TMimeMsg& c) {
      r += "--" + Boundary + "\r\n";
      r += c.WithoutAttachments();
    });
    r += "--" + Boundary + "--\r\n\r\n";
  } else {
    r = Header.Text + Preamble;
  }
  return r;
}

void TMimeMsg::SaveAs(const std::string& FileName, int SaveType) {
  bool proceed = true;
  if (OnBeforeSave) OnBeforeSave(*this, proceed);
  if (!proceed) return;
  std::string f = MimeTrim(FileName);
  switch (SaveType) {
    case stMailWithAttachments:
    case stMailTextOnly:
    case stReserved4:
    case stHeaderOnly:
    case stBodyOnly:
      RawSave(f, SaveType);
      break;
    case stTextPreferredWithAttachments:
    case stTextPreferred:
    case stWebPreferredWithAttachments:
    case stWebPreferred:
    case stAttachmentsOnly: {
      // The decoded streams go with the save, also when decoding or writing fails half-way.
      struct TFreeDecoded {
        TMimeMsg& Node;
        ~TFreeDecoded() { Node.FreeDecoded(true); }
      } freeDecoded{*this};
      bool tooDeep = false;
      const size_t records = Extract(f, true, true, true, &tooDeep);
      if (tooDeep)
        ReportSaveProblem("Message parts nested more than " + std::to_string(kMaxMimeDepth) +
                              " levels deep were not opened up, their text is kept as one text part: " + f,
                          f);
      if (records == 0 && SaveType != stAttachmentsOnly && HasText(*this))
        ReportSaveProblem("Nothing of the message was saved (no page or file was made of it): " + f, f);
      if (OnSaved) OnSaved(*this, std::string(), false);
      break;
    }
    default:
      break;
  }
}

void TMimeMsg::RawSave(const std::string& F, int S) {
  ForceDirectories(NativeFilePath(F));
  std::string t3;
  if (S == stMailTextOnly) t3 = WithoutAttachments();
  const std::string& hdr = Header.Text;
  const std::string_view body =
      (S == stMailWithAttachments || S == stBodyOnly) ? SaveBodyView() : std::string_view();
  size_t expected = 0;
  if (S == 2 || S == 3 || S == 10) expected += hdr.size();
  if (S == 2 || S == 11) expected += body.size();

  std::string target = F;
  if (OnGetFileName) OnGetFileName(*this, target);
  int counter = 0;
  while (MimeFileExists(target)) {
    TDateTime fileDate = FileDate(target);
    TDateTime msgDate = 0;
    bool known = MessageDate(msgDate);
    bool equal = fileDate != 0 && known && std::fabs(fileDate - msgDate) < kOneSecond;
    bool identical = equal && !CompareContents;
    if (!identical) {
      TExistingFile file(target);
      identical = true;
      if (S != stMailTextOnly && file.Size() != static_cast<int64_t>(expected)) identical = false;
      if (identical && (S == 2 || S == 3 || S == 4 || S == 10)) identical = file.NextEquals(hdr);
      if (identical && CompareContents) {
        if (S == stMailWithAttachments || S == stBodyOnly) {
          identical = file.NextEquals(body);
        } else if (S == stMailTextOnly) {
          TExistingFile whole(target);
          identical = whole.Size() == static_cast<int64_t>(t3.size()) && whole.NextEquals(t3);
        }
      }
    }
    if (identical) {
      if (!equal && known) SetFileDate(target, msgDate);
      return;
    }
    ++counter;
    target = NumberedName(F, counter);
  }

  std::string stream;
  if (S == 2 || S == 10 || S == 11) stream.reserve(hdr.size() + body.size());
  if (S == stMailTextOnly) {
    stream = std::move(t3);
  } else {
    if (S == 2 || S == 10) stream += hdr;
    if (S == 2 || S == 11) stream += body;
  }
  bool write = true;
  if (OnWriteMessage) OnWriteMessage(*this, stream, write, target);
  while (write) {
    write = false;
    try {
      WriteFileSafely(target, stream);
      Stamp(target);
      if (OnSaved) OnSaved(*this, target, true);
    } catch (const std::exception& e) {
      if (OnSaveError) OnSaveError(*this, stream, e, write, target);
    }
  }
}

void TMimeMsg::HandDownHooks(TMimeMsg& c) const {
  c.OnDecodePart = OnDecodePart;
  c.OnPartSaved = OnPartSaved;
  c.OnGetFileName = OnGetFileName;
  c.OnGetDate = OnGetDate;
}

void TMimeMsg::DecodeOwnBody() {
  Decoded.emplace();
  std::string withoutBlocks;
  std::string_view src = HasNoEmptyLine() ? RegionView() : Body.View();
  // The uuencoded blocks of an unspecified part are parts of their own.
  if (!HasNoEmptyLine() && MimeType == mtUnspecified && !Parts.empty()) {
    withoutBlocks = TextWithoutBlocks();
    src = withoutBlocks;
  }
  DecodeBody(Encoding, src.data(), static_cast<int32_t>(std::min<size_t>(src.size(), INT32_MAX)), *Decoded);
}

void TMimeMsg::DecodeParts(bool Recursive) {
  bool decode = true;
  if (OnDecodePart) OnDecodePart(*this, decode);
  auto visitChildren = [&] {
    for (auto& c : Parts) {
      HandDownHooks(*c);
      c->DecodeParts(true);
    }
  };
  if (decode) {
    DecodeOwnBody();
    // The uuencoded blocks of an unspecified part are visited as parts of their own.
    if (Recursive && MimeType == mtUnspecified && !Parts.empty()) visitChildren();
  } else if (Recursive) {
    visitChildren();
  }
}

void TMimeMsg::FreeDecoded(bool Recursive) {
  Decoded.reset();
  if (Recursive)
    for (auto& c : Parts.FItems) c->FreeDecoded(true);  // parts not made yet hold nothing
}

std::string TMimeMsg::PartFileName(bool OnlyIfNamed) const {
  // The name as UTF-8: from its declared charset (RFC 2231, encoded words, the part's
  // charset), else from the ANSI code page.
  auto named = [this](const char* field, const char* param) {
    std::vector<std::string> lines = MimeSplitLines(UndecodedFieldValue(field, true));
    std::string v = Rfc2231ParameterToUtf8(lines, param);
    if (v.empty()) v = HeaderTextToUtf8(MimeTrim(MimeLineValue(lines, param)), Charset);
    return MimeTrim(v);
  };
  std::string name = named("Content-Disposition", "filename");
  if (name.empty()) name = named("Content-type", "name");
  // Surrounding quotes go before the folders are cut off, or a quoted name with a folder
  // ('"C:\\x\\report.doc"') would keep its closing quote ('report.doc_').
  if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  for (char& c : name)
    if (c == '/') c = '\\';
  size_t p = name.find_last_of("\\:");
  if (p != std::string::npos) name.erase(0, p + 1);
  if (!name.empty()) {
    if (name.size() > 1 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    if (NativeChangeExt(name, "").empty()) name.insert(0, "_");
  } else {
    if (OnlyIfNamed) return {};
    return TypeFileName(*this);
  }
  return PartNameForFileSystem(SafeFileName(name));
}

// Address lists (From, To) get a line per address; the subject and the date stay on one line.
std::string TMimeMsg::MailInfoHtml() const {
  std::string from = HtmlEscape(FieldValue("From", true));
  std::string to = HtmlEscape(FieldValue("To", true));
  std::string subject = HtmlEscape(FieldValue("Subject", false));
  std::string date = HtmlEscape(FieldValue("Date", false));
  std::string block = "<table width=\"100%\" bgcolor=\"silver\"><tr><td><center><b>" + subject +
                      "</b></center><hr>" + "<b>From:</b> <a href=\"mailto:" + from + "\">" + from +
                      "</a>\r\n" + "<b>To:</b> <a href=\"mailto:" + to + "\">" + to + "</a>\r\n" +
                      "<b>Date:</b> " + date + "\r\n" + "</td></tr></table><hr>";
  return ReplaceAll(block, "\r\n", "<br>");
}

std::string TMimeMsg::MailInfoText() const {
  const TMimeMsg* r = Root();
  static const std::string kRule(48, '=');
  return kRule + "\r\nSubject: " + r->FieldValue("Subject", false) + "\r\n\r\n" +
         "From: " + r->FieldValue("From", true) + "\r\n" + "To: " + r->FieldValue("To", true) +
         "\r\n" + "Date: " + r->FieldValue("Date", false) + "\r\n" + kRule + "\r\n\r\n";
}

void TMimeMsg::ExtractParts(const std::string& FileName, bool VisitChildren, bool JoinTextParts) {
  Extract(FileName, VisitChildren, JoinTextParts, false);
}

size_t TMimeMsg::Extract(const std::string& FileName, bool VisitChildren, bool JoinTextParts, bool decode,
                         bool* tooDeep) {
  TMimeMsg& R = *this;
  std::vector<std::unique_ptr<TMimeMsg>> kept;  // parts made for this save that records refer to
  std::vector<TTempFile> recs;
  std::unordered_map<std::string, size_t> textByName;

  auto targetName = [](TMimeMsg& n, const std::string& f) -> std::string {
    if (n.Disposition != cdInline || !IsTextLike(n)) {
      std::string own = n.PartFileName(true);
      if (!own.empty()) return NativeFilePath(f) + own;
    }
    if (IsTextLike(n) && !n.InAttachedMessage()) return NativeChangeExt(f, NativeFileExt(NameFromType(n)));
    return NativeFilePath(f) + TypeFileName(n);
  };
  auto add = [&](TMimeMsg& n, const std::string& t) {
    bool text = IsTextLike(n);
    if (JoinTextParts && text) {
      auto it = textByName.find(t);
      if (it != textByName.end()) {
        recs[it->second].Text += *n.Decoded;
        n.Decoded.reset();
        return;
      }
    }
    TTempFile rec;
    rec.FileName = t;
    rec.IsText = text;
    rec.Part = &n;
    if (text) {
      rec.Text = std::move(*n.Decoded);
      n.Decoded.reset();
      textByName.emplace(t, recs.size());
    }
    recs.push_back(std::move(rec));
  };
  std::function<void(TMimeMsg&, const std::string&)> collect = [&](TMimeMsg& n, const std::string& f) {
    if (n.Decoded) {
      add(n, targetName(n, f));
      if (n.MimeType == mtUnspecified)
        for (auto& c : n.Parts)
          if (c->Decoded) collect(*c, f);
      return;
    }
    if (!VisitChildren) return;
    if (n.MimeSubType == stRfc822) {
      for (auto& c : n.Parts) {
        std::string b = NativeChangeExt(f, "");
        while (MimeFileExists(b)) b += "_";
        collect(*c, b + "Attached message" + NativeFileExt(f));
      }
    } else {
      for (auto& c : n.Parts) collect(*c, f);
    }
  };
  // Decoding on the way: the same choices as DecodeParts, made part by part, so that a message
  // of many parts never has all of them made at once.
  std::function<void(TMimeMsg&, const std::string&)> walk = [&](TMimeMsg& n, const std::string& f) {
    if (tooDeep && n.NestedTooDeep()) *tooDeep = true;
    bool wanted = true;
    if (n.OnDecodePart) n.OnDecodePart(n, wanted);
    if (wanted) {
      n.DecodeOwnBody();
      add(n, targetName(n, f));
      if (n.MimeType == mtUnspecified)
        for (auto& c : n.Parts) {
          n.HandDownHooks(*c);
          walk(*c, f);
        }
      return;
    }
    if (n.MimeSubType == stRfc822) {
      for (auto& c : n.Parts) {
        n.HandDownHooks(*c);
        std::string b = NativeChangeExt(f, "");
        while (MimeFileExists(b)) b += "_";
        walk(*c, b + "Attached message" + NativeFileExt(f));
      }
      return;
    }
    bool gaveRecord = false;
    n.ForEachPart(
        [&](TMimeMsg& c) {
          n.HandDownHooks(c);
          const size_t before = recs.size();
          walk(c, f);
          gaveRecord = recs.size() != before;
        },
        [&](TMimeMsg&) { return gaveRecord; }, kept);
  };
  if (decode) walk(R, FileName);
  else collect(R, FileName);

  // Content IDs and locations of the parts, for the links between the files.
  std::unordered_map<std::string, size_t> byContentId;
  std::vector<size_t> withLocation;
  for (size_t k = 0; k < recs.size(); ++k) {
    byContentId.emplace(recs[k].Part->ContentID, k);
    if (!recs[k].Part->ContentLocation.empty()) withLocation.push_back(k);
  }
  const bool addInfo = R.AddMailInfo && !R.InAttachedMessage();

  for (size_t k = 0; k < recs.size(); ++k) {
    TTempFile& rec = recs[k];
    TMimeMsg& part = *rec.Part;
    std::string name = rec.FileName;
    // Inline images: "src=\"cid:ID\"" refers to the file of the part whose Content-ID is <ID>.
    if (rec.IsText && part.MimeType == mtText && part.MimeSubType == stHtml) {
      const std::string& t = rec.Text;
      std::string out;
      size_t copied = 0, pos = 0;
      while (true) {
        size_t p = FindNoCase(t, "src=\"cid:", pos);
        if (p == std::string::npos) break;
        size_t idStart = p + 9;
        size_t q = t.find('"', idStart);
        size_t idEnd = q == std::string::npos ? t.size() : q;
        auto it = byContentId.find("<" + t.substr(idStart, idEnd - idStart) + ">");
        out.append(t, copied, p + 5 - copied);
        if (it != byContentId.end()) out += NativeFileName(recs[it->second].FileName);
        copied = idEnd;
        pos = idEnd;
      }
      if (copied > 0) {
        out.append(t, copied, std::string::npos);
        rec.Text = std::move(out);
      }
    }
    if (EndsWith(name, ".txt") && R.TextToHtml) {
      name.replace(name.size() - 4, 4, ".htm");
      std::string t = ReplaceAll(rec.Text, "\r\n", "<br>");
      t = ReplaceAll(t, "\r", "<br>");
      t = ReplaceAll(t, "\n", "<br>");
      t = ReplaceAll(t, "<br>", "<br>\r\n");
      rec.Text = "<html><font face=\"Courier New\" size=2>" + t + "</font></html>";
    }
    if (R.OnPartText) R.OnPartText(part, rec.Text);
    if (part.OnGetFileName) part.OnGetFileName(part, name);
    else if (R.OnGetFileName) R.OnGetFileName(part, name);
    rec.FileName = name;
    if (!rec.Text.empty()) {
      for (size_t j : withLocation) {
        if (j == k) continue;
        rec.Text = ReplaceAll(rec.Text, recs[j].Part->ContentLocation, NativeFileName(recs[j].FileName));
      }
    }
    if (addInfo) {
      if (EndsWith(name, ".htm")) rec.Text = R.MailInfoHtml() + rec.Text;
      else if (EndsWith(name, ".txt")) rec.Text = R.MailInfoText() + rec.Text;
    }
    const TMimeSavedEvent& partSaved = part.OnPartSaved ? part.OnPartSaved : R.OnPartSaved;

    // An existing file of that name: identical (skip) or a numbered name.
    bool done = false;
    int counter = 0;
    while (MimeFileExists(name)) {
      TDateTime fileDate = FileDate(name);
      TDateTime msgDate = 0;
      bool known = part.MessageDate(msgDate);
      bool equal = fileDate != 0 && known && std::fabs(fileDate - msgDate) < kOneSecond;
      bool identical = equal && !R.CompareContents;
      if (!identical) {
        std::string_view content = rec.IsText ? std::string_view(rec.Text)
                                   : part.Decoded ? std::string_view(*part.Decoded)
                                                  : std::string_view();
        identical = FileEquals(name, content);
      }
      if (identical) {
        if (!equal && known) SetFileDate(name, msgDate);
        if (partSaved) partSaved(part, name, false);
        done = true;
        break;
      }
      ++counter;
      name = NumberedName(rec.FileName, counter);
    }
    if (done) continue;

    if (rec.IsText) {
      bool retry;
      do {
        retry = false;
        std::string stream = rec.Text;
        bool write = true;
        if (R.OnWritePart) R.OnWritePart(R, stream, write, name);
        if (write) {
          try {
            ForceDirectories(NativeFilePath(name));
            WriteFileSafely(name, stream);
            R.Stamp(name);
            if (partSaved) partSaved(part, name, true);
          } catch (const std::exception& e) {
            if (R.OnSaveError) R.OnSaveError(R, stream, e, retry, name);
          }
        }
      } while (retry);
    } else {
      if (!part.Decoded) part.Decoded.emplace();
      std::string& stream = *part.Decoded;
      bool write = true;
      bool written = false;
      if (R.OnWritePart) R.OnWritePart(part, stream, write, name);
      while (write) {
        write = false;
        try {
          ForceDirectories(NativeFilePath(name));
          WriteFileSafely(name, stream);
          R.Stamp(name);
          written = true;
          if (partSaved) partSaved(part, name, true);
        } catch (const std::exception& e) {
          if (R.OnSaveError) R.OnSaveError(part, stream, e, write, name);
        }
      }
      if (!written && partSaved) partSaved(part, name, false);
      part.Decoded.reset();
    }
  }
  return recs.size();
}

}  // namespace corvana
