#pragma once
// The built-in MIME vocabulary. Every MIME node is classified by looking its type, subtype,
// transfer encoding and disposition up in fixed tables compiled into the program; a node keeps
// the index of the matching entry. Lookups ignore ASCII letter case and take the first entry
// that matches. The last two entries of each table are sentinels: "unknown ..." for a name that
// was given but is not in the table, "unspecified ..." for a missing name.
//
// The tables also say which subtypes belong to which type, and give file extensions to some
// subtypes, from which a part without a file name of its own gets one (NameFromType).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace corvana {

constexpr int kMimeTypeCount = 20;
constexpr int kMimeSubTypeCount = 846;
constexpr int kEncodingCount = 9;
constexpr int kDispositionCount = 5;

// Type indices (8 bits), in table order.
enum TMimeTypeIndex : uint8_t {
  mtApplication = 0,
  mtAudio = 1,
  mtChemical = 2,
  mtImage = 3,
  mtMessage = 4,
  mtModel = 5,
  mtMultipart = 6,
  mtMusic = 7,
  mtPaleovu = 8,
  mtText = 9,
  mtUlead = 10,
  mtVideo = 11,
  mtWindows = 12,
  mtWww = 13,
  mtXConference = 14,
  mtXlg = 15,
  mtXMusic = 16,
  mtXWorld = 17,
  mtUnknown = 18,      // "unknown MIME type"
  mtUnspecified = 19,  // "unspecified MIME type"
};

// Transfer-encoding indices (8 bits), in table order.
enum TEncodingIndex : uint8_t {
  ce7Bit = 0,
  ce8Bit = 1,
  ceBase64 = 2,
  ceBinary = 3,
  ceQuotedPrintable = 4,
  ceUuencode = 5,
  ceXUuencode = 6,
  ceUnknown = 7,      // "unknown transfer encoding"
  ceUnspecified = 8,  // "unspecified transfer encoding"
};

// Disposition indices (8 bits), in table order.
enum TDispositionIndex : uint8_t {
  cdInline = 0,
  cdAttachment = 1,
  cdMultipartMessage = 2,
  cdUnknown = 3,      // "unknown content disposition"
  cdUnspecified = 4,  // "unspecified content disposition"
};

// Subtype indices (16 bits); the program refers to these by name, and the other entries of the
// 846 of the table are values of the same type without a name of their own.
enum TMimeSubTypeIndex : uint16_t {
  stText = 0,  // "#text#"
  stAlternative = 5,
  stBasic = 17,
  stDigest = 41,
  stEnriched = 55,
  stGif = 71,
  stHtml = 82,
  stJpeg = 104,
  stMixed = 127,
  stOctetStream = 155,
  stPlain = 178,
  stRelated = 193,
  stRfc822 = 197,
  stRichText = 199,
  stXUuencode = 811,
  stUnknown = 844,      // "unknown MIME subtype"
  stUnspecified = 845,  // "unspecified MIME subtype"
};

// The tables in index order.
std::span<const std::string_view> MimeTypeNames();     // 20 entries
std::span<const std::string_view> MimeSubTypeNames();  // 846 entries
std::span<const std::string_view> EncodingNames();     // 9 entries
std::span<const std::string_view> DispositionNames();  // 5 entries

// The name of an index; an index outside its table gives the table's "unknown" sentinel name.
std::string_view MimeTypeName(int type);
std::string_view MimeSubTypeName(int subType);
std::string_view EncodingName(int encoding);
std::string_view DispositionName(int disposition);

// First entry equal to name ignoring ASCII case. No match (an empty name included) gives the
// "unknown" sentinel: type 18, subtype 844, encoding 7, disposition 3. Callers map a missing
// (empty) name to the "unspecified" sentinel themselves.
TMimeTypeIndex LookupMimeType(std::string_view name);
TMimeSubTypeIndex LookupMimeSubType(std::string_view name);
TEncodingIndex LookupEncoding(std::string_view name);
TDispositionIndex LookupDisposition(std::string_view name);

// True when the subtype belongs to the type's row of allowed subtypes. The "unknown MIME type"
// row is empty; the "unspecified MIME type" row holds only "unspecified MIME subtype". Indices
// outside the tables give false.
bool IsSubTypeAllowed(int subType, int type);
// The subtypes allowed for a type, ascending (empty for an index outside the table).
std::span<const uint16_t> AllowedSubTypes(int type);

// File extension of a subtype with its dot (".txt", ".htm", ".eml", ...), or "" when the subtype
// has none. The type plays no part.
std::string_view SubTypeExtension(int subType);

// Replaces the characters a Windows file name cannot hold: each of '"' '*' '/' ':' ';' '<' '>'
// '?' '|' becomes '_'; a name that begins with '.' gets "_" in front, so a name is never "." or
// ".." and never hidden. Backslash, control characters and bytes from 128 up stay as they are:
// the result is one name, and a '\' in it is a character of that name, not a folder delimiter.
// The empty name stays empty (callers use it as "no name").
std::string SafeFileName(std::string_view text);

// File name for a part that has no name of its own, from its type and subtype:
//   no extension         -> type name + "_" + subtype name + ".txt"
//   ("application_octet-stream.txt") extension but ".eml" -> type name + extension ("image.jpg",
//   "text.htm")
//   ".eml"               -> "Message.eml" when the node has no children (firstChildSubject is
//                           null), else the first child's Subject value (as FieldValue gives it,
//                           without parameter splitting) + ".eml", encoded words decoded once
//                           more over the whole name.
// The result has gone through SafeFileName.
std::string NameFromType(int mimeType, int mimeSubType, const std::string* firstChildSubject);

// The same for a MIME node that has the members MimeType, MimeSubType, PartCount(), Part(i)
// (a reference or a pointer) and FieldValue(name, splitParameters). The first child's subject is
// read only when the name needs it.
template <class TNode>
std::string NameFromType(const TNode& node) {
  if (SubTypeExtension(node.MimeSubType) == ".eml" && node.PartCount() > 0) {
    decltype(auto) child = node.Part(0);
    std::string subject;
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(child)>>) {
      subject = child->FieldValue("Subject", false);
    } else {
      subject = child.FieldValue("Subject", false);
    }
    return NameFromType(node.MimeType, node.MimeSubType, &subject);
  }
  return NameFromType(node.MimeType, node.MimeSubType, nullptr);
}

}  // namespace corvana
