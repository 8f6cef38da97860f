#pragma once
// What the benchmarks share: their sizes from the environment, their clock and the folder lists
// of the stores they write.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbxwriter.h"

namespace corvana::bench {

// A positive number from the environment; fallback where it is unset, empty or not positive.
inline int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  const int n = std::atoi(v);
  return n > 0 ? n : fallback;
}

using TClock = std::chrono::steady_clock;

// Seconds since start.
inline double Since(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// The root of a folder list, "Local Folders" (number 1).
inline gen::Folder LocalFolders() {
  gen::Folder local;
  local.id = 1;
  local.parentId = 0;
  local.name = "Local Folders";
  local.flags = 1;
  local.accountType = 3;
  return local;
}

// A mail folder below the root with its store file and message count.
inline gen::Folder MailFolder(int32_t id, const std::string& name, const std::string& file,
                              int32_t count) {
  gen::Folder folder;
  folder.id = id;
  folder.parentId = 1;
  folder.name = name;
  folder.fileName = file;
  folder.flags = 1;
  folder.accountType = 3;
  folder.messageCount = count;
  return folder;
}

// Writes dir/Folders.dbx listing list.
inline void WriteFolderList(const std::filesystem::path& dir,
                            const std::vector<gen::Folder>& list) {
  gen::StoreOptions fo;
  fo.form = gen::StoreForm::OEFolders;
  gen::WriteFileBytes((dir / "Folders.dbx").string(), gen::BuildFolderList(list, fo));
}

}  // namespace corvana::bench
