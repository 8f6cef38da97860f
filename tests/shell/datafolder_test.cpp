// The kinds of copy of the program and where each keeps its data, pages and error report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "shell/datafolder.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p.string()) << "x";
}

TEST(ProgramLayout, KindsOfCopy) {
  char pattern[] = "/tmp/layout-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  auto env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_CONFIG_HOME") return (dir / "config").string();
    if (name == "XDG_CACHE_HOME") return (dir / "cache").string();
    if (name == "HOME") return (dir / "home").string();
    return std::nullopt;
  };
  const std::string config = (dir / "config" / "corvana").string() + "/";
  struct {
    const char* what;
    std::vector<std::string> files;  // made below the case's folder
    TCopyKind kind;
    std::string data;   // relative to the case's folder, or "config"
    std::string pages;  // relative to the case's folder, "" = none found
    std::string report;
  } cases[] = {
      // An install: its (writable) bin folder is never the data folder, its pages are the
      // prefix's, also when a stray htdocs lies beside it.
      {"installed",
       {"share/corvana/Default.htm", "bin/htdocs/Default.htm"},
       TCopyKind::ckInstalled,
       "config",
       "share/corvana/",
       "cache"},
      {"installed without pages", {}, TCopyKind::ckInstalled, "config", "", "cache"},
      // A build: beside itself first, never an older install's pages.
      {"build",
       {"bin/CMakeCache.txt", "bin/htdocs/Default.htm", "share/corvana/Default.htm"},
       TCopyKind::ckBuild,
       "bin/",
       "bin/htdocs/",
       "bin/"},
      {"build without its pages",
       {"bin/CMakeCache.txt", "share/corvana/Default.htm"},
       TCopyKind::ckBuild,
       "bin/",
       "share/corvana/",
       "bin/"},
      {"portable by marker",
       {"bin/portable", "bin/htdocs/Default.htm"},
       TCopyKind::ckPortable,
       "bin/",
       "bin/htdocs/",
       "bin/"},
      // Data files beside the program: a copy used portably keeps its data.
      {"portable by its data", {"bin/profiles.qvp"}, TCopyKind::ckPortable, "bin/", "", "bin/"},
      {"portable by its settings", {"bin/corvana.ini"}, TCopyKind::ckPortable, "bin/", "", "bin/"},
      // Settings an earlier version wrote beside an installed program do not make it portable.
      {"installed with an earlier version's data beside it",
       {"share/corvana/Default.htm", "bin/corvana.ini", "bin/profiles.qvp"},
       TCopyKind::ckInstalled,
       "config",
       "share/corvana/",
       "cache"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path root = dir / std::to_string(n++);
    fs::create_directories(root / "bin");
    for (const std::string& f : c.files) Touch(root / f);
    const std::string program = (root / "bin" / "corvana").string();
    const TProgramLayout layout = ProgramLayout(program, "../share/corvana");
    EXPECT_EQ(layout.Kind, c.kind) << c.what;
    EXPECT_EQ(layout.ProgramFolder, (root / "bin").string() + "/") << c.what;
    EXPECT_EQ(layout.PagesFolder, c.pages.empty() ? "" : (root / c.pages).string()) << c.what;
    EXPECT_EQ(layout.MissingPagesText.empty(), !c.pages.empty()) << c.what;
    if (c.pages.empty())
      EXPECT_NE(layout.MissingPagesText.find((root / "share/corvana").string()), std::string::npos)
          << layout.MissingPagesText;
  }
  // The data and report folders use the layout the build configured (../share/corvana).
  n = 0;
  for (const auto& c : cases) {
    const fs::path root = dir / std::to_string(n++);
    const std::string program = (root / "bin" / "corvana").string();
    const std::string data = ChooseDataFolder(program, "", env);
    EXPECT_EQ(data, c.data == "config" ? config : (root / c.data).string()) << c.what;
    EXPECT_EQ(ErrorReportFolder(program, data, env),
              c.report == "cache" ? (dir / "cache" / "corvana").string() + "/"
                                  : (root / c.report).string())
        << c.what;
    // "-data" wins in every kind.
    EXPECT_EQ(ChooseDataFolder(program, (root / "d").string(), env), (root / "d").string() + "/");
  }
  EXPECT_TRUE(fs::is_directory(dir / "cache" / "corvana"));
  EXPECT_EQ(fs::status(dir / "cache" / "corvana").permissions() & fs::perms::all,
            fs::perms::owner_all);
  fs::remove_all(dir);
}

}  // namespace
