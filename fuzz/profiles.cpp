// Loads arbitrary bytes as a profiles file, then saves the loaded tree and loads it again: the
// second load must give the same tree (an empty root of an old record becomes the default), and
// saving that gives the same bytes again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/qvprofiles.h"

namespace {

std::filesystem::path WorkDir() {
  static std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("corvana_fuzz_profiles_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

void Compare(const corvana::TQVProfileList& a, const corvana::TQVProfileList& b) {
  if (a.Count() != b.Count()) std::abort();
  for (int i = 0; i < a.Count(); ++i) {
    corvana::TQVProfileData expected = a[i]->Data();
    // Old records keep an empty root; the saved record (the current version) gets the default.
    if (expected.RootPath.empty()) expected.RootPath = b.DefaultRootPath();
    if (!(expected == b[i]->Data()) || a[i]->ID() != b[i]->ID()) std::abort();
    Compare(a[i]->SubProfiles(), b[i]->SubProfiles());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvana;
  const std::string file = (WorkDir() / "profiles.qvp").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TQVProfileList top;
  top.SetDataFolder("/data");
  TQVProfileList& list = CreateRootGroup(top)->SubProfiles();
  try {
    LoadProfiles(list, file);
  } catch (const EProfilesFileError&) {
    if (!list.Empty()) std::abort();  // a damaged file leaves nothing behind
    return 0;
  }
  SaveProfiles(list, file);
  TQVProfileList top2;
  top2.SetDataFolder("/data");
  TQVProfileList& again = CreateRootGroup(top2)->SubProfiles();
  LoadProfiles(again, file);
  if (again.LastID != list.LastID) std::abort();
  Compare(list, again);
  const std::string bytes = SaveProfilesToBytes(again);
  TQVProfileList third;
  third.SetDataFolder("/data");
  LoadProfilesFromBytes(third, bytes);
  if (SaveProfilesToBytes(third) != bytes) std::abort();
  return 0;
}
