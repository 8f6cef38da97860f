// Mail HTML made safe for the view, and the view page of arbitrary bytes parsed as a message.
// Checks: nothing raises or loops; the cleaned HTML holds no script element; cleaning what was
// cleaned finds nothing remote left; the page and its images stay in the scratch folder.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "content/mime.h"
#include "content/viewpage.h"
#include "platform/error.h"

namespace {

std::string g_base;
std::string g_scratch;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int CountEntries(const std::string& dir) {
  int n = 0;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/fuzz-viewpage-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  g_base = tmpl;
  g_scratch = g_base + "/s/";
  std::filesystem::create_directory(g_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TSanitizeOptions options;
  TSanitizeReport report;
  const std::string clean = Lower(SanitizeMailHtml(text, options, report));
  // No script element is left: a tag whose name is exactly "script" (a tag name ends at white
  // space, '/' or '>').
  for (size_t at = clean.find("<script"); at != std::string::npos;
       at = clean.find("<script", at + 1)) {
    const size_t end = at + 7;
    if (end >= clean.size()) std::abort();
    const char c = clean[end];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f')
      std::abort();
  }
  TSanitizeReport again;
  (void)SanitizeMailHtml(clean, options, again);
  if (again.RemoteImagesRemoved != 0) std::abort();  // nothing remote survives the first pass

  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(g_scratch, ec))
    std::filesystem::remove_all(e.path(), ec);
  TMimeMsg m(text);
  try {
    (void)WriteViewPage(m, g_scratch, 1252);
    (void)AttachmentParts(m);
  } catch (const corvana::Exception&) {
  }
  if (CountEntries(g_base) != 1) std::abort();  // a file escaped the scratch folder
  return 0;
}
