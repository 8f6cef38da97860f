#pragma once
// The MIME model of one message: a tree of TMimeMsg nodes over the raw text of the message.
//
// The root keeps the whole message text alive; every other node is a region (start and length)
// of that same text, so no body bytes are copied. Only the header text of each node is copied
// into its TMimeHeader. The parser never fails towards its caller: every problem it meets is
// appended as one line (followed by CR LF) to the node's Errors text and parsing goes on with what
// could be read.
//
// Saving (SaveAs and the operations around it, implemented in mimesave.cpp) turns a tree into
// files: the raw message, the message without the bodies of its attachments, its header or body
// alone, or its decoded parts as separate files. Callers steer it through the options and hooks
// of the node they call SaveAs on.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/datetime.h"
#include "platform/error.h"

namespace corvana {

// What an archiving profile writes (the profile's save type number). SaveAs acts on 2..11.
enum TSaveType : uint8_t {
  stGroup = 0,
  stDoNotArchive = 1,
  stMailWithAttachments = 2,          // the raw message as a mail file
  stMailTextOnly = 3,                 // a mail file without the contents of non-text parts
  stReserved4 = 4,                    // writes an empty file
  stTextPreferredWithAttachments = 5, // 5..9: decoded parts; the caller's OnDecodePart decides
  stTextPreferred = 6,
  stWebPreferredWithAttachments = 7,
  stWebPreferred = 8,
  stAttachmentsOnly = 9,
  stHeaderOnly = 10,                  // the raw header text only
  stBodyOnly = 11,                    // the raw body only
  stAlwaysSkip = 12,
  stStoreFileCopy = 13,
  stReserved14 = 14,
};

// Raised inside the classification of a node and caught there; never reaches a caller.
class EUnknownType : public Exception { public: using Exception::Exception; };
class EUnknownSubType : public Exception { public: using Exception::Exception; };
class EIncorrectSubType : public Exception { public: using Exception::Exception; };
class EUnknownEncoding : public Exception { public: using Exception::Exception; };
class ENoType : public Exception { public: using Exception::Exception; };
// A file operation of a save failed (what() names the file and the system's reason).
class EMimeFileError : public Exception { public: using Exception::Exception; };

// A region of a text. Text is set only on a node that owns its text (the root, or a node made
// for a uuencoded block); Start points into the owning node's text.
struct TStringPart {
  std::string Text;
  const char* Start = nullptr;
  size_t Length = 0;
  std::string_view View() const { return Start ? std::string_view(Start, Length) : std::string_view(); }
};

// The parsed header of one node. Fields holds lines "name=value" in the order the names first
// appear; a field that comes again is appended to the first value with ";;" between them.
class TMimeHeader {
public:
  std::vector<std::string> Fields;
  std::string Text;  // the raw header text up to and including the first empty line

  // Index of the first line whose name (the text before its first '=') equals name ignoring
  // ASCII case; -1 when none.
  int IndexOfName(std::string_view name) const;
  // The value of that line ("" when none).
  std::string Values(std::string_view name) const;
  std::string NameAt(int index) const;
  std::string ValueAt(int index) const;

  // Fills Fields from Text (the header parsing of the mail format, tolerant of broken lines).
  void Parse();

private:
  void Store(std::string name, std::string value);
  std::unordered_map<std::string, int> FIndex;  // lower-case name -> first line
};

class TMimeMsg;
class TArchiveWriter;

// Hooks (each optional). A bool& or std::string& argument may be changed by the hook.
using TMimeProceedEvent = std::function<void(TMimeMsg& Sender, bool& Proceed)>;
using TMimeDecodePartEvent = std::function<void(TMimeMsg& Part, bool& Decode)>;
using TMimeFileNameEvent = std::function<void(TMimeMsg& Part, std::string& FileName)>;
using TMimeDateEvent = std::function<void(TMimeMsg& Sender, TDateTime& Date)>;
using TMimePartTextEvent = std::function<void(TMimeMsg& Part, std::string& Text)>;
using TMimeWriteEvent =
    std::function<void(TMimeMsg& Sender, const std::string& Stream, bool& Write, std::string& FileName)>;
using TMimeSavedEvent =
    std::function<void(TMimeMsg& Sender, const std::string& FileName, bool Written)>;
using TMimeSaveErrorEvent =
    std::function<void(TMimeMsg& Sender, const std::string& Stream, const std::exception& Error,
                       bool& Retry, std::string& FileName)>;

// One output of an extraction, in the order the parts were met.
struct TTempFile {
  std::string FileName;
  bool IsText = false;
  std::string Text;
  TMimeMsg* Part = nullptr;
};

// Nesting of multiparts and attached messages beyond this depth is not opened up (the deeper
// node keeps its body as one part and logs "Error on getting message parts").
constexpr int kMaxMimeDepth = 64;

class TMimeMsg {
public:
  // Builds the whole tree for a message text; never raises for bad content.
  explicit TMimeMsg(std::string RawText);
  ~TMimeMsg();
  TMimeMsg(const TMimeMsg&) = delete;
  TMimeMsg& operator=(const TMimeMsg&) = delete;

