/*
 * Checks SavePng and EncodePng by decoding the written files again with libpng, so the assertions
 * rest on real pixel bytes. The fixture makes a temporary folder per test and removes it
 * afterwards. Sample builds the bitmap, SavePng writes it, and ReadPng opens the file and lets
 * ReadInto fill a PngInfo. Tests that index rows or texts assert ok first, because a failed read
 * can leave those vectors empty.
 */
#include "archive/pngwriter.h"

#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <fstream>
#include <iterator>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

namespace corvana {
namespace {

// A PNG as libpng reads it back, without any transformation.
struct PngInfo {
  // Set last in ReadInto, so true means that header, pixels and texts were all read.
  bool ok = false;
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<int> textCompression;
  std::vector<std::vector<png_byte>> rows;
};

// Uses buffer as the decoding area and copies each row into out->rows, so the caller may drop
// buffer afterwards. The caller also keeps ownership of f, which libpng does not close.
void ReadInto(FILE* f, PngInfo* out, std::vector<png_byte>* buffer) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a fatal error by jumping back here. The structs
  // are then freed and ok stays false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colorType,
               &out->interlace, nullptr, nullptr);
  size_t rowBytes = png_get_rowbytes(png, info);
  // Sized once, before the row pointers are taken; a later resize could move the storage and leave
  // them dangling. For the 16-pixel RGB sample rowBytes is 48, so row 2 starts at offset 96.
  buffer->resize(rowBytes * out->height);
  std::vector<png_bytep> rowPointers(out->height);
  for (png_uint_32 y = 0; y < out->height; ++y) rowPointers[y] = buffer->data() + y * rowBytes;
  png_read_image(png, rowPointers.data());
  png_read_end(png, info);
  png_textp text = nullptr;
  // Asked for after png_read_end, so text chunks placed behind the image data are included too.
  int n = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < n; ++i) {
    out->texts.emplace_back(text[i].key, std::string(text[i].text, text[i].text_length));
    out->textCompression.push_back(text[i].compression);
  }
  for (png_uint_32 y = 0; y < out->height; ++y)
    out->rows.emplace_back(rowPointers[y], rowPointers[y] + rowBytes);
  out->ok = true;
  png_destroy_read_struct(&png, &info, nullptr);
}

PngInfo ReadPng(const std::string& fileName) {
  PngInfo info;
  FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f) return info;
  std::vector<png_byte> buffer;
  ReadInto(f, &info, &buffer);
  std::fclose(f);
  return info;
}

class PngWriterTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvana-png-XXXXXX";
    // mkdtemp overwrites the X characters in place, which is why tmpl is a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { (void)!system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// At takes column, then row. The image is 16 by 17, not square, so swapped width and height would
// show up.
TBitmap24 Sample() {
  TBitmap24 bmp(16, 17, TRgb{187, 187, 187});
  bmp.At(0, 0) = TRgb{255, 0, 0};
  bmp.At(15, 16) = TRgb{0, 0, 255};
  bmp.At(3, 1) = TRgb{10, 20, 30};
  return bmp;
}

TEST_F(PngWriterTest, RgbWithoutTransparentColourReadsBackPixelForPixel) {
  const std::string file = dir_ + "/icon.png";
  SavePng(file, Sample());
  PngInfo png = ReadPng(file);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 16u);
  EXPECT_EQ(png.height, 17u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);
  ASSERT_EQ(png.texts.size(), 1u);
  EXPECT_EQ(png.texts[0].first, "Software");
  EXPECT_NE(png.texts[0].second.find("Corvana"), std::string::npos);
  EXPECT_EQ(png.textCompression[0], PNG_TEXT_COMPRESSION_NONE);
  ASSERT_EQ(png.rows.size(), 17u);
  // Top row first, R G B order.
  EXPECT_EQ((std::vector<int>{png.rows[0][0], png.rows[0][1], png.rows[0][2]}),
            (std::vector<int>{255, 0, 0}));
  // Three bytes per pixel: column 3 starts at byte 9, and column 15 in the last row at byte 45.
  EXPECT_EQ((std::vector<int>{png.rows[1][9], png.rows[1][10], png.rows[1][11]}),
            (std::vector<int>{10, 20, 30}));
  EXPECT_EQ((std::vector<int>{png.rows[16][45], png.rows[16][46], png.rows[16][47]}),
            (std::vector<int>{0, 0, 255}));
  EXPECT_EQ((std::vector<int>{png.rows[8][24], png.rows[8][25], png.rows[8][26]}),
            (std::vector<int>{187, 187, 187}));
}

TEST_F(PngWriterTest, TransparentColourGivesRgbaWithAlphaZeroWhereItMatches) {
  const std::string file = dir_ + "/t.png";
  SavePng(file, Sample(), TRgb{187, 187, 187});
  PngInfo png = ReadPng(file);
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
  EXPECT_EQ(png.bitDepth, 8);
  // Four bytes per pixel here, so alpha sits at bytes 3 and 7 for the first two pixels.
  EXPECT_EQ(png.rows[0][3], 255);  // red pixel
  EXPECT_EQ(png.rows[0][7], 0);    // background
  EXPECT_EQ(png.rows[0][4], 187);  // colour kept under alpha 0
}

TEST_F(PngWriterTest, NamesAreFileSystemPathsAndTheBytesMatchTheFile) {
  // A '\\' is a character of the name, not a folder.
  SavePng(dir_ + "/a\\b.png", Sample());
  EXPECT_TRUE(ReadPng(dir_ + "/a\\b.png").ok);
  std::ifstream in(dir_ + "/a\\b.png", std::ios::binary);
  std::string onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(EncodePng(Sample()), onDisk);
}

TEST_F(PngWriterTest, ErrorsCarryTheFixedTexts) {
  const std::string missing = dir_ + "/no such folder/x.png";
  try {
    SavePng(missing, Sample());
    FAIL() << "no error";
  } catch (const EPngError& e) {
    EXPECT_EQ(std::string(e.what()), "Error Opening File " + missing + "!");
  }
  // /dev/full opens normally but fails on writing, which reaches the write error instead of the
  // open error. Systems without it skip this part.
  if (access("/dev/full", W_OK) == 0) {
    try {
      SavePng("/dev/full", Sample());
      FAIL() << "no error";
    } catch (const EPngError& e) {
      EXPECT_EQ(std::string(e.what()), "Error Writing PNG File!");
    }
  }
  EXPECT_THROW(SavePng(dir_ + "/empty.png", TBitmap24()), EPngError);
}

}  // namespace
}  // namespace corvana
