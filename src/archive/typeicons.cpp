/*
 * Gives the small picture for a file, chosen by its extension. An extension is matched against the
 * glob patterns of the MIME database to get a type, the type yields a list of icon names from
 * specific to general, and the first name with a readable PNG in a theme folder is loaded and
 * scaled. When none is found, a blank page is drawn in code. The database is read at the first
 * lookup and pictures are cached per extension, both under one mutex that the lookup methods take
 * themselves, so none of them may be called with it held.
 */
#include "archive/typeicons.h"
#include "platform/text.h"

#include <fnmatch.h>
#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/paths.h"

namespace corvana {
namespace {

// stat follows symbolic links, so a link to a regular file counts. Folders and pipes do not;
// opening a pipe for reading could block.
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Icon names come from the MIME database; anything that could leave the theme folder is refused.
bool IsPlainIconName(const std::string& name) {
  // A leading dot would admit "." and "..". The slash is missing from the set below, so a name
  // stays a single path component: "image-png" passes, "image/png" does not.
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// Empty fields are kept, so positions stay meaningful: "a::b" gives three parts and an empty
// string gives one empty part.
std::vector<std::string> SplitColon(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t p = s.find(':', start);
    parts.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return parts;
}

// Reads lines of the form type:name, split at the first colon. A file that cannot be opened simply
// yields no lines and leaves the map as it was.
void ReadTypeMap(const std::string& fileName, std::map<std::string, std::string>& map) {
  std::ifstream in(fileName);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t p = line.find(':');
    if (p == std::string::npos) continue;
    map.emplace(line.substr(0, p), line.substr(p + 1));  // the first folder wins
  }
}

// An error handler of libpng must not return to it. The jump ends at the setjmp in ReadRgba, with
// 1 to tell it from the first pass.
void PngReadError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
// Replaces libpng's default handler, which would print the warning to stderr.
void PngReadWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Reads the PNG into `out` (room for maxSide * maxSide RGBA pixels). Kept free of objects with
// destructors: libpng leaves it by longjmp on an error.
bool ReadRgba(FILE* file, int maxSide, uint8_t* out, int* width, int* height) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngReadError, PngReadWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Must come before the reading calls, since a libpng error in any of them lands here. Both
  // pointers are set before it and not changed until they are destroyed, so their values are still
  // defined after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  // Makes libpng reject an oversized image when it reads the header, before memory for its rows is
  // allocated.
  png_set_user_limits(png, static_cast<png_uint_32>(maxSide), static_cast<png_uint_32>(maxSide));
  // The transforms bring palette, grey, low-bit and 16-bit images to 8 bits per channel as RGB or
  // RGBA, and turn a transparency chunk into alpha. The copy loop below relies on 3 or 4 bytes per
  // pixel.
  png_read_png(png, info,
               PNG_TRANSFORM_EXPAND | PNG_TRANSFORM_STRIP_16 | PNG_TRANSFORM_PACKING |
                   PNG_TRANSFORM_GRAY_TO_RGB,
               nullptr);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  int channels = png_get_channels(png, info);
  png_bytepp rows = png_get_rows(png, info);
  if (w == 0 || h == 0 || w > static_cast<png_uint_32>(maxSide) ||
      h > static_cast<png_uint_32>(maxSide) || (channels != 3 && channels != 4) ||
      rows == nullptr) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (png_uint_32 y = 0; y < h; ++y) {
    const png_byte* src = rows[y];
    // Rows are packed by the real width, not by maxSide: in an image 10 pixels wide, row 1 starts
    // at byte 40. LoadPngRgba can therefore just cut the unused end off its buffer.
    uint8_t* dst = out + static_cast<size_t>(y) * w * 4;
    for (png_uint_32 x = 0; x < w; ++x) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // An image without an alpha channel is fully opaque.
      dst[3] = channels == 4 ? src[3] : 255;
      src += channels;
      dst += 4;
    }
  }
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  // The rows belong to the info structure and are freed with it, so this has to follow the
  // copying.
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Nearest-neighbour resampling to size x size.
TRgbaImage Resample(const TRgbaImage& src, int size) {
  if (src.Width == size && src.Height == size) return src;
  TRgbaImage out;
  out.Width = out.Height = size;
  out.Rgba.resize(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Scaling with integers keeps the source index below the source size: from 24 to 16 pixels,
      // x = 15 reads column 15 * 24 / 16 = 22. The source must have at least one pixel, which
      // holds for images from LoadPngRgba.
      int sx = x * src.Width / size, sy = y * src.Height / size;
      const uint8_t* s = &src.Rgba[(static_cast<size_t>(sy) * src.Width + sx) * 4];
      uint8_t* d = &out.Rgba[(static_cast<size_t>(y) * size + x) * 4];
      for (int k = 0; k < 4; ++k) d[k] = s[k];
    }
  return out;
}

}  // namespace

