#pragma once
// The scratch folder of a fuzz target that writes files: a private base folder holding only the
// scratch folder, so that a file written outside the scratch folder shows as a second entry.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace fuzzing {

struct TScratch {
  std::string Base;    // holds only Folder
  std::string Folder;  // emptied before each run (no '/' at the end)

  // Makes /tmp/fuzz-NAME-XXXXXX/s.
  void Make(const std::string& name) {
    std::string tmpl = "/tmp/fuzz-" + name + "-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    Base = tmpl;
    Folder = Base + "/s";
    std::filesystem::create_directory(Folder);
  }
  void Empty() const {
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(Folder, ec))
      std::filesystem::remove_all(e.path(), ec);
  }
  // True when nothing but the scratch folder is in the base folder.
  bool NothingEscaped() const {
    int n = 0;
    if (DIR* d = ::opendir(Base.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
      ::closedir(d);
    }
    return n == 1;
  }
};

}  // namespace fuzzing
