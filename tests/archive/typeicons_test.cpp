/*
 * Checks how a file name's extension leads to a small icon: extension to MIME type, type to a list
 * of icon names, names to a picture found in the theme folders, and that picture to the PNG a page
 * index shows. The fixture builds a fresh data folder for each of its tests, so results do not
 * depend on the themes installed on the machine. Pictures are compared by single pixels whose
 * colours the fixture chose. The last test needs no folder and checks the alpha mixing on its own.
 */
#include "archive/typeicons.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include <fstream>
#include <string>

#include <png.h>
#include <cstdio>
#include "archive/archiveindex.h"
#include "archive/pngwriter.h"

namespace corvana {
namespace {

// The temporary stream is closed at the end of the statement, so the text can be read back as soon
// as this returns.
void WriteText(const std::string& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// The path goes to the shell in single quotes, so it must not contain one itself. The "!" uses the
// result, which a bare cast to void does not do for GCC's unused-result warning.
void MakeDirs(const std::string& path) { (void)!system(("mkdir -p '" + path + "'").c_str()); }

// A tiny desktop data folder: a MIME database and two icon themes.
class TypeIconsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corvana-icons-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    MakeDirs(dir_ + "/mime");
    // Each line is weight, type, pattern and optional flags. "*.c" and "*.C" differ only in case,
    // and "*.tar.gz" also ends in ".gz", so a lookup that ignores case or matches loosely gives a
    // wrong type.
    WriteText(dir_ + "/mime/globs2",
              "# comment\n"
              "50:application/msword:*.doc\n"
              "50:text/plain:*.txt\n"
              "50:text/x-csrc:*.c\n"
              "60:text/x-c++src:*.C:cs\n"
              "40:application/x-gzip:*.gz\n"
              "50:application/x-compressed-tar:*.tar.gz\n"
              "55:image/jpeg:*.jpg\n");
    WriteText(dir_ + "/mime/generic-icons",
              "application/msword:x-office-document\ntext/plain:text-x-generic\n");
    // Joined to a theme path, this name would lead out of the icon folder.
    WriteText(dir_ + "/mime/icons", "image/jpeg:../../../evil\n");
    MakeDirs(dir_ + "/icons/Adwaita/16x16/mimetypes");
    MakeDirs(dir_ + "/icons/hicolor/16x16/mimetypes");
    // x-office-document: red with a transparent left half (the key colour is white).
    TBitmap24 doc(16, 16, TRgb{255, 255, 255});
    for (int y = 0; y < 16; ++y)
      for (int x = 8; x < 16; ++x) doc.At(x, y) = TRgb{200, 0, 0};
    SavePng(dir_ + "/icons/Adwaita/16x16/mimetypes/x-office-document.png", doc,
            TRgb{255, 255, 255});
    // The generic page, only in hicolor: green, 32 x 32 (scaled down).
    SavePng(dir_ + "/icons/hicolor/16x16/mimetypes/text-x-generic.png",
            TBitmap24(32, 32, TRgb{0, 160, 0}));
    // A damaged icon file under the type's own name: passed over.
    WriteText(dir_ + "/icons/Adwaita/16x16/mimetypes/application-msword.png", "not a png");
  }
  void TearDown() override { (void)!system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// Points at the four bytes R, G, B, A of one pixel; at (12, 5) in a 16-wide image the offset is (5
// * 16 + 12) * 4 = 368. There is no bounds check, and the pointer lasts only as long as the
// image's buffer.
const uint8_t* PixelOf(const TRgbaImage& img, int x, int y) {
  return &img.Rgba[(static_cast<size_t>(y) * img.Width + x) * 4];
}

TEST_F(TypeIconsTest, MimeTypesFollowTheGlobWeightsAndCase) {
  TTypeIcons icons({dir_});
  struct Case {
    const char* ext;
    const char* type;
  } cases[] = {
      {".doc", "application/msword"},
      {".DOC", "application/msword"},
      {".c", "text/x-csrc"},
      {".C", "text/x-c++src"},  // case-sensitive glob wins only for ".C"
      {".gz", "application/x-gzip"},
      {".zzz", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(icons.MimeTypeOfExtension(c.ext), c.type) << c.ext;
}

TEST_F(TypeIconsTest, IconNamesGoFromSpecificToGenericAndRefuseOddNames) {
  TTypeIcons icons({dir_});
  // The order is the type's own name with "/" turned into "-", the generic name from the database,
  // the generic name of the media class, then the general fallbacks. A name already listed is not
  // repeated.
  EXPECT_EQ(icons.IconNames("application/msword"),
            (std::vector<std::string>{"application-msword", "x-office-document",
                                      "application-x-generic", "text-x-generic"}));
  // "../../../evil" from the database is refused.
  EXPECT_EQ(icons.IconNames("image/jpeg"),
            (std::vector<std::string>{"image-jpeg", "image-x-generic", "text-x-generic",
                                      "application-x-generic"}));
  EXPECT_EQ(icons.IconNames(""),
            (std::vector<std::string>{"text-x-generic", "application-x-generic"}));
}

TEST_F(TypeIconsTest, ThemeIconsAreFoundScaledAndKeptPerExtension) {
  TTypeIcons icons({"/nonexistent-data-dir", dir_});
  // The missing first folder is skipped. The damaged application-msword.png is tried before
  // x-office-document, so a correct picture here also proves that an unreadable file does not end
  // the search.
  TRgbaImage doc = icons.SmallIcon("Letter.doc");
  ASSERT_EQ(doc.Width, 16);
  ASSERT_EQ(doc.Height, 16);
  EXPECT_EQ(PixelOf(doc, 0, 0)[3], 0);  // transparent half
  EXPECT_EQ(PixelOf(doc, 12, 5)[0], 200);
  EXPECT_EQ(PixelOf(doc, 12, 5)[3], 255);

  TRgbaImage unknown = icons.SmallIconForExtension(".zzz");
  ASSERT_EQ(unknown.Width, 16);
  EXPECT_EQ(PixelOf(unknown, 15, 15)[1], 160);  // hicolor generic page, scaled from 32 x 32

  // Looked up once: a theme removed later does not change an extension already seen.
  (void)!system(("rm -rf '" + dir_ + "/icons'").c_str());
  EXPECT_EQ(icons.SmallIcon("other.doc").Rgba, doc.Rgba);
  // ".txt" was not asked for before the theme went away, so it is searched now, finds nothing and
  // gets the built-in page.
  EXPECT_EQ(icons.SmallIcon("x.txt").Rgba, PlainFileIcon().Rgba);
}

TEST_F(TypeIconsTest, WithoutAThemeEveryTypeGetsThePlainPage) {
  TTypeIcons icons(std::vector<std::string>{});
  TRgbaImage plain = PlainFileIcon();
  ASSERT_EQ(plain.Width, 16);
  ASSERT_EQ(plain.Height, 16);
  EXPECT_EQ(icons.SmallIcon("a.doc").Rgba, plain.Rgba);
  EXPECT_EQ(PixelOf(plain, 0, 0)[3], 0);    // outside the page
  EXPECT_EQ(PixelOf(plain, 6, 8)[0], 255);  // white paper
  EXPECT_EQ(PixelOf(plain, 2, 8)[0], 64);   // dark outline
  EXPECT_EQ(PixelOf(plain, 13, 0)[3], 0);   // the folded corner is cut off
}

TEST_F(TypeIconsTest, DefaultDataDirsHonourTheOverrideAndXdg) {
  const char* savedOwn = getenv("CORVANA_ICON_DATA_DIRS");
  const char* savedXdg = getenv("XDG_DATA_DIRS");
  // Copied before the first change, because setenv and unsetenv may invalidate what getenv
  // returned. Afterwards the pointers serve only to tell unset from empty.
  std::string own = savedOwn ? savedOwn : "", xdg = savedXdg ? savedXdg : "";
  unsetenv("CORVANA_ICON_DATA_DIRS");
  // The relative entry is dropped. The next case shows that /usr/share is added when the list
  // lacks it, while here it is not added twice.
  setenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share", 1);
  EXPECT_EQ(TTypeIcons::DefaultDataDirs(), (std::vector<std::string>{"/opt/share", "/usr/share"}));
  setenv("XDG_DATA_DIRS", "/opt/share", 1);
  EXPECT_EQ(TTypeIcons::DefaultDataDirs(), (std::vector<std::string>{"/opt/share", "/usr/share"}));
  // Set but empty means no folders at all, unlike unset, which falls back to XDG_DATA_DIRS.
  setenv("CORVANA_ICON_DATA_DIRS", "", 1);
  EXPECT_TRUE(TTypeIcons::DefaultDataDirs().empty());
  setenv("CORVANA_ICON_DATA_DIRS", (dir_ + ":/x").c_str(), 1);
  EXPECT_EQ(TTypeIcons::DefaultDataDirs(), (std::vector<std::string>{dir_, "/x"}));
  if (savedOwn) setenv("CORVANA_ICON_DATA_DIRS", own.c_str(), 1);
  else unsetenv("CORVANA_ICON_DATA_DIRS");
  if (savedXdg) setenv("XDG_DATA_DIRS", xdg.c_str(), 1);
  else unsetenv("XDG_DATA_DIRS");
}

// The header of a PNG file as libpng reads it, and its "Software" text.
struct PngHeader {
  png_uint_32 width = 0, height = 0;
  // -1 is no PNG colour type, so a header that was not filled in cannot match an expected one.
  int bitDepth = 0, colorType = -1;
  std::string software;
};
// Reads from the current position of an open file, which the caller still has to close.
bool ReadHeader(FILE* f, PngHeader* out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handler given, libpng reports a failure by jumping back here with a nonzero
  // value, so this must stand before the first read.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_get_IHDR(png, info, &out->width, &out->height, &out->bitDepth, &out->colorType, nullptr,
               nullptr, nullptr);
  png_textp text = nullptr;
  // png_read_info stops at the image data, so only text stored ahead of it is seen.
  int n = png_get_text(png, info, &text, nullptr);
  for (int i = 0; i < n; ++i)
    if (std::string(text[i].key) == "Software") out->software = text[i].text;
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

TEST_F(TypeIconsTest, TypeIconIsTheThemePictureOverGreyIn16By17Rgb) {
  TTypeIcons icons({dir_});
  TArchiveIndexOptions options;
  options.Root = dir_ + "/archive/";
  options.Icons = &icons;
  // Only the extension names the picture: Letter.doc gives pngs/doc.png. The test does not create
  // the archive folder, so the call has to.
  MakeTypeIcon(options, options.Root + "Home/Letter.doc");
  const std::string file = dir_ + "/archive/pngs/doc.png";
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  PngHeader h;
  bool ok = ReadHeader(f, &h);
  std::fclose(f);
  ASSERT_TRUE(ok);
  EXPECT_EQ(h.width, 16u);
  EXPECT_EQ(h.height, 17u);
  EXPECT_EQ(h.bitDepth, 8);
  // RGB has no alpha channel, so the transparent half must already be mixed with the grey
  // background.
  EXPECT_EQ(h.colorType, PNG_COLOR_TYPE_RGB);
  EXPECT_NE(h.software.find("Corvana"), std::string::npos);
  TRgbaImage img;
  ASSERT_TRUE(LoadPngRgba(file, img));
  EXPECT_EQ(std::vector<int>(PixelOf(img, 0, 0), PixelOf(img, 0, 0) + 4),
            (std::vector<int>{187, 187, 187, 255}));  // transparent part of the theme icon
  EXPECT_EQ(std::vector<int>(PixelOf(img, 12, 5), PixelOf(img, 12, 5) + 3),
            (std::vector<int>{200, 0, 0}));
  EXPECT_EQ(std::vector<int>(PixelOf(img, 15, 16), PixelOf(img, 15, 16) + 3),
            (std::vector<int>{187, 187, 187}));  // the 17th row is background
}

TEST_F(TypeIconsTest, TypeIconThatCannotBeWrittenRaisesTheOpeningError) {
  TTypeIcons icons({dir_});
  TArchiveIndexOptions options;
  options.Root = dir_ + "/archive/";
  options.Icons = &icons;
  MakeDirs(dir_ + "/archive");
  // A plain file in the folder's place makes the open fail with ENOTDIR even for root, whom
  // missing permissions would not stop.
  WriteText(dir_ + "/archive/pngs", "a file where the folder should be");
  try {
    MakeTypeIcon(options, "x.doc");
    FAIL() << "no error";
  } catch (const EPngError& e) {
    // The fixed text first, then why.
    EXPECT_EQ(std::string(e.what()), "Error Opening File " + options.Root + "pngs/doc.png! " +
                                         std::strerror(ENOTDIR) + ".");
  }
}

TEST(DrawRgbaTest, MixesByAlphaAndClips) {
  TBitmap24 bmp(16, 17, TRgb{187, 187, 187});
  TRgbaImage img;
  img.Width = 2;
  img.Height = 1;
  // One opaque black pixel and one white pixel at about half alpha; the colours are not
  // premultiplied.
  img.Rgba = {0, 0, 0, 255, 255, 255, 255, 128};
  DrawRgba(bmp, img, 15, 16);  // the second pixel falls outside
  EXPECT_EQ(bmp.At(15, 16), (TRgb{0, 0, 0}));
  DrawRgba(bmp, img, 0, 0);
  // The sum is 32640 + 23749 + 127 = 56516, and 56516 / 255 gives 221; the added 127 rounds to the
  // nearest value.
  EXPECT_EQ(bmp.At(1, 0), (TRgb{221, 221, 221}));  // (255*128 + 187*127 + 127) / 255
  EXPECT_EQ(bmp.At(2, 0), (TRgb{187, 187, 187}));
}

}  // namespace
}  // namespace corvana