TRgbaImage PlainFileIcon() {
  const int n = kSmallIconSize;
  TRgbaImage img;
  img.Width = img.Height = n;
  // Everything starts fully transparent; pixels that are never put, beside the page and beyond its
  // cut corner, stay so.
  img.Rgba.assign(static_cast<size_t>(n) * n * 4, 0);
  auto put = [&](int x, int y, uint8_t v) {
    uint8_t* p = &img.Rgba[(static_cast<size_t>(y) * n + x) * 4];
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  };
  const uint8_t outline = 64, paper = 255, fold = 212;
  // The page covers columns 2 to 13 and rows 0 to 15. These are fixed numbers, so kSmallIconSize
  // must be at least 16 or put would write outside the image.
  const int left = 2, right = 13, top = 0, bottom = 15, corner = 4;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) {
      // The corner square is columns 10 to 13 of rows 0 to 3. In row 2, column 10 is outline, 11
      // is fold, 12 is the outlined diagonal and 13 is cut off.
      int cx = x - (right - corner + 1);  // position inside the corner square
      int cy = y - top;
      if (cx >= 0 && cy < corner) {
        if (cx > cy) continue;  // cut off
        if (cx == cy || cx == 0 || cy == corner - 1) {
          put(x, y, outline);
        } else {
          put(x, y, fold);
        }
        // Corner pixels are finished here; the edge rule below would paint the fold as paper.
        continue;
      }
      bool edge = x == left || x == right || y == top || y == bottom;
      put(x, y, edge ? outline : paper);
    }
  return img;
}

// Fills image only on success; on failure it keeps what it held. An image wider or higher than
// maxSide is a failure, not scaled down.
bool LoadPngRgba(const std::string& fileName, TRgbaImage& image, int maxSide) {
  if (maxSide <= 0 || !IsRegularFile(fileName)) return false;
  FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return false;
  // The buffer is created here and passed down as a bare pointer, because a longjmp inside
  // ReadRgba would skip the destructor of a vector living there.
  std::vector<uint8_t> buffer(static_cast<size_t>(maxSide) * maxSide * 4);
  int w = 0, h = 0;
  bool ok = ReadRgba(file, maxSide, buffer.data(), &w, &h);
  std::fclose(file);
  if (!ok) return false;
  buffer.resize(static_cast<size_t>(w) * h * 4);
  image.Width = w;
  image.Height = h;
  image.Rgba = std::move(buffer);
  return true;
}

// The image may lie partly or wholly outside the bitmap, also at negative positions: pixels that
// fall outside are skipped.
void DrawRgba(TBitmap24& bitmap, const TRgbaImage& image, int x0, int y0) {
  for (int y = 0; y < image.Height; ++y) {
    int by = y0 + y;
    if (by < 0 || by >= bitmap.Height) continue;
    for (int x = 0; x < image.Width; ++x) {
      int bx = x0 + x;
      if (bx < 0 || bx >= bitmap.Width) continue;
      const uint8_t* s = &image.Rgba[(static_cast<size_t>(y) * image.Width + x) * 4];
      unsigned a = s[3];
      TRgb& d = bitmap.At(bx, by);
      auto mix = [a](unsigned src, unsigned dst) {
        // Adding 127 rounds to the nearest value. Source 200 over 100 with alpha 128 gives (25600
        // + 12700 + 127) / 255 = 150; alpha 255 gives exactly the source and alpha 0 leaves the
        // bitmap unchanged.
        return static_cast<uint8_t>((src * a + dst * (255 - a) + 127) / 255);
      };
      d = TRgb{mix(s[0], d.R), mix(s[1], d.G), mix(s[2], d.B)};
    }
  }
}

// Reads nothing from disk yet. The order of the folders is their priority.
TTypeIcons::TTypeIcons(std::vector<std::string> dataDirs) : FDataDirs(std::move(dataDirs)) {}

std::vector<std::string> TTypeIcons::DefaultDataDirs() {
  std::vector<std::string> dirs;
  auto addList = [&dirs](const std::string& list) {
    for (const std::string& d : SplitColon(list)) {
      // Relative entries are dropped, as they would depend on the current folder. A repeated
      // folder keeps its first place.
      if (d.empty() || d[0] != '/') continue;
      bool seen = false;
      for (const std::string& e : dirs) seen = seen || e == d;
      if (!seen) dirs.push_back(d);
    }
  };
  // When set, this variable replaces the whole list. Set but empty, it gives no folders at all, so
  // each icon is the drawn page.
  if (const char* own = std::getenv("CORVANA_ICON_DATA_DIRS")) {
    addList(own);
    return dirs;
  }
  const char* xdg = std::getenv("XDG_DATA_DIRS");
  addList((xdg && *xdg) ? xdg : "/usr/local/share:/usr/share");
  addList("/usr/share");
  return dirs;
}

// The environment is read once, at the first call; later changes to it have no effect on this
// instance.
TTypeIcons& TTypeIcons::Default() {
  static TTypeIcons instance(DefaultDataDirs());
  return instance;
}

