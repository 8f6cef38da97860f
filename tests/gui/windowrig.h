#pragma once
// A main window on a real core in a window test, started as the program starts it: the core's
// jobs post their completions to the UI thread, the core starts with the window as its
// observer, then the window (without the start-up contact scan unless the test asks for it, so
// that no job of its own is in the way), shown and, unless asked otherwise, Started().
//
//   struct TRig : test::TWindowRig { std::vector<std::string> notices; };
//   auto rig = std::make_unique<TRig>();
//   rig->host.OnNotice = ...;                    // the host's hooks before the start
//   test::TWindowStart start;
//   start.Args = {"-i", "Main Identity"};
//   start.Program = dir + "/corvana";
//   start.DataFolder = dir + "/data";
//   test::StartWindow(*rig, start);
#include <QSize>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "gui/guihost.h"
#include "gui/mainwindow.h"
#include "gui/windowfit.h"
#include "guitest.h"
#include "shell/maincore.h"

namespace corvana::test {

// The test folder of the window tests that show the sample stores: "data" for the settings,
// "sample" with the stores of sample.desc, and user.reg listing the identities "Main Identity"
// (C:\oe-identity) and "Sample" (D:\sample), then moreIdentities as given.
inline void WriteSampleFolder(const std::filesystem::path& dir,
                              const std::string& moreIdentities = "") {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "sample");
  gen::WriteStores(gen::ReadDescription(std::string(CORVANA_TESTDATA_DIR) + "/gui/sample.desc"),
                   (dir / "sample").string());
  std::ofstream reg(dir / "user.reg");
  reg << "WINE REGISTRY Version 2\n\n"
         "[Identities] 1\n\"Default User ID\"=\"{A}\"\n\n"
         "[Identities\\\\{A}] 1\n\"Username\"=\"Main Identity\"\n\n"
         "[Identities\\\\{A}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"C:\\\\oe-identity\"\n\n"
         "[Identities\\\\{B}] 1\n\"Username\"=\"Sample\"\n\n"
         "[Identities\\\\{B}\\\\Software\\\\Microsoft\\\\Outlook Express\\\\5.0] 1\n"
         "\"Store Root\"=\"D:\\\\sample\"\n"
      << moreIdentities;
}

// dir/big with the stores of big.desc.
inline void WriteBigFolder(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "big");
  gen::WriteStores(gen::ReadDescription(std::string(CORVANA_TESTDATA_DIR) + "/gui/big.desc"),
                   (dir / "big").string());
}

// The core's start-up with the window as its observer, then the window's.
inline void StartWindowOnCore(TMainCore& core, gui::TMainWindow& window,
                              bool scanContacts = false) {
  core.SetObserver(&window);
  core.Start();
  core.SetOption(&TSettings::FolderScanAtStartup, scanContacts);
  window.AfterCoreStart();
}

// What a window test starts with.
struct TWindowStart {
  std::vector<std::string> Args;
  std::string Program;     // the program's path
  std::string DataFolder;  // the folder of the settings, profiles and address book
  // The identities: the registry file read ("": none) and the drive letters of its paths.
  std::string RegistryFile;
  TDriveMappings Drives;
  // The program's pages (empty: none).
  std::string PagesFolder = std::string(CORVANA_BINARY_DIR) + "/htdocs";
  bool ScanContacts = false;
  QSize Size;           // the window's size (empty: as it comes)
  bool Started = true;  // the end of the start-up (tips, timers, the start-up scan)
};

// A core and its main window as the program makes them; a test's rig derives from it for its
// own records. The window goes before the core.
struct TWindowRig {
  gui::TGuiHost host;
  TRunParams params{{}, ""};
  std::unique_ptr<TMainCore> core;
  std::unique_ptr<gui::TMainWindow> window;
};

inline void StartWindow(TWindowRig& rig, const TWindowStart& start) {
  rig.params = TRunParams(start.Args, start.Program);
  TMainCoreConfig config;
  config.ProgramPath = start.Program;
  config.DataFolder = start.DataFolder;
  config.Identities.RegistryFile = start.RegistryFile;
  config.Identities.Drives = start.Drives;
  config.PostToOwner = PostToUiThread();
  const QSize desktop = gui::DesktopExtent();
  config.DesktopWidth = desktop.width();
  config.DesktopHeight = desktop.height();
  rig.core = std::make_unique<TMainCore>(rig.host, rig.params, config);
  gui::TWindowOptions options;
  options.PagesFolder = start.PagesFolder;
  rig.window = std::make_unique<gui::TMainWindow>(*rig.core, rig.host, options);
  StartWindowOnCore(*rig.core, *rig.window, start.ScanContacts);
  if (!start.Size.isEmpty()) rig.window->resize(start.Size);
  rig.window->show();
  if (start.Started) rig.window->Started();
}

// The window closed, then gone before its core, as the program ends.
inline void CloseWindow(TWindowRig& rig) {
  rig.window->close();
  rig.core->SetObserver(nullptr);
  rig.window.reset();
  rig.core.reset();
}

// No store is being opened and no job runs (and, with busyToo, the core is not busy).
inline bool Idle(const TWindowRig& rig, bool busyToo = true) {
  return !rig.core->Opening() && !rig.core->Jobs().Running() && (!busyToo || !rig.core->Busy());
}

}  // namespace corvana::test
