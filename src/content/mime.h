#pragma once
// The MIME model of one message: a tree of TMimeMsg nodes over the raw text of the message.
//
// The root keeps the whole message text alive; every other node is a region (start and length)
// of that same text, so no body bytes are copied. Only the header text of each node is copied
// into its TMimeHeader, and an attached message in base64 or quoted-printable keeps its decoded
// text as the text of its own tree. The line break before a delimiter line belongs to the
// delimiter (RFC 2046): it stays in the region of the part before it (a mail file saved as
// text only keeps it), but is no part of that part's content. The parser never fails towards its
// caller: every problem it meets is appended as one line (followed by CR LF) to the node's Errors
// text and parsing goes on with what could be read.
//
// The tree is the model only. Turning it into files (the raw message, the message without the
// bodies of its attachments, its header or body alone, or its decoded parts as separate files)
// is the job of a TMimeSaver (content/mimesaver.h), which holds the options of a save and the
// policy that steers it; one parsed message can be saved by any number of savers.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/mimedecl.h"
#include "platform/datetime.h"
#include "platform/error.h"

namespace corvana {

// What an archiving profile writes (the profile's save type number). TMimeSaver::SaveAs acts on
// 2..11.
enum TSaveType : uint8_t {
  stGroup = 0,
  stDoNotArchive = 1,
  stMailWithAttachments = 2,           // the raw message as a mail file
  stMailTextOnly = 3,                  // a mail file without the contents of non-text parts
  stReserved4 = 4,                     // writes an empty file
  stTextPreferredWithAttachments = 5,  // 5..9: decoded parts; the save policy decides which
  stTextPreferred = 6,
  stWebPreferredWithAttachments = 7,
  stWebPreferred = 8,
  stAttachmentsOnly = 9,
  stHeaderOnly = 10,  // the raw header text only
  stBodyOnly = 11,    // the raw body only
  stAlwaysSkip = 12,
  stStoreFileCopy = 13,
  stReserved14 = 14,
};

// The save type of a profile's number; none for a number outside 0..14.
std::optional<TSaveType> SaveTypeFromNumber(int number);

// Raised inside the classification of a node and caught there; never reaches a caller.
class EUnknownType : public Exception {
public:
  using Exception::Exception;
};
class EUnknownSubType : public Exception {
public:
  using Exception::Exception;
};
class EIncorrectSubType : public Exception {
public:
  using Exception::Exception;
};
class EUnknownEncoding : public Exception {
public:
  using Exception::Exception;
};
class ENoType : public Exception {
public:
  using Exception::Exception;
};
// A file operation of a save failed (what() names the file and the system's reason).
class EMimeFileError : public Exception {
public:
  using Exception::Exception;
};
// A save of decoded parts could not save all of the message (parts nested too deep to be
// opened up, or nothing at all saved of a message that has text). It reaches the caller only
// through the save policy's SaveError (with an empty stream; a retry is not made).
class EMimeSaveError : public Exception {
public:
  using Exception::Exception;
};

// A region of a text. Text is set only on a node that owns its text (the root, a node made for
// a uuencoded block, or the decoded text of an encoded attached message); Start points into the
// owning node's text.
struct TStringPart {
  std::string Text;
  const char* Start = nullptr;
  size_t Length = 0;
  std::string_view View() const {
    return Start ? std::string_view(Start, Length) : std::string_view();
  }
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
  // The value of the first field of that name alone (a field that came again is left out).
  std::string FirstValue(std::string_view name) const;
  std::string NameAt(int index) const;
  std::string ValueAt(int index) const;

