#pragma once
// Paths at the file-system boundary. Inside the core, names built from patterns and paths read
// from stores use '\' as the directory delimiter; it becomes '/' only when a path reaches the
// file system here.
#include <string>
#include <string_view>

namespace corvana {

// '\' -> '/'.
std::string ToNativePath(std::string_view path);
// '/' -> '\'.
std::string ToWindowsPath(std::string_view path);
// Path with a trailing delimiter ('\' when the path already uses it, else '/').
std::string IncludeTrailingDelimiter(std::string_view path);
// The part after the last '\', '/' or ':'.
std::string ExtractFileName(std::string_view path);
// Everything up to and including the last '\', '/' or ':'.
std::string ExtractFilePath(std::string_view path);
// The extension with its dot (".eml"), from the last '.' after the last delimiter; "" if none.
std::string ExtractFileExt(std::string_view path);

// File-system paths (only '/' separates folders; '\' is a character of a name).
// The folder of a path with its '/' ("" when there is none).
std::string FsFolderOf(std::string_view path);
// The path with a trailing '/' (an empty path stays empty).
std::string FsWithSlash(std::string path);

}  // namespace corvana
