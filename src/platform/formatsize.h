#pragma once
// Byte counts as the progress lines show them.
#include <cstdint>
#include <string>

namespace corvana {

// More than 1 048 575 bytes: "%.1f MB" of bytes / 2^20; otherwise "%.1f kb" of bytes / 2^10.
std::string FormatSize(int64_t bytes);

}  // namespace corvana
