#pragma once
// The MIME types the computer knows, set against the program's own vocabulary. The computer's
// file-type registry is the shared-mime-info database: each data folder's "mime/globs2" maps
// file extensions to content types, and "mime/<type>/<subtype>.xml" gives a type's description
// (its untranslated comment).
//
// Every type/subtype pair known to either side becomes a TTypeDesc with a state: unregistered
// (only the program knows it), registered (both know it) or new (only the computer knows it).
// The new pairs are written to "NewMimeTypesSubTypes.txt" so that they can be reported.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace corvana {

// One extension of the registry: ".png", "image/png", "PNG image".
struct TMimeRegistryEntry {
  std::string Extension, ContentType, Description;
};

// The entries of the given data folders, sorted by extension (ignoring case). Only simple
// "*.ext" globs give an extension; the first declaration of an extension wins, folders in the
// order given and, in a folder, lines in file order (globs2 lists the heaviest first). The
// description comes from the first folder holding the type's XML file, empty without one.
// Missing folders and files are skipped.
std::vector<TMimeRegistryEntry> ReadSharedMimeInfo(const std::vector<std::string>& dataDirs);

// The data folders from the environment, in order: $XDG_DATA_HOME (default ~/.local/share),
// then each folder of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::string> MimeDataDirs();

enum TTypeDescState : uint8_t { tsUnregistered = 0, tsRegistered = 1, tsNew = 2 };

// One type/subtype pair; Extension and Description are empty for pairs only the program knows.
struct TTypeDesc {
  std::string Type, SubType, Extension, Description;
  uint8_t State = tsUnregistered;
};

struct TMimeTypeList {
  std::vector<std::string> Types;  // sorted ignoring case
  // Per entry of Types, its pairs sorted by SubTypeLine ignoring case.
  std::map<std::string, std::vector<TTypeDesc>> SubTypes;
};

// Every type of the program (the two sentinels included) and of the registry, each with the
// pairs the registry declares (registered or new) and the pairs the program allows that the
// registry does not declare (unregistered). Content types without '/' are left out.
TMimeTypeList BuildMimeTypeList(const std::vector<TMimeRegistryEntry>& registry);

// 'image/png (.png "PNG image")'.
std::string SubTypeLine(const TTypeDesc& desc);

// True for the program's real type names (not the "unknown"/"unspecified" ones), ignoring case.
bool IsProgramType(const std::string& type);

// Replaces file with one "type/subtype" line per new pair, in list order; an empty file when
// there are none. Returns 0 or an errno value.
int WriteNewMimeTypes(const TMimeTypeList& list, const std::string& file);

}  // namespace corvana
