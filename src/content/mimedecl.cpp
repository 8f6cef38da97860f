#include "content/mimedecl.h"
#include "platform/text.h"

#include <algorithm>
#include <cstddef>

#include "content/maildecode.h"

namespace corvana {

namespace {

#include "content/mimedecl_tables.inc"

// The range checks below use these constants and the lookups cast positions to the enums, so a
// table that grows or shrinks without its constant must stop the build.
static_assert(std::size(kMimeTypeNames) == kMimeTypeCount);
static_assert(std::size(kEncodingNames) == kEncodingCount);
static_assert(std::size(kDispositionNames) == kDispositionCount);
static_assert(std::size(kMimeSubTypeNames) == kMimeSubTypeCount);
static_assert(std::size(kMimeSubTypeSearchOrder) == kMimeSubTypeCount);
static_assert(std::size(kAllowedRows) == kMimeTypeCount);

// First entry of a small table equal to name ignoring case, or fallback.
template <std::size_t N>
uint8_t LookupSmall(const std::string_view (&table)[N], std::string_view name, uint8_t fallback) {
  for (std::size_t i = 0; i < N; ++i)
    if (SameTextAscii(table[i], name)) return static_cast<uint8_t>(i);
  return fallback;
}

// The index is a signed int so that a negative value is caught before it is used: MimeTypeName(-1)
// and MimeTypeName(20) both return entry 18.
template <std::size_t N>
std::string_view NameOf(const std::string_view (&table)[N], int index, int unknown) {
  if (index < 0 || index >= static_cast<int>(N)) index = unknown;
  return table[index];
}

}  // namespace

std::span<const std::string_view> MimeTypeNames() { return kMimeTypeNames; }
std::span<const std::string_view> MimeSubTypeNames() { return kMimeSubTypeNames; }
std::span<const std::string_view> EncodingNames() { return kEncodingNames; }
std::span<const std::string_view> DispositionNames() { return kDispositionNames; }

std::string_view MimeTypeName(int type) { return NameOf(kMimeTypeNames, type, mtUnknown); }
std::string_view MimeSubTypeName(int subType) {
  return NameOf(kMimeSubTypeNames, subType, stUnknown);
}
std::string_view EncodingName(int encoding) { return NameOf(kEncodingNames, encoding, ceUnknown); }
std::string_view DispositionName(int disposition) {
  return NameOf(kDispositionNames, disposition, cdUnknown);
}

TMimeTypeIndex LookupMimeType(std::string_view name) {
  return static_cast<TMimeTypeIndex>(LookupSmall(kMimeTypeNames, name, mtUnknown));
}
TEncodingIndex LookupEncoding(std::string_view name) {
  return static_cast<TEncodingIndex>(LookupSmall(kEncodingNames, name, ceUnknown));
}
TDispositionIndex LookupDisposition(std::string_view name) {
  return static_cast<TDispositionIndex>(LookupSmall(kDispositionNames, name, cdUnknown));
}

TMimeSubTypeIndex LookupMimeSubType(std::string_view name) {
  // The search order lists equal names (ignoring case) by ascending index, so the lower bound is
  // the first table entry that matches.
  const uint16_t* first = std::begin(kMimeSubTypeSearchOrder);
  const uint16_t* last = std::end(kMimeSubTypeSearchOrder);
  const uint16_t* it =
      std::lower_bound(first, last, name, [](uint16_t index, std::string_view key) {
        return CompareTextAscii(kMimeSubTypeNames[index], key) < 0;
      });
  if (it != last && SameTextAscii(kMimeSubTypeNames[*it], name))
    return static_cast<TMimeSubTypeIndex>(*it);
  return stUnknown;
}

std::span<const uint16_t> AllowedSubTypes(int type) {
  if (type < 0 || type >= kMimeTypeCount) return {};
  return {kAllowedRows[type].Items, kAllowedRows[type].Count};
}

bool IsSubTypeAllowed(int subType, int type) {
  // This check has to precede the cast below: 65536 would wrap to 0 and pass for the first
  // subtype.
  if (subType < 0 || subType >= kMimeSubTypeCount) return false;
  const std::span<const uint16_t> row = AllowedSubTypes(type);
  return std::binary_search(row.begin(), row.end(), static_cast<uint16_t>(subType));
}

std::string_view SubTypeExtension(int subType) {
  const auto* first = std::begin(kSubTypeExtensions);
  const auto* last = std::end(kSubTypeExtensions);
  const auto* it = std::lower_bound(
      first, last, subType, [](const TSubTypeExtension& e, int key) { return e.SubType < key; });
  if (it != last && it->SubType == subType) return it->Extension;
  return {};
}

std::string SafeFileName(std::string_view text) {
  std::string result;
  result.reserve(text.size() + 1);
  if (!text.empty() && text.front() == '.') result.push_back('_');
  for (const char c : text) result.push_back(IsReservedInFileName(c) ? '_' : c);
  return result;
}

std::string NameFromType(int mimeType, int mimeSubType, const std::string* firstChildSubject) {
  const std::string_view typeName = MimeTypeName(mimeType);
  const std::string_view extension = SubTypeExtension(mimeSubType);
  std::string name;
  if (extension.empty()) {
    const std::string_view subTypeName = MimeSubTypeName(mimeSubType);
    // The 5 covers "_" and ".txt".
    name.reserve(typeName.size() + subTypeName.size() + 5);
    name.append(typeName).append("_").append(subTypeName).append(".txt");
  } else if (extension != ".eml") {
    name.append(typeName).append(extension);
  } else if (firstChildSubject == nullptr) {
    name = "Message.eml";
  } else {
    name = *firstChildSubject + ".eml";
    DecodeEncodedWords(name);
    // Decoding can swallow the whole name (an empty word at its end); the name stays non-empty.
    if (name.empty()) name = ".eml";
  }
  // Cleaning comes last because decoding can bring forbidden characters into the name; the
  // fallback ".eml" leaves here as "_.eml".
  return SafeFileName(name);
}

}  // namespace corvana
