#include "archive/pngwriter.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/fsio.h"

namespace corvana {
namespace {

// libpng reports errors by calling this, which must not return: it jumps back to the setjmp of
// WriteRows. Warnings are dropped.
void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Writes the prepared rows. Kept free of objects with destructors: libpng leaves it by
// longjmp on an error. Returns true on success; the structures are destroyed in every case.
bool WriteRows(FILE* file, png_uint_32 width, png_uint_32 height, int colorType, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_write_status_fn(png, nullptr);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_text text[1];
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<png_charp>("Software");
  text[0].text = const_cast<png_charp>(kPngSoftware);
  text[0].text_length = 0;
  text[0].itxt_length = 0;
  text[0].lang = nullptr;
  text[0].lang_key = nullptr;
  png_set_text(png, info, text, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_write_flush(png);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

namespace {

// The rows of the bitmap written through libpng to file; false on any error.
bool WriteBitmap(FILE* file, const TBitmap24& bitmap, std::optional<TRgb> transparentColor) {
  const bool alpha = transparentColor.has_value();
  const size_t channels = alpha ? 4 : 3;
  const int width = bitmap.Width, height = bitmap.Height;
  std::vector<png_byte> data(static_cast<size_t>(width) * height * channels);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    png_bytep row = data.data() + static_cast<size_t>(y) * width * channels;
    rows[static_cast<size_t>(y)] = row;
    for (int x = 0; x < width; ++x) {
      const TRgb& p = bitmap.At(x, y);
      *row++ = p.R;
      *row++ = p.G;
      *row++ = p.B;
      if (alpha) *row++ = (p == *transparentColor) ? 0 : 255;
    }
  }
  bool ok = WriteRows(file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                      alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, rows.data());
  return ok && !std::ferror(file);
}

void CheckBitmap(const TBitmap24& bitmap) {
  if (bitmap.Width <= 0 || bitmap.Height <= 0 ||
      bitmap.Pixels.size() !=
          static_cast<size_t>(bitmap.Width) * static_cast<size_t>(bitmap.Height))
    throw EPngError("Error Writing PNG File!");
}

}  // namespace

std::string EncodePng(const TBitmap24& bitmap, std::optional<TRgb> transparentColor) {
  CheckBitmap(bitmap);
  char* buffer = nullptr;
  size_t size = 0;
  FILE* file = ::open_memstream(&buffer, &size);
  if (file == nullptr) throw EPngError("Error Writing PNG File!");
  bool ok = WriteBitmap(file, bitmap, transparentColor);
  if (std::fclose(file) != 0) ok = false;
  std::string bytes = ok && buffer ? std::string(buffer, size) : std::string();
  std::free(buffer);
  if (!ok) throw EPngError("Error Writing PNG File!");
  return bytes;
}

void SavePng(const std::string& fileName, const TBitmap24& bitmap,
             std::optional<TRgb> transparentColor) {
  const std::string bytes = EncodePng(bitmap, transparentColor);
  // Replaced whole or not at all.
  TPendingFile file;
  if (file.Open(fileName, TOverwrite::Replace) != 0)
    throw EPngError("Error Opening File " + fileName + "!");
  if (file.Write(bytes) != 0 || file.Commit() != 0) throw EPngError("Error Writing PNG File!");
}

}  // namespace corvana
