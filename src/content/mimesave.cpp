// Saving a parsed message (TMimeSaver): raw mail files, header or body alone, the message without
// the bodies of its attachments, and the decoded parts as separate files with mail-information
// blocks and inline images linked to their files; and the texts of the model a save is made of.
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
#include <map>
#include <set>
#include <unordered_map>

#include "content/maildecode.h"
#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "content/viewpage.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/fsio.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace corvana {

namespace {

constexpr double kOneSecond = 1.0 / 86400.0;

bool IsTextLike(const TMimeMsg& n) { return n.MimeType == mtText || n.MimeType == mtUnspecified; }

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Names in file-system form: only '/' separates folders.
std::string NativeFileName(std::string_view name) {
  size_t p = name.rfind('/');
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

size_t ExtPos(std::string_view name) {
  size_t d = name.rfind('/');
  size_t p = name.rfind('.');
  if (p == std::string_view::npos || (d != std::string_view::npos && p < d))
    return std::string_view::npos;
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

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* what, const std::string& name, int err) {
  throw EMimeFileError(std::string(what) + " \"" + name + "\". " + ErrnoText(err));
}

// The mail date as file time: seconds since 1970, -1 when the message has none.
int64_t UnixSeconds(TDateTime date) { return date == 0 ? -1 : LocalDateTimeToUnix(date); }

// Where new content of a name goes: the numbered variants of the name ('Mail.eml',
// 'Mail_001.eml', ...) are looked at in turn; a variant that is identical to the content (same
// date when contents are not compared, else same bytes) means the content is already saved.
// The writer remembers what it learnt of each variant, so saving many files of one name looks
// at each variant on disk once.
struct TTargetChoice {
  std::string Name;  // the free name, or the identical variant
  bool Identical = false;
  bool DateDiffers = false;  // identical by content while the file's date is not the mail's
  TArchiveWriter::TVariant* Variant = nullptr;
};

bool SameBytes(const std::string& fsName, std::string_view data) {
  int fd = TArchiveWriter::OpenRegularForReading(fsName);
  if (fd < 0) return false;
  std::string buf(std::min<size_t>(std::max<size_t>(data.size(), 1), 65536), '\0');
  size_t done = 0;
  bool same = true;
  while (same) {
    ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) same = false;
    if (r <= 0) break;
    size_t n = static_cast<size_t>(r);
    if (done + n > data.size() || std::memcmp(buf.data(), data.data() + done, n) != 0) same = false;
    done += n;
  }
  ::close(fd);
  return same && done == data.size();
}

TTargetChoice ChooseTarget(TArchiveWriter& writer, const std::string& base,
                           std::string_view content, int64_t mailTime, bool compareContents,
                           const std::set<std::string>* taken, bool neverIdentical = false) {
  const std::string baseFs = MimeFileSystemName(base);
  TArchiveWriter::TVariantGroup& group = writer.Group(baseFs);
  auto nameOf = [&](int n) { return n == 0 ? base : NumberedName(base, n); };
  uint64_t contentHash = 0;
  bool contentHashed = false;
  auto identical = [&](TArchiveWriter::TVariant& v, TTargetChoice& c) {
    if (v.Size < 0 || neverIdentical)
      return false;  // a folder, link or other entry is never
                     // "the same file"
    // A file another part of the same save has is not this part's file.
    if (taken && taken->count(nameOf(v.Number))) return false;
    const bool dateEqual = mailTime >= 0 && v.MTime == mailTime;
    if (dateEqual && !compareContents) {
      c.Identical = true;
      return true;
    }
    if (v.Size != static_cast<int64_t>(content.size())) return false;
    std::string fs = MimeFileSystemName(nameOf(v.Number));
    if (!v.Hashed) {
      // One read: the file is hashed (for the next content of this name) and compared with
      // this content as it is read.
      int64_t size = 0;
      bool same = false;
      if (!TArchiveWriter::CompareFile(fs, content, v.Hash, size, same)) return false;
      v.Size = size;
      v.Hashed = true;
      if (!same) return false;
    } else {
      if (!contentHashed) {
        contentHash = TArchiveWriter::HashBytes(content);
        contentHashed = true;
      }
      if (v.Hash != contentHash || !SameBytes(fs, content)) return false;
    }
    c.Identical = true;
    c.DateDiffers = mailTime >= 0 && !dateEqual;
    return true;
  };
  TTargetChoice c;
  for (auto& v : group.Variants) {
    if (identical(v, c)) {
      c.Name = nameOf(v.Number);
      c.Variant = &v;
      return c;
    }
  }
  // In a folder this writer made, every entry came through it: a name its groups do not hold
  // is free, and the create tells when another group had it after all (see WriteWithRetry).
  const size_t slash = baseFs.rfind('/');
  const bool madeFolder =
      slash != std::string::npos && slash > 0 && writer.MadeFolder(baseFs.substr(0, slash));
  while (true) {
    const int n = group.NextNumber;
    std::string name = nameOf(n);
    if (madeFolder) {
      c.Name = std::move(name);
      return c;
    }
    struct stat st {};
    if (::lstat(MimeFileSystemName(name).c_str(), &st) != 0) {
      c.Name = std::move(name);
      return c;
    }
    TArchiveWriter::TVariant v;
    v.Number = n;
    // Folders do not stand in the way of a numbered name ("Save again" keeps them apart too).
    v.Size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : -1;
    v.MTime = static_cast<int64_t>(st.st_mtime);
    group.Variants.push_back(v);
    group.NextNumber = n + 1;
    if (identical(group.Variants.back(), c)) {
      c.Name = std::move(name);
      c.Variant = &group.Variants.back();
      return c;
    }
  }
}

// Records a file just written as the next variant of its name.
void RememberWritten(TArchiveWriter& writer, const std::string& base, const std::string& written,
                     std::string_view content, int64_t mtime) {
  TArchiveWriter::TVariantGroup& group = writer.Group(MimeFileSystemName(base));
  int n = group.NextNumber;
  if ((n == 0 ? base : NumberedName(base, n)) != written) return;
  TArchiveWriter::TVariant v;
  v.Number = n;
  v.Size = static_cast<int64_t>(content.size());
  v.MTime = mtime;
  group.Variants.push_back(v);  // its hash is taken from the disk if ever a comparison needs it
  group.NextNumber = n + 1;
}

void SetFileDate(TArchiveWriter::TVariant* v, const std::string& name, TDateTime date) {
  int64_t t = UnixSeconds(date);
  if (t < 0) return;
  if (TArchiveWriter::SetModTime(MimeFileSystemName(name), t) == 0 && v) v->MTime = t;
}

}  // namespace

