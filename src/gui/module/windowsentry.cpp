// The entry of the windows' library: the program loads it only when it opens a window, so a
// run without windows (the command line, "--version", an archive run) never loads Qt's
// window and web libraries.
#include <utility>

#include "gui/app.h"

extern "C" __attribute__((visibility("default"))) int corvana_run_windowed(
    int argc, char** argv, const corvana::TCommandLine* line,
    const corvana::gui::TAppOptions* options, corvana::TIdentitySource* identities) {
  return corvana::gui::RunWindowed(argc, argv, *line, *options, std::move(*identities));
}
