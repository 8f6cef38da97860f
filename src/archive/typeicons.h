#pragma once
// Small (16 x 16) pictures of file types, as the desktop shows them: the MIME type of a file name
// from the shared MIME database ("mime/globs2"), its icon name ("mime/icons", the type with '/'
// turned into '-', "mime/generic-icons"), and the 16 x 16 PNG of that name in the Adwaita or
// hicolor icon theme ("icons/<theme>/16x16/mimetypes/<name>.png"). Without a theme a plain page
// picture of the program's own is used.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/pngwriter.h"

namespace corvana {

// An 8-bit RGBA picture, top row first.
struct TRgbaImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgba;  // Width * Height * 4 bytes
};

constexpr int kSmallIconSize = 16;

// The program's own picture of a file: a white page with a folded corner and a dark outline.
TRgbaImage PlainFileIcon();

// Reads a PNG file (any colour type) as 8-bit RGBA; false when it is not a readable PNG or is
// larger than maxSide in either direction. `fileName` is a file-system path.
bool LoadPngRgba(const std::string& fileName, TRgbaImage& image, int maxSide = 256);

// Draws the picture at (x, y) over the bitmap, mixing by its alpha; clipped to the bitmap.
void DrawRgba(TBitmap24& bitmap, const TRgbaImage& image, int x, int y);

class TTypeIcons {
public:
  // dataDirs: the folders that hold "mime/" and "icons/" (the XDG data folders), searched in
  // order. An empty list means no theme: every type gets PlainFileIcon().
  explicit TTypeIcons(std::vector<std::string> dataDirs);

  // $CORVANA_ICON_DATA_DIRS when set (':'-separated, may be empty), else $XDG_DATA_DIRS (default
  // "/usr/local/share:/usr/share") with "/usr/share" added when missing. Relative entries are
  // left out.
  static std::vector<std::string> DefaultDataDirs();
  // The process-wide lookup over DefaultDataDirs(), made on first use.
  static TTypeIcons& Default();

  const std::vector<std::string>& DataDirs() const { return FDataDirs; }

  // The MIME type the database gives a file of this extension ("" when none); the extension is
  // given with its dot (".doc"), or empty.
  std::string MimeTypeOfExtension(const std::string& ext);
  // The icon names tried for a MIME type, most specific first, ending with the generic ones.
  std::vector<std::string> IconNames(const std::string& mimeType);
  // The 16 x 16 picture for files of this extension (with its dot, or empty), looked up once
  // per extension as written and kept.
  TRgbaImage SmallIconForExtension(const std::string& ext);
  // The same for the extension of a file name.
  TRgbaImage SmallIcon(const std::string& fileName);

private:
  struct TGlob {
    int Weight;
    std::string Type, Pattern;
    bool CaseSensitive;
  };
  void LoadDatabase();  // with FMutex held
  bool FindIconFile(const std::string& name, std::string& path) const;

  std::vector<std::string> FDataDirs;
  std::mutex FMutex;
  bool FLoaded = false;
  std::vector<TGlob> FGlobs;
  std::map<std::string, std::string> FIcons, FGenericIcons;
  std::map<std::string, TRgbaImage> FCache;  // by extension as written
};

}  // namespace corvana
