#pragma once
// The PNG writer of the archive index (type icons), over libpng.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace corvana {

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// A 24-bit picture held top row first, left to right.
struct TBitmap24 {
  int Width = 0, Height = 0;
  std::vector<TRgb> Pixels;

  TBitmap24() = default;
  TBitmap24(int width, int height, TRgb fill = {})
      : Width(width),
        Height(height),
        Pixels(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0), fill) {}
  TRgb& At(int x, int y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
  const TRgb& At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// "Error Opening File <name>!" or "Error Writing PNG File!".
class EPngError : public Exception {
public:
  using Exception::Exception;
};

// The writer's name in the "Software" text chunk of every PNG written.
inline constexpr const char* kPngSoftware = "Corvana PNG writer (libpng)";

// Writes the bitmap as an 8-bit PNG: RGB (colour type 2) without a transparent colour, RGBA
// (colour type 6) with one, alpha 0 where a pixel equals it and 255 elsewhere. One uncompressed
// "Software" text chunk. `fileName` is a file-system path. The file is closed in every case.
void SavePng(const std::string& fileName, const TBitmap24& bitmap,
             std::optional<TRgb> transparentColor = std::nullopt);

// The same PNG as bytes (for a writer that makes the file appear whole); raises
// "Error Writing PNG File!".
std::string EncodePng(const TBitmap24& bitmap, std::optional<TRgb> transparentColor = std::nullopt);

}  // namespace corvana