  // --- the model ---
  TMimeHeader Header;
  std::vector<std::unique_ptr<TMimeMsg>> Parts;
  std::optional<std::string> Decoded;  // set only during a save
  TMimeMsg* Parent = nullptr;
  bool StampFileDate = false;
  uint16_t MimeSubType = 845;
  uint8_t MimeType = 19;
  TStringPart Body;
  std::string Charset;
  std::string MimeVersion;
  uint8_t Encoding = 8;
  mutable std::string Errors;
  std::string ContentID;
  std::string ContentLocation;
  std::string Preamble;
  std::string Boundary;
  uint8_t Disposition = 4;
  bool CompareContents = false;
  bool AddMailInfo = false;
  bool TextToHtml = false;

  TMimeDecodePartEvent OnDecodePart;
  TMimeSavedEvent OnPartSaved;
  TMimeSavedEvent OnSaved;
  TMimeProceedEvent OnBeforeSave;
  TMimeFileNameEvent OnGetFileName;
  TMimePartTextEvent OnPartText;
  TMimeDateEvent OnGetDate;
  TMimeWriteEvent OnWriteMessage;
  TMimeWriteEvent OnWritePart;
  TMimeSaveErrorEvent OnSaveError;
  // Where saves write (the archive run's writer); none: this node's root's, else the default.
  TArchiveWriter* Writer = nullptr;

  int PartCount() const { return static_cast<int>(Parts.size()); }
  TMimeMsg* Part(int index) const { return Parts.at(static_cast<size_t>(index)).get(); }
  TMimeMsg* Root();
  const TMimeMsg* Root() const;
  // True when some proper ancestor is a message/rfc822 node.
  bool InAttachedMessage() const;
  bool HasField(std::string_view name) const { return Header.IndexOfName(name) >= 0; }
  // The cleaned value of a header field; with splitParameters its parameters come back as
  // separate lines (CR LF between). Failures log "Error on retrieving value of %s field" and give "".
  std::string FieldValue(std::string_view name, bool splitParameters) const;
  // The body as a string of Body.Length bytes, copied up to its first zero byte (zeros after).
  std::string BodyText() const;
  // The whole region of this node (header and body).
  std::string_view RegionView() const { return std::string_view(FStart, FLength); }
  // True when the node's region holds bytes but no empty line (CR LF CR LF): such a node has no
  // header fields and an empty body, and saving writes its whole region in place of the body.
  bool HasNoEmptyLine() const { return FLength > 0 && Header.Text.empty(); }

  // --- saving (mimesave.cpp) ---
  // The only entry point for callers. FileName is a file-system path ('/' delimiters, UTF-8; a
  // '\' is a character of a name); the names of parts made from the message are added to its
  // folder. Every file name handed to a hook is such a path. Files are written through Writer.
  void SaveAs(const std::string& FileName, int SaveType);
  void DecodeParts(bool Recursive);
  void FreeDecoded(bool Recursive);
  void ExtractParts(const std::string& FileName, bool VisitChildren, bool JoinTextParts);
  std::string WithoutAttachments() const;
  std::string PartFileName(bool OnlyIfNamed) const;
  bool MessageDate(TDateTime& Date);
  std::string MailInfoHtml() const;
  std::string MailInfoText() const;

private:
  struct TSearchCache;
  TMimeMsg(TMimeMsg* parent, const char* start, size_t length, const std::string* text, int depth,
           TSearchCache* cache);
  void Build(const char* start, size_t length, TSearchCache* cache);
  void LogError(std::string_view text) const;
  void Classify();
  void SplitMultipart(TSearchCache* cache);
  void ScanUuencoded();
  std::string SaveBodyView() const;
  void RawSave(const std::string& FileName, int SaveType);
  // The mail's date as file time when files are stamped, else -1.
  int64_t StampTime();
  TArchiveWriter& FileWriter();

  const std::string* FText = nullptr;  // the owning text (root or uuencoded block)
  const char* FStart = nullptr;        // this node's region
  size_t FLength = 0;
  int FDepth = 0;
};

// The date of a node from its own header ("Received", then "Date"); 0 when none.
TDateTime MessageDateFromHeaders(const TMimeMsg& node);
// One line of a date field ("4 mar 2003 09:05:07 +0100", lower case); 0 when none.
TDateTime ParseMailDateLine(std::string_view line);

// --- helpers shared by the model and saving ---
// Delphi-style Trim: drops bytes up to ' ' at both ends.
std::string MimeTrim(std::string_view s);
// Lines of a text as a string list reads them (CR LF, CR or LF end a line).
std::vector<std::string> MimeSplitLines(std::string_view text);
// The first line of a text.
std::string MimeFirstLine(std::string_view text);
// The value of the first line "name=value" among lines whose name equals name ignoring case.
std::string MimeLineValue(const std::vector<std::string>& lines, std::string_view name);
// A file name as it reaches the file system: zero bytes made '_'. The name must already be a
// file-system path ('/' delimiters, UTF-8).
std::string MimeFileSystemName(std::string_view name);
// True when a file (not a folder) of that name exists.
bool MimeFileExists(const std::string& name);

}  // namespace corvana
