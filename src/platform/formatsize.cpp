/*
 * Formats a byte count with one decimal: 1536 gives "1.5 kb", and 1048575 still gives "1024.0 kb".
 */
#include "platform/formatsize.h"

#include <cstdio>

namespace corvana {

std::string FormatSize(int64_t bytes) {
  char buf[64];
  if (bytes > 1048575)
    std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  else std::snprintf(buf, sizeof buf, "%.1f kb", static_cast<double>(bytes) / 1024.0);
  return buf;
}

}  // namespace corvana