  // Fills Fields from Text (the header parsing of the mail format, tolerant of broken lines).
  void Parse();

private:
  void Store(std::string name, std::string value);
  std::unordered_map<std::string, int> FIndex;  // lower-case name -> first line
  std::vector<size_t> FFirstLength;  // per line: length of the first value (npos: the whole)
};

class TMimeMsg;

// The child parts of a node. The parts of a multipart are made when they are first looked at
// (a save that needs no parts, such as the raw mail file, never makes them); until then the
// multipart holds only where each part stands in the text. Making them is no change of the
// model (a const look makes them too): the list is a cache of what the text already says.
class TMimeParts {
public:
  using TList = std::vector<std::unique_ptr<TMimeMsg>>;
  explicit TMimeParts(const TMimeMsg* owner) : FOwner(owner) {}
  ~TMimeParts();
  TMimeParts(const TMimeParts&) = delete;
  TMimeParts& operator=(const TMimeParts&) = delete;
  TList::iterator begin() { return List().begin(); }
  TList::iterator end() { return List().end(); }
  TList::const_iterator begin() const { return List().begin(); }
  TList::const_iterator end() const { return List().end(); }
  size_t size() const { return List().size(); }
  bool empty() const { return List().empty(); }
  const std::unique_ptr<TMimeMsg>& operator[](size_t i) const { return List()[i]; }
  const std::unique_ptr<TMimeMsg>& at(size_t i) const { return List().at(i); }
  const std::unique_ptr<TMimeMsg>& front() const { return List().front(); }
  const std::unique_ptr<TMimeMsg>& back() const { return List().back(); }

private:
  friend class TMimeMsg;
  TList& List() const;
  const TMimeMsg* FOwner;
  mutable TList FItems;
};

// Nesting of multiparts and attached messages beyond this depth is not opened up (the deeper
// node keeps its body as one text part and logs "Error on getting message parts").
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
  TMimeParts Parts{this};
  TMimeMsg* Parent = nullptr;
  TMimeSubTypeIndex MimeSubType = stUnspecified;
  TMimeTypeIndex MimeType = mtUnspecified;
  TStringPart Body;
  std::string Charset;
  std::string MimeVersion;
  TEncodingIndex Encoding = ceUnspecified;
  // What the parser met, one line (CR LF after it) per problem. Written while the node is
  // built; reading the node (FieldValue and the other const queries) never adds to it.
  std::string Errors;
  std::string ContentID;
  std::string ContentLocation;
  std::string Preamble;
  std::string Boundary;
  TDispositionIndex Disposition = cdUnspecified;

  int PartCount() const { return static_cast<int>(Parts.size()); }
  TMimeMsg* Part(int index) const { return Parts.at(static_cast<size_t>(index)).get(); }
  TMimeMsg* Root();
  const TMimeMsg* Root() const;
  // True when some proper ancestor is a message/rfc822 node.
  bool InAttachedMessage() const;
  bool HasField(std::string_view name) const { return Header.IndexOfName(name) >= 0; }
  // The cleaned value of a header field; with splitParameters its parameters come back as
  // separate lines (CR LF between). A value that cannot be read gives "" (the parser, which
  // reads the fields it classifies by, logs "Error on retrieving value of %s field" for it).
  std::string FieldValue(std::string_view name, bool splitParameters) const;
  // The value of the first field of that name only, as pages and the information block show
  // it (a field that came again is left out; FieldValue joins them with ";;").
  std::string FirstFieldValue(std::string_view name, bool splitParameters,
                              bool decodeWords = true) const;
  // The same without decoding encoded words (for names converted from their own charsets).
  std::string UndecodedFieldValue(std::string_view name, bool splitParameters) const;
  // The body as a string of Body.Length bytes, copied up to its first zero byte (zeros after).
  std::string BodyText() const;
  // The text of the node without its uuencoded blocks: the body of an unspecified node with
  // each block (from its "begin" line through its "end" line) left out; any other node's body.
  // withoutTrail: without the line break at its end that belongs to the delimiter after the
  // part (what the part's content is; saving the message as text only keeps it).
  std::string TextWithoutBlocks(bool withoutTrail = false) const;
  // The content of the node as its decoding reads it: the body (the whole region of a node
  // without an empty line) without the delimiter's line break after it.
  std::string_view ContentView() const;
  // True when the node was nested too deep to be opened up: its body is kept whole, as one
  // text part.
  bool NestedTooDeep() const { return (FFlags & kTooDeep) != 0; }
  // True when the node's body was kept whole as one text part (no delimiter of its boundary
  // was found, or it was nested too deep).
  bool BodyKeptAsText() const { return (FFlags & kBodyAsText) != 0; }
  // The whole region of this node (header and body).
  std::string_view RegionView() const { return std::string_view(FStart, FLength); }
  // True when the node's region holds bytes but no empty line (CR LF CR LF): such a node has no
  // header fields and an empty body, and saving writes its whole region in place of the body.
  bool HasNoEmptyLine() const { return FLength > 0 && Header.Text.empty(); }

  // The raw body as a save writes it: a node without an empty line is all body, and the
  // uuencoded blocks of an unspecified body are part of it.
  std::string_view SaveBodyView() const;
  // The node's own body decoded by its transfer encoding (an unspecified node without its
  // uuencoded blocks, which are parts of their own). Raises on a broken uuencoded body.
  std::string DecodedBody() const;

