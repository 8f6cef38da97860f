// The message filter's text search over arbitrary raw messages. The first input byte gives the
// needle's length (taken from the end of the input, folded as the filter folds its text), the
// second picks the code page for bodies without a charset; the rest is the message. Checks:
// nothing raises, loops or reads out of bounds; an empty needle is always found.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "contacts/msgfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana;
  if (size < 2) return 0;
  static const int kPages[] = {1252, 1250, 1251, 437, 65001, 932, 936, 949};
  const size_t needleLen = std::min<size_t>(data[0], size - 2);
  const int codePage = kPages[data[1] % (sizeof kPages / sizeof kPages[0])];
  const std::string raw(reinterpret_cast<const char*>(data + 2), size - 2 - needleLen);
  const std::string needle =
      FoldCase(std::string(reinterpret_cast<const char*>(data + size - needleLen), needleLen));
  if (!MessageTextContains(raw, "", codePage)) std::abort();
  (void)MessageTextContains(raw, needle, codePage);
  return 0;
}