// The caller must hold FMutex. FLoaded is set before reading, so missing files are not tried again
// at each lookup.
void TTypeIcons::LoadDatabase() {
  if (FLoaded) return;
  FLoaded = true;
  for (const std::string& dir : FDataDirs) {
    std::ifstream in(dir + "/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      std::vector<std::string> f = SplitColon(line);
      // A line reads weight:type:pattern with optional flags, such as "50:image/png:*.png".
      // Patterns of all folders are gathered in one list, whereas the two type maps keep the first
      // entry for a type.
      if (f.size() < 3 || f[1].empty() || f[2].empty()) continue;
      TGlob g;
      g.Weight = std::atoi(f[0].c_str());
      g.Type = f[1];
      g.Pattern = f[2];
      // The flags are separated by commas, so "cs" is looked for alone, at the start and further
      // on. Other patterns are lowered here to match the lowered name in MimeTypeOfExtension.
      g.CaseSensitive = f.size() > 3 && (f[3] == "cs" || f[3].rfind("cs,", 0) == 0 ||
                                         f[3].find(",cs") != std::string::npos);
      if (!g.CaseSensitive) g.Pattern = LowerAscii(g.Pattern);
      FGlobs.push_back(std::move(g));
    }
    ReadTypeMap(dir + "/mime/icons", FIcons);
    ReadTypeMap(dir + "/mime/generic-icons", FGenericIcons);
  }
}

std::string TTypeIcons::MimeTypeOfExtension(const std::string& ext) {
  std::lock_guard<std::mutex> lock(FMutex);
  LoadDatabase();
  // The type is looked up for a file named by the extension alone, so that every file of one
  // extension gets the same picture.
  const std::string name = "file" + ext, lowerName = LowerAscii(name);
  const TGlob* best = nullptr;
  for (const TGlob& g : FGlobs) {
    const std::string& subject = g.CaseSensitive ? name : lowerName;
    if (fnmatch(g.Pattern.c_str(), subject.c_str(), 0) != 0) continue;
    // The greater weight wins, then the longer pattern, then the one loaded first. For ".tar.gz"
    // at equal weights, "*.tar.gz" beats "*.gz".
    if (best == nullptr || g.Weight > best->Weight ||
        (g.Weight == best->Weight && g.Pattern.size() > best->Pattern.size()))
      best = &g;
  }
  return best ? best->Type : std::string();
}

// The order is the order of preference. For "image/png" without entries in either map it gives
// image-png, image-x-generic, text-x-generic and application-x-generic; a name that comes up twice
// keeps its earlier place.
std::vector<std::string> TTypeIcons::IconNames(const std::string& mimeType) {
  std::lock_guard<std::mutex> lock(FMutex);
  LoadDatabase();
  std::vector<std::string> names;
  auto add = [&names](const std::string& n) {
    if (!IsPlainIconName(n)) return;
    for (const std::string& e : names)
      if (e == n) return;
    names.push_back(n);
  };
  if (!mimeType.empty()) {
    if (auto it = FIcons.find(mimeType); it != FIcons.end()) add(it->second);
    std::string dashed = mimeType;
    for (char& c : dashed)
      if (c == '/') c = '-';
    add(dashed);
    if (auto it = FGenericIcons.find(mimeType); it != FGenericIcons.end()) add(it->second);
    size_t slash = mimeType.find('/');
    if (slash != std::string::npos) add(mimeType.substr(0, slash) + "-x-generic");
  }
  add("text-x-generic");
  add("application-x-generic");
  return names;
}

bool TTypeIcons::FindIconFile(const std::string& name, std::string& path) const {
  static const char* const kThemes[] = {"Adwaita", "hicolor"};
  // The theme is the outer loop: an Adwaita icon in the last folder is preferred to a hicolor one
  // in the first.
  for (const char* theme : kThemes)
    for (const std::string& dir : FDataDirs) {
      std::string candidate = dir + "/icons/" + theme + "/16x16/mimetypes/" + name + ".png";
      if (IsRegularFile(candidate)) {
        path = candidate;
        return true;
      }
    }
  return false;
}

TRgbaImage TTypeIcons::SmallIcon(const std::string& fileName) {
  return SmallIconForExtension(ExtractFileExt(fileName));
}

TRgbaImage TTypeIcons::SmallIconForExtension(const std::string& ext) {
  {
    // The lock ends with this block, because the lookups below take the same mutex and std::mutex
    // cannot be locked twice by one thread. The key is the extension as given, so ".PNG" and
    // ".png" are cached apart.
    std::lock_guard<std::mutex> lock(FMutex);
    if (auto it = FCache.find(ext); it != FCache.end()) return it->second;
  }
  TRgbaImage icon;
  bool found = false;
  for (const std::string& name : IconNames(MimeTypeOfExtension(ext))) {
    std::string path;
    // A file that cannot be decoded counts as not found, and the next, more general name is tried.
    if (FindIconFile(name, path) && LoadPngRgba(path, icon)) {
      icon = Resample(icon, kSmallIconSize);
      found = true;
      break;
    }
  }
  if (!found) icon = PlainFileIcon();
  std::lock_guard<std::mutex> lock(FMutex);
  // Two threads may have worked out the same extension meanwhile; emplace keeps the first picture
  // and both return that one. The drawn page is cached too, so an icon installed later is not
  // picked up for that extension.
  return FCache.emplace(ext, std::move(icon)).first->second;
}

}  // namespace corvana
