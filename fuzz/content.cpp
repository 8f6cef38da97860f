// Parses arbitrary bytes as a message and saves it with every save type into a scratch folder.
// Checks: nothing raises but the decoding errors a save may pass on, the raw save writes the
// input unchanged, and no file appears outside the scratch folder.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"
#include "platform/error.h"
#include "scratch.h"

namespace {

fuzzing::TScratch g_scratch;

void Clean() { g_scratch.Empty(); }

// Decodes every part that is not a container.
struct TLeavesPolicy : corvana::TDefaultMimeSavePolicy {
  bool DecodePart(const corvana::TMimeMsg& p) override {
    using namespace corvana;
    return p.MimeType != mtMultipart && !(p.MimeType == mtMessage && p.MimeSubType == stRfc822);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scratch.Make("content");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint8_t flags = size > 0 ? data[size - 1] : 0;
  for (int type = 2; type <= 11; ++type) {
    Clean();
    TMimeMsg m(text);
    TMimeSaveOptions options;
    options.CompareContents = flags & 1;
    options.AddMailInfo = flags & 2;
    options.TextToHtml = flags & 4;
    options.StampFileDate = flags & 8;
    TLeavesPolicy policy;
    TMimeSaver saver(options, &policy);
    try {
      saver.SaveAs(m, g_scratch.Folder + "/Mail.eml", *SaveTypeFromNumber(type));
      if (type == stMailWithAttachments) {
        std::ifstream f(g_scratch.Folder + "/Mail.eml", std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        if (ss.str() != text) std::abort();  // the raw save writes the message as it is
      }
      saver.SaveAs(m, g_scratch.Folder + "/Mail.eml",
                   *SaveTypeFromNumber(type));  // again: existing files
    } catch (const corvana::Exception&) {
      // a uuencoded part without a proper "begin" line reaches the caller of the save
    }
    if (!g_scratch.NothingEscaped()) std::abort();  // a file escaped the scratch folder
    (void)m.WithoutAttachments();
    (void)MessageDateFromHeaders(m);
  }
  Clean();
  return 0;
}
