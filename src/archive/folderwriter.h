#pragma once
// The writers of the save types that write one file or one folder per folder of the store
// (mbox, Maildir, copies of whole store files): the run begins a folder, adds its messages one
// by one and commits the folder when all of them are in (or aborts it when the folder was not
// completed, a cancel or an error). What a writer writes goes through the run's archive writer
// and is told to the run through a TFolderWriteReport.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace corvana {

class TArchiveWriter;
class TCustomMessageRec;

// One folder of the store as a folder writer sees it.
struct TFolderTarget {
  // The archive root (a file-system path).
  std::string Root;
  // The names of the folder and its parents, from the top of the tree down (store text, ANSI
  // bytes); the folder's own name last.
  std::vector<std::string> Path;
  // The store file the folder's messages come from (its name tells messages of several stores
  // apart).
  std::string StoreFile;
  // True when Path is a store's file name (UTF-8) standing for the folder's name.
  bool PathIsFileName = false;
};

// Where a writer tells what it wrote. Every pointer is required.
struct TFolderWriteReport {
  std::vector<std::string>* LastSavedFiles = nullptr;  // files this run created
  std::vector<std::string>* CreatedFolders = nullptr;  // folders this run created
  int64_t* FilesWritten = nullptr;
  int64_t* BytesWritten = nullptr;
};

class TFolderWriter {
public:
  virtual ~TFolderWriter() = default;
  // Begins a folder: "" or the reason it cannot be written (then nothing is added).
  virtual std::string BeginFolder(const TFolderTarget& target) = 0;
  // Adds one message: its text as the store holds it and its record (date, sender, marks).
  // "" or the reason the message was not written; the folder goes on.
  virtual std::string AddMessage(const TCustomMessageRec& record, std::string_view text) = 0;
  // The folder is complete: "" or the reason it was not written.
  virtual std::string Commit() = 0;
  // The folder was not completed: whatever is not whole yet is dropped.
  virtual void Abort() = 0;
};

// How a folder writer meets what an earlier run left.
enum class TFolderWriteMode {
  // A run over the folder: the folder's file holds the folder's messages.
  fwFolder,
  // "Save Message": one message goes into the folder's file, beside what is there.
  fwOneMessage,
};

// The folder writer of a per-folder save type (stMbox, stMaildir); none for another type.
std::unique_ptr<TFolderWriter> MakeFolderWriter(uint8_t saveType, TArchiveWriter& writer,
                                                TFolderWriteReport report, TFolderWriteMode mode);

// A folder name as a file name of the folder trees: UTF-8, the characters file names cannot
// hold replaced as archive names replace them, a '\' too; never empty. fileName: the name is a
// file-system name (UTF-8), kept as it is.
std::string FolderFileName(std::string_view ansiName, bool fileName = false);

// The date of a message for its folder file: received, else sent, else 1 January 1970.
TDateTime RecordDate(const TCustomMessageRec& record);

// Text as the store holds it with its CR LF line ends made LF (a lone CR stays).
std::string WithLfLineEnds(std::string_view text);

}  // namespace corvana
