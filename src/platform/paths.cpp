/*
 * Works on path text alone, converting delimiters and cutting paths into folder, name and
 * extension.
 */
#include "platform/paths.h"

namespace corvana {
namespace {
size_t LastDelimiter(std::string_view path) { return path.find_last_of("\\/:"); }
}  // namespace

std::string ToNativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string ToWindowsPath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

std::string IncludeTrailingDelimiter(std::string_view path) {
  std::string s(path);
  // An empty path becomes "/", and "C:" becomes "C:/" because ':' does not count as a trailing
  // delimiter here.
  if (s.empty() || (s.back() != '\\' && s.back() != '/'))
    s.push_back(s.find('\\') != std::string::npos ? '\\' : '/');
  return s;
}

std::string ExtractFileName(std::string_view path) {
  size_t p = LastDelimiter(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  // The delimiter stays with the folder, so this result followed by ExtractFileName's gives the
  // whole path back.
  size_t p = LastDelimiter(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  size_t d = LastDelimiter(path);
  size_t p = path.find_last_of('.');
  // A dot before the last delimiter belongs to a folder: in "a.b/c" the dot is at 1 and the
  // delimiter at 3, so the result is empty.
  if (p == std::string_view::npos || (d != std::string_view::npos && p < d)) return {};
  return std::string(path.substr(p));
}

std::string FsFolderOf(std::string_view path) {
  size_t p = path.rfind('/');
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string FsWithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace corvana
