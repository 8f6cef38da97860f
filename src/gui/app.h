#pragma once
// The program with windows: the application object, the main window over the core, the
// splash, the start-up and the event loop.
#include <cstdlib>
#include <string>

#include "shell/commandline.h"
#include "shell/maincore.h"

namespace corvana::gui {

struct TAppOptions {
  std::string ProgramPath;
  std::string DataFolder;
  std::string Version;
  // No splash and no splash wait ("-nosplash", and "-rm" which also starts in the tray).
  bool NoSplash = false;
};

// Picks an installed icon theme when the session names none (call after the application
// object exists).
void UseInstalledIconTheme();

// Decides, before anything of Qt exists, whether this process can show windows: a display
// (DISPLAY or WAYLAND_DISPLAY, or a platform named in QT_QPA_PLATFORM) and no "-headless".
inline bool WantsWindows(const TCommandLine& line) {
  if (line.Headless) return false;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) return true;
  return false;
}

// The windows' library (libcorvana_windows.so) exports RunWindowed under this name, of this
// type; the program loads it only to open a window.
inline constexpr const char* kRunWindowedSymbol = "corvana_run_windowed";
using TRunWindowedEntry = int (*)(int argc, char** argv, const TCommandLine* line,
                                  const TAppOptions* options, TIdentitySource* identities);

// Runs the program with windows; returns the exit status. Returns -1, having shown nothing,
// when the platform's window system cannot be reached after all (the caller then runs
// without windows).
int RunWindowed(int argc, char** argv, const TCommandLine& line, const TAppOptions& options,
                TIdentitySource identities);

}  // namespace corvana::gui
