#include "platform/casefold.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>

#include <memory>

namespace corvana {
namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

struct TCaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// One case map per thread (ICU's maps may be shared, but a thread's own needs no care).
UCaseMap* CaseMap() {
  thread_local std::unique_ptr<UCaseMap, TCaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, TCaseMapCloser>(
        ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  }();
  return map.get();
}

}  // namespace

std::string FoldCase(std::string_view utf8) {
  std::string out(utf8);
  if (IsAscii(utf8)) {
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
  }
  UCaseMap* map = CaseMap();
  if (!map) return out;
  // Folding may grow a text (ß to ss, ΐ to three characters): at most three times.
  out.resize(utf8.size() * 3 + 4);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()),
                                          utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(n));
    status = U_ZERO_ERROR;
    ucasemap_utf8FoldCase(map, out.data(), n, utf8.data(), static_cast<int32_t>(utf8.size()),
                          &status);
  }
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<size_t>(n));
  return out;
}

bool SameTextFolded(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  return FoldCase(a) == FoldCase(b);
}

char32_t LowerCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t UpperCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

}  // namespace corvana