  // --- texts a save is made of (mimesave.cpp) ---
  // The message without the bodies of its attachments (save type 3).
  std::string WithoutAttachments() const;
  // The file name of a part, as UTF-8 (see PartNameForFileSystem).
  std::string PartFileName(bool OnlyIfNamed) const;
  std::string MailInfoHtml() const;
  std::string MailInfoText() const;

  // Calls f for each child part in order. Parts not made yet are made one at a time for the call
  // and dropped after it, unless keep(child) says the caller holds on to them (the child is
  // then moved into kept); the tree itself is left as it was. Made parts are visited as they are.
  void ForEachPart(const std::function<void(const TMimeMsg&)>& f,
                   const std::function<bool(const TMimeMsg&)>& keep,
                   std::vector<std::unique_ptr<TMimeMsg>>& kept) const;

private:
  friend class TMimeParts;
  // A child that keeps a text of its own (an encoded attached message, decoded).
  TMimeMsg(const TMimeMsg* parent, std::string ownText, int depth);
  // trail: bytes at the end of the region that belong to the delimiter line after it.
  TMimeMsg(const TMimeMsg* parent, const char* start, size_t length, const std::string* text,
           int depth, uint8_t trail);
  void Build(const char* start, size_t length);
  void LogError(std::string_view text);
  void Classify();
  void SplitMultipart();
  void MakeParts() const;
  std::unique_ptr<TMimeMsg> MakePart(size_t index) const;
  bool PartsPending() const { return !FRegions.empty() && FPartsNotMade; }
  void AddBodyAsText();
  void ScanUuencoded();
  // The value, or none when it could not be read.
  std::optional<std::string> FieldValueOf(std::string_view name, bool splitParameters,
                                          bool decodeWords, bool firstOnly = false) const;
  // FieldValue for the parser: a value that cannot be read is logged in Errors.
  std::string ParsedFieldValue(std::string_view name, bool splitParameters);

  const std::string* FText = nullptr;  // the owning text (root or uuencoded block)
  // Where the parts of a multipart stand (offset into the owning text, length, and the line
  // break at its end that belongs to the next delimiter) until they are made.
  struct TRegion {
    size_t Offset = 0;
    size_t Length = 0;
    uint8_t Trail = 0;
  };
  mutable std::vector<TRegion> FRegions;
  mutable bool FPartsNotMade = false;
  const char* FStart = nullptr;  // this node's region
  size_t FLength = 0;
  int FDepth = 0;
  static constexpr uint8_t kTooDeep = 1, kBodyAsText = 2, kDecodedChild = 4;
  uint8_t FFlags = 0;
  // The line break at the end of this node's region that belongs to the delimiter line after
  // it (RFC 2046): no part of the content.
  uint8_t FTrail = 0;
  // A uuencoded block's place in its parent's body (with the line break after "end").
  uint32_t FBlockStart = 0;
  uint32_t FBlockLength = 0;
};

// The date of a node from its own header ("Received", then "Date"); 0 when none. A date with a
// time zone ("+0900", "GMT", "EST" ...) is the local date-time of that instant; one without is
// taken as local time.
TDateTime MessageDateFromHeaders(const TMimeMsg& node);
// The zone of a date line (lower case) in minutes east of UTC; false when the line has none.
bool ParseMailDateZone(std::string_view line, int& offsetMinutes);
// One line of a date field ("4 mar 2003 09:05:07 +0100", lower case); 0 when none.
TDateTime ParseMailDateLine(std::string_view line);

// --- helpers shared by the model and saving ---
// A header value without its parenthesised comments (nested, with quoted pairs; quoted strings
// are kept); each comment leaves one blank.
std::string WithoutComments(std::string_view value);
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
// Part names are at most this many bytes (UTF-8), which leaves room for a numbering suffix
// within the 255 bytes a file name may have.
constexpr size_t kMaxPartNameBytes = 240;
// A part's file name (UTF-8) made fit for the file system: control characters (below 32, DEL,
// U+0080..U+009F) become '_' and a name longer than kMaxPartNameBytes is shortened before its
// extension, never inside a UTF-8 sequence.
std::string PartNameForFileSystem(std::string_view utf8);
// True when a file (not a folder) of that name exists.
bool MimeFileExists(const std::string& name);

}  // namespace corvana