std::string MimeFileSystemName(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\0') c = '_';
  return s;
}

bool MimeFileExists(const std::string& name) {
  const TEntryKind kind = TArchiveWriter::EntryKind(MimeFileSystemName(name));
  return kind != ekMissing && kind != ekFolder;
}

// ---------------------------------------------------------------------------------------------
// Names of parts and the texts a save is made of

namespace {

// Visits the parts of a node without keeping the ones not made yet.
void EachPart(const TMimeMsg& n, const std::function<void(const TMimeMsg&)>& f) {
  std::vector<std::unique_ptr<TMimeMsg>> none;
  n.ForEachPart(
      f, [](const TMimeMsg&) { return false; }, none);
}

// True when the tree holds text outside attached messages (what a page is made of).
bool HasText(const TMimeMsg& n) {
  if (IsTextLike(n) && !n.InAttachedMessage()) {
    std::string t = n.HasNoEmptyLine() ? std::string(n.RegionView()) : n.TextWithoutBlocks();
    if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
      return true;
  }
  bool found = false;
  EachPart(n, [&](const TMimeMsg& c) { found = found || HasText(c); });
  return found;
}

// The name of a part from its type (an attached message is named after its subject), as UTF-8.
std::string TypeFileName(const TMimeMsg& n) {
  if (SubTypeExtension(n.MimeSubType) == ".eml" && n.PartCount() > 0) {
    const TMimeMsg& child = *n.Part(0);
    std::string subject =
        HeaderTextToUtf8(child.FirstFieldValue("Subject", false, false), child.Charset);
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
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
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

std::string_view TMimeMsg::SaveBodyView() const {
  std::string_view v =
      HasNoEmptyLine() ? RegionView() : RegionView().substr(std::min(Header.Text.size(), FLength));
  return v.substr(0, v.size() - std::min<size_t>(FTrail, v.size()));
}

std::string_view TMimeMsg::ContentView() const {
  std::string_view v = HasNoEmptyLine() ? RegionView() : Body.View();
  return v.substr(0, v.size() - std::min<size_t>(FTrail, v.size()));
}

std::string TMimeMsg::DecodedBody() const {
  std::string decoded;
  std::string withoutBlocks;
  std::string_view src = ContentView();
  // The uuencoded blocks of an unspecified part are parts of their own.
  if (!HasNoEmptyLine() && MimeType == mtUnspecified && !Parts.empty()) {
    withoutBlocks = TextWithoutBlocks(true);
    src = withoutBlocks;
  }
  DecodeBody(Encoding, src.data(), static_cast<int32_t>(std::min<size_t>(src.size(), INT32_MAX)),
             decoded);
  return decoded;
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
    if (MimeSubType == stRfc822 && !Parts.empty() && !(FFlags & kDecodedChild)) {
      r += Parts.front()->WithoutAttachments();
    } else {
      r.append(Body.View());
    }
  } else if (MimeType == mtMultipart) {
    r = Header.Text + Preamble;
    EachPart(*this, [&](const TMimeMsg& c) {
      r += "--" + Boundary + "\r\n";
      r += c.WithoutAttachments();
    });
    r += "--" + Boundary + "--\r\n\r\n";
  } else {
    r = Header.Text + Preamble;
  }
  return r;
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
  if (name.size() > 1 && name.front() == '"' && name.back() == '"')
    name = name.substr(1, name.size() - 2);
  for (char& c : name)
    if (c == '/') c = '\\';
  size_t p = name.find_last_of("\\:");
  if (p != std::string::npos) name.erase(0, p + 1);
  if (!name.empty()) {
    if (name.size() > 1 && name.front() == '"' && name.back() == '"')
      name = name.substr(1, name.size() - 2);
    if (NativeChangeExt(name, "").empty()) name.insert(0, "_");
  } else {
    if (OnlyIfNamed) return {};
    return TypeFileName(*this);
  }
  return PartNameForFileSystem(SafeFileName(name));
}

// Address lists (From, To) get a line per address; the subject and the date stay on one line.
// The values are UTF-8 as pages hold them: encoded words in their own charsets, raw text as
// UTF-8 when it is, else in the ANSI code page; a subject or date that came twice shows its
// first.
namespace {
std::string ShownValue(const TMimeMsg& m, std::string_view name, bool split, bool first) {
  return HeaderTextToUtf8(first ? m.FirstFieldValue(name, split, false)
                                : m.UndecodedFieldValue(name, split));
}
}  // namespace

std::string TMimeMsg::MailInfoHtml() const {
  std::string from = HtmlEscape(ShownValue(*this, "From", true, false));
  std::string to = HtmlEscape(ShownValue(*this, "To", true, false));
  std::string subject = HtmlEscape(ShownValue(*this, "Subject", false, true));
  std::string date = HtmlEscape(ShownValue(*this, "Date", false, true));
  std::string block = "<table width=\"100%\" bgcolor=\"silver\"><tr><td><center><b>" + subject +
                      "</b></center><hr>" + "<b>From:</b> <a href=\"mailto:" + from + "\">" + from +
                      "</a>\r\n" + "<b>To:</b> <a href=\"mailto:" + to + "\">" + to + "</a>\r\n" +
                      "<b>Date:</b> " + date + "\r\n" + "</td></tr></table><hr>";
  return ReplaceAll(block, "\r\n", "<br>");
}

std::string TMimeMsg::MailInfoText() const {
  const TMimeMsg* r = Root();
  static const std::string kRule(48, '=');
  return kRule + "\r\nSubject: " + ShownValue(*r, "Subject", false, true) + "\r\n\r\n" +
         "From: " + ShownValue(*r, "From", true, false) + "\r\n" +
         "To: " + ShownValue(*r, "To", true, false) + "\r\n" +
         "Date: " + ShownValue(*r, "Date", false, true) + "\r\n" + kRule + "\r\n\r\n";
}

// ---------------------------------------------------------------------------------------------
// The files of the decoded parts

namespace {

// One file of a save of parts, in the order the parts were met. A page (the message's own text,
// named after the save) is UTF-8 and its text parts of one name are joined; an attachment (a
// part written under its own name) keeps exactly its decoded bytes.
struct TPartFile {
  std::string FileName;  // the name made from the part (then as the policy changed it)
  bool IsText = false;
  bool IsPage = false;
  bool IsHtml = false;  // a page made from HTML
  std::string Data;     // the page's UTF-8 text, or the attachment's bytes
  const TMimeMsg* Part = nullptr;
};

// A part of the message by the place of its text in the message: the same for a part made
// for one walk and the same part made again for another.
using TPartKey = std::pair<const char*, size_t>;
TPartKey PartKey(const TMimeMsg& n) { return {n.RegionView().data(), n.RegionView().size()}; }

// The name of the file of an attached message's parts: beside the message's own file, under a
// folder-like prefix that no existing file has.
std::string AttachedMessageFileName(const std::string& f) {
  std::string b = NativeChangeExt(f, "");
  while (MimeFileExists(b)) b += "_";
  return b + "Attached message" + NativeFileExt(f);
}

bool IsPlainOrHtml(const TMimeMsg& n) {
  return n.MimeType == mtText && (n.MimeSubType == stPlain || n.MimeSubType == stHtml);
}

// A text part a mail reader shows as the message's text: not inside an attached message, not
// an attachment, and inline or without a name of its own.
bool IsBodyText(const TMimeMsg& n) {
  return IsTextLike(n) && !n.InAttachedMessage() && n.Disposition != cdAttachment &&
         (n.Disposition == cdInline || n.PartFileName(true).empty());
}

bool HasBodyText(const TMimeMsg& n) {
  if (n.MimeType == mtMessage && n.Parent) return false;  // an attached message
  if (IsBodyText(n)) return true;
  bool found = false;
  EachPart(n, [&](const TMimeMsg& c) { found = found || HasBodyText(c); });
  return found;
}

// The file name a decoded part gets, and whether it is the message's page: its own name
// (unless it is inline text, or a named plain or HTML text without a disposition in a message
// that has no other text), the save's name with the type's extension for text outside attached
// messages (a page), else a name from its type.
std::string PartTargetName(const TMimeMsg& n, const std::string& f, bool noOtherBody,
                           bool& isPage) {
  isPage = false;
  if (n.Disposition != cdInline || !IsTextLike(n)) {
    std::string own = n.PartFileName(true);
    const bool shownAsText = !own.empty() && n.Disposition == cdUnspecified && IsPlainOrHtml(n) &&
                             !n.InAttachedMessage() && noOtherBody;
    if (!own.empty() && !shownAsText) return FsFolderOf(f) + own;
  }
  if (IsTextLike(n) && !n.InAttachedMessage()) {
    isPage = true;
    return NativeChangeExt(f, NativeFileExt(NameFromType(n)));
  }
  return FsFolderOf(f) + TypeFileName(n);
}

// Walks a message as the policy decides and decodes the parts that become files, one at a time,
// so that a message of many parts never has all of them made at once. Parts made for the walk
// are kept (in Kept) only when a file refers to them.
class TPartCollector {
public:
  TPartCollector(IMimeSavePolicy& policy, const TMimeMsg& msg) : FPolicy(policy), FMsg(msg) {}

  std::vector<TPartFile> Files;
  std::vector<std::unique_ptr<TMimeMsg>> Kept;
  std::vector<std::string> Problems;  // parts that could not be decoded
  bool TooDeep = false;
  std::set<TPartKey> PageParts;  // the text parts the pages are made of

  void Walk(const TMimeMsg& n, const std::string& f) {
    if (n.NestedTooDeep()) TooDeep = true;
    if (FPolicy.DecodePart(n)) {
      std::string data;
      bool decoded = true;
      try {
        data = n.DecodedBody();
      } catch (const EUuencodeDecodeError& e) {
        // A broken or empty uuencoded part: the rest of the message is still written.
        decoded = false;
        std::string_view content = n.ContentView();
        if (content.find_first_not_of(" \t\r\n") != std::string_view::npos)
          Problems.push_back("The part \"" + n.PartFileName(false) +
                             "\" could not be decoded and was not written (" + e.what() +
                             "): " + f);
        else decoded = true;  // empty: an empty file
      }
      if (decoded) {
        bool page = false;
        std::string name = PartTargetName(n, f, NoOtherBody(n), page);
        Add(n, name, page, std::move(data));
      }
      // The uuencoded blocks of an unspecified part are visited as parts of their own.
      if (n.MimeType == mtUnspecified)
        for (const auto& c : n.Parts) Walk(*c, f);
      return;
    }
    if (n.MimeSubType == stRfc822) {
      for (const auto& c : n.Parts) Walk(*c, AttachedMessageFileName(f));
      return;
    }
    bool gaveFile = false;
    n.ForEachPart(
        [&](const TMimeMsg& c) {
          const size_t before = Files.size();
          Walk(c, f);
          gaveFile = Files.size() != before;
        },
        [&](const TMimeMsg&) { return gaveFile; }, Kept);
  }

private:
  // Whether the message has no text other than the named parts (asked only for those).
  bool NoOtherBody(const TMimeMsg& n) {
    if (n.Disposition != cdUnspecified || !IsPlainOrHtml(n) || n.PartFileName(true).empty())
      return false;
    if (FNoOtherBody < 0) FNoOtherBody = HasBodyText(FMsg) ? 0 : 1;
    return FNoOtherBody == 1;
  }

  void Add(const TMimeMsg& n, const std::string& name, bool page, std::string data) {
    const bool text = IsTextLike(n);
    const bool html = n.MimeType == mtText && n.MimeSubType == stHtml;
    if (page) data = PartTextToUtf8(n, data, AnsiCodePage());
    if (page) PageParts.insert(PartKey(n));
    if (page) {
      auto it = FPageByName.find(name);
      if (it != FPageByName.end()) {
        // Text parts of one page follow each other on lines of their own.
        std::string& joined = Files[it->second].Data;
        if (!joined.empty() && joined.back() != '\n' && joined.back() != '\r' && !data.empty())
          joined += "\r\n";
        joined += data;
        Files[it->second].IsHtml = Files[it->second].IsHtml || html;
        return;
      }
      FPageByName.emplace(name, Files.size());
    }
    TPartFile file;
    file.FileName = name;
    file.IsText = text;
    file.IsPage = page;
    file.IsHtml = page && html;
    file.Data = std::move(data);
    file.Part = &n;
    Files.push_back(std::move(file));
  }

  IMimeSavePolicy& FPolicy;
  const TMimeMsg& FMsg;
  int FNoOtherBody = -1;
  std::unordered_map<std::string, size_t> FPageByName;
};

// The file a reference of a page points to: "cid:ID" the file of the part whose Content-ID is
// <ID>, a Content-Location the file of the part that has it; "" for any other reference.
std::string ResolvePageReference(std::string_view url, const TMimeMsg& page,
                                 const std::unordered_map<std::string, size_t>& byContentId,
                                 const std::vector<TPartFile>& files) {
  std::string ref = MimeTrim(url);
  if (ref.size() > 4 && SameTextAscii(std::string_view(ref).substr(0, 4), "cid:")) {
    auto it = byContentId.find("<" + ref.substr(4) + ">");
    if (it != byContentId.end() && files[it->second].Part != &page)
      return NativeFileName(files[it->second].FileName);
    return {};
  }
  for (const TPartFile& f : files)
    if (f.Part != &page && !f.IsPage && !f.Part->ContentLocation.empty() &&
        MimeTrim(f.Part->ContentLocation) == ref)
      return NativeFileName(f.FileName);
  return {};
}

std::string RemoteImagesLine(int count) {
  if (count <= 0) return {};
  return "<p>" +
         (count == 1 ? std::string("1 remote image was left out of this message.")
                     : std::to_string(count) + " remote images were left out of this message.") +
         "</p>\r\n";
}

// The message's text as a web page body, rendered as the view shows it from the text parts the
// save made pages of (and forwarded messages shown inline), with the pictures pointing to the
// files this save writes of them (pictures not written are left out).
TRenderedText RenderedPage(const TMimeMsg& msg, const std::set<TPartKey>& pageParts,
                           const std::vector<TPartFile>& files) {
  std::map<TPartKey, size_t> fileOf;
  for (size_t k = 0; k < files.size(); ++k)
    if (!files[k].IsPage) fileOf.emplace(PartKey(*files[k].Part), k);
  TRenderOptions options;
  options.AnsiCodePage = AnsiCodePage();
  options.ShowsText = [&](const TMimeMsg& part) { return pageParts.count(PartKey(part)) > 0; };
  options.PictureFile = [&](const TMimeMsg& part) -> std::string {
    auto it = fileOf.find(PartKey(part));
    return it == fileOf.end() ? std::string() : NativeFileName(files[it->second].FileName);
  };
  return RenderMessageText(msg, std::string(), options);
}

const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kUtf8Meta[] = "<meta charset=\"utf-8\">\r\n";

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMimeSaver

TMimeSaver::TMimeSaver(TMimeSaveOptions options, IMimeSavePolicy* policy, TArchiveWriter* writer)
    : Options(options), FPolicy(policy), FWriter(writer) {
  static TDefaultMimeSavePolicy defaultPolicy;
  if (!FPolicy) FPolicy = &defaultPolicy;
}

TArchiveWriter& TMimeSaver::Writer() const { return FWriter ? *FWriter : DefaultArchiveWriter(); }

bool TMimeSaver::MessageDate(const TMimeMsg& node, TDateTime& date) const {
  date = FPolicy->GetDate(node);
  if (date == 0) date = MessageDateFromHeaders(*node.Root());
  return date != 0;
}

int64_t TMimeSaver::StampTime(const TMimeMsg& msg) const {
  if (!Options.StampFileDate) return -1;
  TDateTime d = 0;
  return MessageDate(msg, d) ? UnixSeconds(d) : -1;
}

void TMimeSaver::ReportSaveProblem(const TMimeMsg& msg, const std::string& text,
                                   const std::string& fileName) {
  EMimeSaveError error(text);
  std::string name = fileName;
  FPolicy->SaveError(msg, std::string(), error, name);
}

TMimeSaver::TTarget TMimeSaver::ResolveTarget(const std::string& name, std::string_view content,
                                              bool dateKnown, TDateTime date,
                                              const std::set<std::string>* taken) {
  TTargetChoice choice = ChooseTarget(Writer(), name, content, dateKnown ? UnixSeconds(date) : -1,
                                      Options.CompareContents, taken);
  if (choice.Identical && choice.DateDiffers) SetFileDate(choice.Variant, choice.Name, date);
  return TTarget{std::move(choice.Name), choice.Identical};
}

bool TMimeSaver::WriteWithRetry(const TMimeMsg& sender, const std::string& stream,
                                const std::string& base, std::string& name, int64_t mtime,
                                const std::function<void(const std::string&)>& written) {
  bool done = false;
  while (true) {
    try {
      const std::string fsName = MimeFileSystemName(name);
      const int err = Writer().WriteNew(fsName, stream, mtime);
      const size_t slash = fsName.rfind('/');
      if (err == EEXIST && slash != std::string::npos && slash > 0 &&
          Writer().DistrustFolder(fsName.substr(0, slash))) {
        // The name was free by what this writer wrote into a folder it made, yet taken (by a
        // file of another name's numbering): the next name free on disk.
        name = ChooseTarget(Writer(), base, stream, mtime, false, nullptr, true).Name;
        continue;
      }
      if (err) ThrowFileError("Cannot create file", name, err);
      RememberWritten(Writer(), base, name, stream, mtime);
      done = true;
      written(name);
      return true;
    } catch (const std::exception& e) {
      if (!FPolicy->SaveError(sender, stream, e, name)) return done;
    }
  }
}

void TMimeSaver::SaveAs(const TMimeMsg& msg, const std::string& FileName, TSaveType saveType) {
  if (!FPolicy->BeforeSave(msg)) return;
  const std::string f = MimeTrim(FileName);
  switch (saveType) {
    case stMailWithAttachments:
    case stMailTextOnly:
    case stReserved4:
    case stHeaderOnly:
    case stBodyOnly: RawSave(msg, f, saveType); break;
    case stTextPreferredWithAttachments:
    case stTextPreferred:
    case stWebPreferredWithAttachments:
    case stWebPreferred:
    case stAttachmentsOnly: {
      bool tooDeep = false;
      const size_t files = ExtractParts(msg, f, tooDeep);
      if (tooDeep)
        ReportSaveProblem(
            msg,
            "Message parts nested more than " + std::to_string(kMaxMimeDepth) +
                " levels deep were not opened up, their text is kept as one text part: " + f,
            f);
      if (files == 0 && saveType != stAttachmentsOnly && HasText(msg))
        ReportSaveProblem(
            msg, "Nothing of the message was saved (no page or file was made of it): " + f, f);
      FPolicy->Saved(msg, std::string(), false);
      break;
    }
    default: break;
  }
}

void TMimeSaver::RawSave(const TMimeMsg& msg, const std::string& fileName, TSaveType saveType) {
  std::string stream;
  if (saveType == stMailTextOnly) {
    stream = msg.WithoutAttachments();
  } else {
    const bool header = saveType == stMailWithAttachments || saveType == stHeaderOnly;
    const bool body = saveType == stMailWithAttachments || saveType == stBodyOnly;
    const std::string_view bodyView = msg.SaveBodyView();
    stream.reserve((header ? msg.Header.Text.size() : 0) + (body ? bodyView.size() : 0));
    if (header) stream += msg.Header.Text;
    if (body) stream += bodyView;
  }

  std::string base = fileName;
  FPolicy->GetFileName(msg, base);
  TDateTime msgDate = 0;
  const bool known = MessageDate(msg, msgDate);
  TTarget target = ResolveTarget(base, stream, known, msgDate);
  if (target.Identical) return;
  std::string name = std::move(target.Name);
  if (!FPolicy->WriteMessage(msg, stream, name)) return;
  const int64_t mtime = Options.StampFileDate && known ? UnixSeconds(msgDate) : -1;
  WriteWithRetry(msg, stream, base, name, mtime,
                 [&](const std::string& written) { FPolicy->Saved(msg, written, true); });
}

size_t TMimeSaver::ExtractParts(const TMimeMsg& msg, const std::string& fileName, bool& tooDeep) {
  TPartCollector collector(*FPolicy, msg);
  collector.Walk(msg, fileName);
  tooDeep = collector.TooDeep;
  for (const std::string& problem : collector.Problems) ReportSaveProblem(msg, problem, fileName);
  std::vector<TPartFile>& files = collector.Files;

  // Content IDs of the parts, for the links between the files.
  std::unordered_map<std::string, size_t> byContentId;
  for (size_t k = 0; k < files.size(); ++k)
    if (!files[k].IsPage) byContentId.emplace(files[k].Part->ContentID, k);
  const bool addInfo = Options.AddMailInfo && !msg.InAttachedMessage();
  std::set<std::string> taken;  // the names the files of this save have
  bool rendered = false;        // the web page of the message's text is made
  // The web page is the page made from HTML when there is one (a plain text page made into
  // HTML beside it keeps its own text), else the plain text page made into HTML.
  const bool htmlPages = std::any_of(files.begin(), files.end(),
                                     [](const TPartFile& f) { return f.IsPage && f.IsHtml; });

  for (size_t k = 0; k < files.size(); ++k) {
    TPartFile& file = files[k];
    const TMimeMsg& part = *file.Part;
    std::string name = file.FileName;
    int remoteImages = 0;
    bool htmlPage = false;
    if (file.IsPage) {
      const bool toHtm = EndsWith(name, ".txt") && Options.TextToHtml;
      if (toHtm) name.replace(name.size() - 4, 4, ".htm");
      if (!rendered && (file.IsHtml || (toHtm && !htmlPages))) {
        // The message's web page holds all of its text as the view shows it: every text part
        // of the pages in order with the pictures between them, forwarded messages inline,
        // sanitized (its own pictures point to their saved files, nothing remote is loaded).
        rendered = true;
        TRenderedText text = RenderedPage(msg, collector.PageParts, files);
        file.Data = "<html><body>" + text.Html + "</body></html>\r\n";
        remoteImages = text.RemoteImagesRemoved;
        htmlPage = true;
      } else if (file.IsHtml) {
        // A further page of HTML (beside a page made from plain text): safe to open as well.
        TSanitizeOptions options;
        options.ResolveResource = [&](std::string_view url) {
          return ResolvePageReference(url, part, byContentId, files);
        };
        TSanitizeReport report;
        file.Data = SanitizeMailHtml(file.Data, options, report);
        remoteImages = report.RemoteImagesRemoved;
        htmlPage = true;
      } else if (toHtm) {
        file.Data = PlainTextToHtml(file.Data);
        htmlPage = true;
      }
      FPolicy->PartText(part, file.Data);
    }
    FPolicy->GetFileName(part, name);
    file.FileName = name;
    if (file.IsPage) {
      const bool htm = EndsWith(name, ".htm");
      std::string head;
      if (htm || htmlPage) head = kUtf8Meta + RemoteImagesLine(remoteImages);
      else head = kUtf8Bom;
      if (addInfo) {
        if (htm) head += msg.MailInfoHtml();
        else if (EndsWith(name, ".txt")) head += msg.MailInfoText();
      }
      file.Data.insert(0, head);
    }

    TDateTime partDate = 0;
    const bool known = MessageDate(part, partDate);
    TTarget target = ResolveTarget(file.FileName, file.Data, known, partDate, &taken);
    taken.insert(target.Name);
    if (target.Identical) {
      FPolicy->PartSaved(part, target.Name, false);
      continue;
    }
    name = std::move(target.Name);
    bool written = false;
    if (FPolicy->WritePart(part, file.Data, name))
      written = WriteWithRetry(part, file.Data, file.FileName, name, StampTime(msg),
                               [&](const std::string& n) { FPolicy->PartSaved(part, n, true); });
    if (written) taken.insert(name);
    if (!written) FPolicy->PartSaved(part, name, false);
    std::string().swap(file.Data);  // written: the decoded data is not needed any more
  }
  return files.size();
}

}  // namespace corvana
