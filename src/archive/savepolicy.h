#pragma once
// How the archive saves a message: which parts of a message become files under a profile's
// save type, the names and dates of the files, and what the run learns of every file written
// (its counters, the list of the files saved, the entries of the error report).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archiveindex.h"
#include "content/mimesaver.h"

namespace corvana {

struct TQVProfileData;
class TCustomMessageRec;
class TArchiveWriter;

// Text part for the "text preferred" save types: outside attached messages, of type text or
// unspecified, and plain text or not beside a plain text part in a multipart/alternative.
bool TextPartTextPreferred(const TMimeMsg& part);
// Text part for the "web preferred" save types: the same with the roles of plain text and the
// other text parts exchanged.
bool TextPartWebPreferred(const TMimeMsg& part);
// An attachment under a profile: disposition "attachment", or a type that is neither text,
// unspecified nor multipart (a message only when the profile takes attached mails as
// attachments); and its file name passes the profile's extension filters.
bool AttachmentPart(const TMimeMsg& part, const TQVProfileData& profile);

// What the archive's policy reads and updates of the run that saves one message.
struct TArchiveSaveContext {
  const TQVProfileData& Profile;    // the profile data in force
  const TCustomMessageRec* Record;  // the message record being saved (none at times)
  TArchiveWriter& Writer;           // the run's writer (numbered names are looked up there)
  int64_t& FilesWritten;            // the run's counters of files written and their bytes
  int64_t& BytesWritten;
  int64_t& PendingBytes;  // bytes handed to a write not yet known to be on disk
  std::vector<std::string>& LastSavedFiles;
  // Adds an entry of the error report for a file that could not be saved.
  std::function<void(const std::string& error)> AddSaveError;
  // The folders that writing the files created (none: not noted).
  std::vector<std::string>* CreatedFolders = nullptr;
  // What the index shows of each mail file written, by the path written (none: not noted).
  std::unordered_map<std::string, TIndexMailFacts>* MailFacts = nullptr;
};

// The folders above path that do not exist yet, deepest first.
std::vector<std::string> MissingFoldersOf(const std::string& path);
// Notes, in `created`, the folders of `missing` (as MissingFoldersOf gave them before a write)
// that exist now, shallowest first, each once.
void NoteCreatedFolders(const std::vector<std::string>& missing, std::vector<std::string>& created);

// The save options a profile asks for.
TMimeSaveOptions ArchiveSaveOptions(const TQVProfileData& profile);

class TArchiveSavePolicy final : public TDefaultMimeSavePolicy {
public:
  explicit TArchiveSavePolicy(TArchiveSaveContext context) : F(std::move(context)) {}

  // By the decode rule of the profile's save type; a number the save-type table does not
  // hold raises "Unknown SaveType".
  bool DecodePart(const TMimeMsg& part) override;
  // Under save type 9 the extension field of the name is replaced; with "save again" the name
  // becomes the next free numbered one.
  void GetFileName(const TMimeMsg& node, std::string& fileName) override;
  // The node's own date, else its message's, else the record's (received when the message has
  // a "received" field, else sent).
  TDateTime GetDate(const TMimeMsg& node) override;
  bool WriteMessage(const TMimeMsg& msg, const std::string& stream, std::string& fileName) override;
  bool WritePart(const TMimeMsg& part, const std::string& stream, std::string& fileName) override;
  void PartSaved(const TMimeMsg& part, const std::string& fileName, bool written) override;
  // Counts and lists a file written (no mark is ever written into a store, whatever the
  // profile's marking options say).
  void Saved(const TMimeMsg& msg, const std::string& fileName, bool written) override;
  // An entry of the error report; never a retry.
  bool SaveError(const TMimeMsg& node, const std::string& stream, const std::exception& error,
                 std::string& fileName) override;

private:
  void CountWritten(const std::string& fileName);
  void NoteMissingFolders(const std::string& fileName);
  TArchiveSaveContext F;
  std::vector<std::string> FMissingFolders;     // before the pending write
  const std::string* FPendingStream = nullptr;  // the text of the pending write
};

}  // namespace corvana
