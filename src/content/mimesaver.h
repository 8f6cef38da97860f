#pragma once
// Saving a parsed message (a TMimeMsg tree) as files.
//
// A TMimeSaver holds what one save needs apart from the message: its options, the writer the
// files go through, and a policy that decides what a save of decoded parts writes and hears
// what happened. The message is only read: one parsed message can be saved by several savers,
// each with its own options and policy, and a save leaves nothing behind on the message.
//
// A save of decoded parts writes two kinds of files. An attachment (a part written under its
// own name) gets exactly its decoded bytes: nothing is converted, added or taken out, and two
// attachments of one name are two files (the second numbered). A page (the message's own text,
// named after the save) is UTF-8 converted from each part's charset, declares so ('<meta
// charset="utf-8">' in front of an ".htm" page, a byte order mark in front of a ".txt" page),
// and is made safe to open: HTML goes through the viewer's sanitizer, with the message's own
// pictures pointing to their saved files and a line saying how many remote images were left
// out; plain text made into a page is escaped.
//
// Names inside a save are in file-system form: '/' separates folders, and a '\' that comes from
// a name made from the message is a character of that name. Every write goes to a temporary
// file in the target folder that is then renamed to the target name without replacing anything
// that is already there, so a failed write leaves no partial file and no existing file is ever
// overwritten.
#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "content/mime.h"
#include "platform/datetime.h"

namespace corvana {

class TArchiveWriter;

// What a save asks of its caller and tells it. Every node handed over belongs to the message
// being saved (parts of a multipart may be made for the call only: keep no pointer to them).
class IMimeSavePolicy {
public:
  virtual ~IMimeSavePolicy() = default;
  // Before anything of a save is done; false cancels the save.
  virtual bool BeforeSave(const TMimeMsg& msg) = 0;
  // Save types 5..9: whether a node's own body becomes a file (decoded); when it does not, its
  // parts are looked at in turn.
  virtual bool DecodePart(const TMimeMsg& part) = 0;
  // The file name a save or a part is about to get; the policy may change it.
  virtual void GetFileName(const TMimeMsg& node, std::string& fileName) = 0;
  // The date of a node for stamping files and for finding identical files; 0 gives the date
  // of the message's own header fields.
  virtual TDateTime GetDate(const TMimeMsg& node) = 0;
  // The decoded text of a text part, just before it is written; the policy may change it.
  virtual void PartText(const TMimeMsg& part, std::string& text) = 0;
  // Just before a new file is written: false leaves it unwritten; the name may be changed.
  // WriteMessage is asked for the files of save types 2, 3, 4, 10 and 11, WritePart for the
  // files of the parts (5..9).
  virtual bool WriteMessage(const TMimeMsg& msg, const std::string& stream,
                            std::string& fileName) = 0;
  virtual bool WritePart(const TMimeMsg& part, const std::string& stream,
                         std::string& fileName) = 0;
  // A part's file was written (written true) or not (an identical file is there already, or the
  // write was left out or failed).
  virtual void PartSaved(const TMimeMsg& part, const std::string& fileName, bool written) = 0;
  // The end of a save: with the file written for save types 2, 3, 4, 10 and 11 (written true);
  // with an empty name and written false after a save of parts.
  virtual void Saved(const TMimeMsg& msg, const std::string& fileName, bool written) = 0;
  // A file could not be written (stream: what was to be written), or a save of parts could
  // not save all of the message (an EMimeSaveError, empty stream). True asks for another try
  // with fileName (ignored for an EMimeSaveError).
  virtual bool SaveError(const TMimeMsg& node, const std::string& stream,
                         const std::exception& error, std::string& fileName) = 0;
};

// The policy of a caller that needs nothing: every save goes ahead, every node is decoded
// whole, names and texts stay as made, dates come from the message, failures are ignored.
// Derive from it to change only some of the decisions.
class TDefaultMimeSavePolicy : public IMimeSavePolicy {
public:
  bool BeforeSave(const TMimeMsg&) override { return true; }
  bool DecodePart(const TMimeMsg&) override { return true; }
  void GetFileName(const TMimeMsg&, std::string&) override {}
  TDateTime GetDate(const TMimeMsg&) override { return 0; }
  void PartText(const TMimeMsg&, std::string&) override {}
  bool WriteMessage(const TMimeMsg&, const std::string&, std::string&) override { return true; }
  bool WritePart(const TMimeMsg&, const std::string&, std::string&) override { return true; }
  void PartSaved(const TMimeMsg&, const std::string&, bool) override {}
  void Saved(const TMimeMsg&, const std::string&, bool) override {}
  bool SaveError(const TMimeMsg&, const std::string&, const std::exception&,
                 std::string&) override {
    return false;
  }
};

struct TMimeSaveOptions {
  // Pages of a save of parts begin with a block of the message's subject, sender, receivers
  // and date (not the pages of an attached message).
  bool AddMailInfo = false;
  // An existing file is the same as the content only when its bytes are; otherwise a file of
  // the same size and of the mail's date already counts as the same.
  bool CompareContents = false;
  // New files get the mail's date as their modification time.
  bool StampFileDate = false;
  // Plain text pages are written as HTML pages (".htm", escaped).
  bool TextToHtml = false;
};

class TMimeSaver {
public:
  // policy: none gives the default policy; writer: none gives the default writer. Both must
  // outlive the saver.
  explicit TMimeSaver(TMimeSaveOptions options = {}, IMimeSavePolicy* policy = nullptr,
                      TArchiveWriter* writer = nullptr);

