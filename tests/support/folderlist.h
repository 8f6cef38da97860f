#pragma once
// A folder list for the tests: each folder by its number, its parent's number, its name, its
// store file (none for a folder without messages of its own) and its message count; all are
// mail folders shown in the tree.
#include <string>
#include <vector>

#include "dbxwriter.h"

namespace corvana::test {

struct TFolderSpec {
  int Id;
  int Parent;
  const char* Name;
  const char* File;  // null: none
  int Count;
};

inline void WriteFolderList(const std::string& path, const std::vector<TFolderSpec>& specs) {
  std::vector<gen::Folder> folders(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    const TFolderSpec& f = specs[i];
    folders[i].id = f.Id;
    folders[i].parentId = f.Parent;
    folders[i].name = f.Name;
    if (f.File) folders[i].fileName = f.File;
    folders[i].flags = 1;
    folders[i].accountType = 3;
    folders[i].messageCount = f.Count;
  }
  gen::StoreOptions options;
  options.form = gen::StoreForm::OEFolders;
  gen::WriteFileBytes(path, gen::BuildFolderList(folders, options));
}

}  // namespace corvana::test
