// Mail HTML made safe for the view, and the view page of arbitrary bytes parsed as a message.
// Checks: nothing raises or loops; the cleaned HTML holds no script element; cleaning what was
// cleaned finds nothing remote left; the page and its images stay in the scratch folder.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>

#include "content/mime.h"
#include "content/viewpage.h"
#include "platform/error.h"
#include "scratch.h"

namespace {

fuzzing::TScratch g_scratch;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scratch.Make("viewpage");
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

  g_scratch.Empty();
  TMimeMsg m(text);
  try {
    (void)WriteViewPage(m, g_scratch.Folder + "/", 1252);
    (void)AttachmentParts(m);
  } catch (const corvana::Exception&) {}
  if (!g_scratch.NothingEscaped()) std::abort();  // a file escaped the scratch folder
  return 0;
}