  TMimeSaveOptions Options;

  // Saves a message (or any node of one) as files. FileName is a file-system path (UTF-8, '/'
  // between folders; blanks around it are dropped); the names of parts made from the message
  // are UTF-8 (PartFileName) and go into its folder. Types 2, 3, 4, 10 and 11 write one file;
  // 5..9 write the decoded parts the policy chooses; the other types write nothing. A message
  // that could not be saved whole by 5..9 (parts nested too deep, or nothing saved of a
  // message with text) is reported through the policy's SaveError with an EMimeSaveError.
  // Decoding errors of a part reach the caller.
  void SaveAs(const TMimeMsg& msg, const std::string& FileName, TSaveType saveType);

  // The date of a node: the policy's, else that of the header fields of the node's message;
  // false (and 0) when there is none.
  bool MessageDate(const TMimeMsg& node, TDateTime& date) const;

private:
  TArchiveWriter& Writer() const;
  void RawSave(const TMimeMsg& msg, const std::string& fileName, TSaveType saveType);
  // Writes the decoded parts of msg and gives the number of files it made records for;
  // tooDeep tells whether a part visited was nested too deep to be opened up.
  size_t ExtractParts(const TMimeMsg& msg, const std::string& fileName, bool& tooDeep);
  void ReportSaveProblem(const TMimeMsg& msg, const std::string& text, const std::string& fileName);
  // Where new content of a file name goes: the name itself or the next free numbered name
  // ('Mail_001.eml', ...), or an identical file that is there already (which then gets the
  // mail's date when only its date differed).
  struct TTarget {
    std::string Name;
    bool Identical = false;
  };
  // taken: names other files of the same save have (never "the same file" as this one).
  TTarget ResolveTarget(const std::string& name, std::string_view content, bool dateKnown,
                        TDateTime date, const std::set<std::string>* taken = nullptr);
  // The mail's date as file time when files are stamped, else -1.
  int64_t StampTime(const TMimeMsg& msg) const;
  // Writes a new file through the writer, asking the policy again after each failure; written
  // tells about each file written (its name). True when it was written.
  bool WriteWithRetry(const TMimeMsg& sender, const std::string& stream, const std::string& base,
                      std::string& name, int64_t mtime,
                      const std::function<void(const std::string&)>& written);

  IMimeSavePolicy* FPolicy;
  TArchiveWriter* FWriter;
};

}  // namespace corvana
