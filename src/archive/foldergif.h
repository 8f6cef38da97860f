#pragma once
// The folder picture "folder.gif" that the archive index writes into the archive root once:
// a 15 x 13 GIF89a of a yellow folder on a transparent background.
#include <cstddef>
#include <cstdint>

namespace corvana {

extern const uint8_t kFolderGif[];
extern const size_t kFolderGifSize;

}  // namespace corvana
