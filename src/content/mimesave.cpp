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

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from) {
  if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && LowerAscii(hay[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

std::string ErrnoText(int err) { return std::strerror(err); }

[[noreturn]] void ThrowFileError(const char* what, const std::string& name, int err) {
  throw EMimeFileError(std::string(what) + " \"" + name + "\". " + ErrnoText(err));
}

// Writes data as a new file (whole or not at all, never over an existing entry), stamped with
// mtime (seconds since 1970) when it is not negative.
void WriteFileSafely(TArchiveWriter& writer, const std::string& name, std::string_view data,
                     int64_t mtime) {
  int err = writer.WriteNew(MimeFileSystemName(name), data, mtime);
  if (err) ThrowFileError("Cannot create file", name, err);
}

// The mail date as file time: seconds since 1970, -1 when the message has none.
int64_t UnixSeconds(TDateTime date) { return date == 0 ? -1 : LocalDateTimeToUnix(date); }

// Where new content of a name goes: the numbered variants of the name ('Mail.eml',
// 'Mail_001.eml', ...) are looked at in turn; a variant that is identical to the content (same
// date when contents are not compared, else same bytes) means the content is already saved.
// The writer remembers what it learnt of each variant, so saving many files of one name looks
// at each variant on disk once.
struct TTargetChoice {
  std::string Name;        // the free name, or the identical variant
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

TTargetChoice ChooseTarget(TArchiveWriter& writer, const std::string& base, std::string_view content,
                           int64_t mailTime, bool compareContents) {
  const std::string baseFs = MimeFileSystemName(base);
  TArchiveWriter::TVariantGroup& group = writer.Group(baseFs);
  auto nameOf = [&](int n) { return n == 0 ? base : NumberedName(base, n); };
  uint64_t contentHash = 0;
  bool contentHashed = false;
  auto identical = [&](TArchiveWriter::TVariant& v, TTargetChoice& c) {
    if (v.Size < 0) return false;  // a folder, link or other entry is never "the same file"
    const bool dateEqual = mailTime >= 0 && v.MTime == mailTime;
    if (dateEqual && !compareContents) {
      c.Identical = true;
      return true;
    }
    if (v.Size != static_cast<int64_t>(content.size())) return false;
    if (!contentHashed) {
      contentHash = TArchiveWriter::HashBytes(content);
      contentHashed = true;
    }
    if (v.Hashed && v.Hash != contentHash) return false;
    std::string fs = MimeFileSystemName(nameOf(v.Number));
    if (!v.Hashed) {
      int64_t size = 0;
      if (!TArchiveWriter::HashFile(fs, v.Hash, size)) return false;
      v.Size = size;
      v.Hashed = true;
      if (size != static_cast<int64_t>(content.size())) return false;
    }
    if (v.Hash != contentHash || !SameBytes(fs, content)) return false;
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
  while (true) {
    const int n = group.NextNumber;
    std::string name = nameOf(n);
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

int64_t TMimeMsg::StampTime() {
  if (!StampFileDate) return -1;
  TDateTime d = 0;
  return MessageDate(d) ? UnixSeconds(d) : -1;
}

TArchiveWriter& TMimeMsg::FileWriter() {
  TMimeMsg* r = Root();
  if (Writer) return *Writer;
  if (r->Writer) return *r->Writer;
  return DefaultArchiveWriter();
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
  TArchiveWriter& writer = FileWriter();
  std::string stream;
  if (S == stMailTextOnly) {
    stream = WithoutAttachments();
  } else {
    const std::string_view body = SaveBodyView();
    stream.reserve((S == 2 || S == 10 ? Header.Text.size() : 0) + (S == 2 || S == 11 ? body.size() : 0));
    if (S == 2 || S == 10) stream += Header.Text;
    if (S == 2 || S == 11) stream += body;
  }

  std::string target = F;
  if (OnGetFileName) OnGetFileName(*this, target);
  TDateTime msgDate = 0;
  const bool known = MessageDate(msgDate);
  const int64_t mailTime = known ? UnixSeconds(msgDate) : -1;
  TTargetChoice choice = ChooseTarget(writer, target, stream, mailTime, CompareContents);
  if (choice.Identical) {
    if (choice.DateDiffers) SetFileDate(choice.Variant, choice.Name, msgDate);
    return;
  }
  const std::string base = target;
  target = choice.Name;

  bool write = true;
  if (OnWriteMessage) OnWriteMessage(*this, stream, write, target);
  while (write) {
    write = false;
    try {
      const int64_t mtime = StampFileDate ? mailTime : -1;
      WriteFileSafely(writer, target, stream, mtime);
      RememberWritten(writer, base, target, stream, mtime);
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
  TArchiveWriter& writer = R.FileWriter();
  std::vector<std::unique_ptr<TMimeMsg>> kept;  // parts made for this save that records refer to
  std::vector<TTempFile> recs;
  std::unordered_map<std::string, size_t> textByName;

  auto targetName = [](TMimeMsg& n, const std::string& f) -> std::string {
    if (n.Disposition != cdInline || !IsTextLike(n)) {
      std::string own = n.PartFileName(true);
      if (!own.empty()) return FsFolderOf(f) + own;
    }
    if (IsTextLike(n) && !n.InAttachedMessage()) return NativeChangeExt(f, NativeFileExt(NameFromType(n)));
    return FsFolderOf(f) + TypeFileName(n);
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
    {
      TDateTime msgDate = 0;
      const bool known = part.MessageDate(msgDate);
      std::string_view content = rec.IsText ? std::string_view(rec.Text)
                                 : part.Decoded ? std::string_view(*part.Decoded)
                                                : std::string_view();
      TTargetChoice choice = ChooseTarget(writer, rec.FileName, content,
                                          known ? UnixSeconds(msgDate) : -1, R.CompareContents);
      if (choice.Identical) {
        if (choice.DateDiffers) SetFileDate(choice.Variant, choice.Name, msgDate);
        if (partSaved) partSaved(part, choice.Name, false);
        continue;
      }
      name = choice.Name;
    }

    if (rec.IsText) {
      bool retry;
      do {
        retry = false;
        std::string stream = rec.Text;
        bool write = true;
        if (R.OnWritePart) R.OnWritePart(R, stream, write, name);
        if (write) {
          try {
            const int64_t mtime = R.StampTime();
            WriteFileSafely(writer, name, stream, mtime);
            RememberWritten(writer, rec.FileName, name, stream, mtime);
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
          const int64_t mtime = R.StampTime();
          WriteFileSafely(writer, name, stream, mtime);
          RememberWritten(writer, rec.FileName, name, stream, mtime);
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
