#pragma once
// What the tests read back from the files and folders a run wrote.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvana::test {

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Relative paths of every file below a folder, sorted; none when the folder is missing.
inline std::vector<std::string> FilesBelow(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> r;
  if (!fs::exists(root)) return r;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) r.push_back(fs::relative(e.path(), root).generic_string());
  std::sort(r.begin(), r.end());
  return r;
}

}  // namespace corvana::test
