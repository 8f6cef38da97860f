// Every message of the real store folder of the fixtures as the viewer shows it: a page is
// written for each, holds text, loads nothing from outside its folder, and the attachment list
// and the header can be made.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "content/mime.h"
#include "content/viewpage.h"
#include "store/sources.h"

namespace fs = std::filesystem;
using namespace corvana;

TEST(ViewPageRealStores, EveryMessageOfTheFixtureShows) {
  const fs::path dir =
      fs::temp_directory_path() / ("corvana_viewreal_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  int pages = 0;
  for (const char* store : {"Inbox.dbx", "Outbox.dbx", "Offline.dbx"}) {
    TMessageSource src;
    src.SetFileName(std::string(CORVANA_FIXTURES_DIR) + "/oe-identity/" + store);
    src.Open();
    for (int i = 0; i < src.MessageCount(); ++i) {
      TCustomMessageRec* rec = src.GetMessage(i);
      if (!rec->InState(0)) continue;  // headers only: nothing to show
      const std::string raw = rec->Content();
      if (raw.empty()) continue;
      TMimeMsg mime(raw);
      const fs::path folder = dir / (std::string(store) + "-" + std::to_string(i));
      fs::create_directories(folder);
      const TViewPage page = WriteViewPage(mime, folder.string() + "/", 1252);
      ASSERT_TRUE(fs::exists(page.File)) << store << " #" << i;
      std::ifstream in(page.File, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      EXPECT_NE(text.str().find("<meta charset=\"utf-8\">"), std::string::npos) << page.File;
      EXPECT_EQ(text.str().find("file:"), std::string::npos) << page.File;
      EXPECT_EQ(text.str().find("<script"), std::string::npos) << page.File;
      for (const std::string& f : page.ExtractedFiles)
        EXPECT_EQ(fs::path(f).parent_path(), folder) << f;
      (void)AttachmentParts(mime);
      (void)ViewHeaderOf(mime, 1252);
      ++pages;
    }
  }
  EXPECT_GT(pages, 0);
  fs::remove_all(dir);
}
