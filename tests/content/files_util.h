#pragma once
// What the content tests read back from a folder a save wrote into.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace corvana::testutil {

// The files under dir (not the folders), relative, sorted, '|' between.
inline std::string ListFiles(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> v;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) v.push_back(fs::relative(e.path(), dir).string());
  std::sort(v.begin(), v.end());
  std::string r;
  for (auto& s : v) r += (r.empty() ? "" : "|") + s;
  return r;
}

}  // namespace corvana::testutil
