/*
 * Builds an HTML listing of one folder in a single pass: read the entries, sort them, then append
 * one table row for each. Text for display goes through DisplayName and then HtmlEscape, while the
 * link is made from the folder's raw bytes by UrlEncodePath.
 */
#include "shell/folderpage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/fsio.h"
#include "platform/text.h"

namespace corvana {
namespace {

// A file-system name for display: UTF-8, each invalid byte replaced.
std::string DisplayName(std::string_view name) {
  std::string out;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // The lead byte gives the sequence length, so 0xE2 (top four bits 14) means 3; stray
    // continuation bytes and bytes from 0xF8 up give 0, which is invalid.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= name.size();
    for (size_t k = 1; ok && k < len; ++k)
      ok = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
    if (ok && len > 1) {
      // No overlong forms, surrogates or values past U+10FFFF.
      const unsigned char d = static_cast<unsigned char>(name[i + 1]);
      // These sequences pass the bit tests above: C0 AF would be an overlong "/", ED A0 80 the
      // surrogate U+D800. The length check has already made sure that the second byte exists.
      ok = !(len == 2 && c < 0xC2) && !(len == 3 && c == 0xE0 && d < 0xA0) &&
           !(len == 3 && c == 0xED && d >= 0xA0) && !(len == 4 && c == 0xF0 && d < 0x90) &&
           !(len == 4 && (c > 0xF4 || (c == 0xF4 && d >= 0x90)));
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so a valid character right after a broken lead byte is still
      // shown.
      ++i;
      continue;
    }
    out.append(name.substr(i, len));
    i += len;
  }
  return out;
}

// Works on the bytes of the real name, not on its display form, so the link still fits a folder
// whose name is not UTF-8. Quotes, "&" and angle brackets become %XX, so the result can stand in
// the href without HtmlEscape.
std::string UrlEncodePath(std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Local time; the 19 characters fit the buffer.
std::string ModifiedText(time_t t) {
  struct tm tmv {};
  ::localtime_r(&t, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

}  // namespace

std::string FolderListingPage(const std::string& folderName) {
  std::string folder = folderName;
  // Tested first because back() on an empty string is undefined.
  if (folder.empty()) throw Exception("The directory does not exist !");
  if (folder.back() != '/') folder += '/';
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) throw Exception("The directory does not exist !");
  struct TRow {
    std::string Name;
    bool Folder = false;
    int64_t Size = 0;
    time_t Modified = 0;
  };
  std::vector<TRow> rows;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    TRow row;
    row.Name = name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is listed as a file with the link's own
    // size. If it fails, for example because the entry has just vanished, the row stays with size
    // 0 and time 0.
    if (::lstat((folder + name).c_str(), &st) == 0) {
      row.Folder = S_ISDIR(st.st_mode);
      row.Size = row.Folder ? 0 : static_cast<int64_t>(st.st_size);
      row.Modified = st.st_mtime;
    }
    rows.push_back(std::move(row));
  }
  ::closedir(dir);
  std::sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
    if (a.Folder != b.Folder) return a.Folder;
    // Compares bytes, so "Z" sorts before "a".
    return a.Name < b.Name;
  });
  const std::string shown = HtmlEscape(DisplayName(folder));
  std::string page = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + shown +
                     "</title><style>body{font-family:sans-serif;font-size:10pt;margin:12px}"
                     "h3{margin:0 0 6px 0}table{border-collapse:collapse;margin-top:8px}"
                     "th,td{padding:2px 14px 2px 0}th{border-bottom:1px solid #bbb}"
                     "</style></head><body>\r\n<h3>" +
                     shown + "</h3>\r\n<a href=\"file://" + UrlEncodePath(folder) +
                     "\">Open in the file manager</a><br><br>\r\n<table>\r\n"
                     "<tr><th align=left>Name</th><th align=right>Size</th>"
                     "<th align=left>Modified</th></tr>\r\n";
  for (const TRow& r : rows) {
    // A folder is marked by a trailing "/" and an empty size cell.
    page += "<tr><td>" + HtmlEscape(DisplayName(r.Name)) + (r.Folder ? "/" : "") +
            "</td><td align=right>" + (r.Folder ? std::string() : std::to_string(r.Size)) +
            "</td><td>" + ModifiedText(r.Modified) + "</td></tr>\r\n";
  }
  page += "</table>\r\n</body></html>\r\n";
  return page;
}

}  // namespace corvana
