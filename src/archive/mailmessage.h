#pragma once
// The message the archive run (and "Save Message") has in hand: a message record of a store and
// its parsed form, made on first use from the record's raw text and freed when the message is
// left. While the object is active, every message it parses is handed to OnActivate, which
// installs the archive handlers; deactivating removes them again.
#include <functional>
#include <memory>

#include "content/mime.h"

namespace corvana {

class TCustomMessageRec;

// Removes the eight archive handlers (OnDecodePart, OnGetFileName, OnGetDate, OnWriteMessage,
// OnWritePart, OnPartSaved, OnSaved, OnSaveError) from a parsed message.
void RemoveArchiveHandlers(TMimeMsg& mime);

class TMailMessage {
public:
  using TActivateEvent = std::function<void(TMailMessage& sender, TMimeMsg* mime)>;

  TMailMessage() = default;
  ~TMailMessage();
  TMailMessage(const TMailMessage&) = delete;
  TMailMessage& operator=(const TMailMessage&) = delete;

  // The message record (not owned; it belongs to its source's list). None at times.
  TCustomMessageRec* Record() const { return FRecord; }
  // Frees the parsed message and takes the new record.
  void SetRecord(TCustomMessageRec* record);
  // Frees the parsed message and forgets the record.
  void Clear();

  // The parsed message: none without a record; else parsed from the record's raw text on first
  // use, then Active is applied to it again. The object owns it.
  TMimeMsg* GetMime();
  // The parsed message if it has been made, without parsing.
  TMimeMsg* Mime() const { return FMime.get(); }

  bool Active() const { return FActive; }
  // True: calls OnActivate with the current parsed message when there is one. False: removes
  // the archive handlers from the current parsed message.
  void SetActive(bool value);

  // Given the object and its parsed message (the archive run installs its handlers here).
  TActivateEvent OnActivate;

private:
  TCustomMessageRec* FRecord = nullptr;
  std::unique_ptr<TMimeMsg> FMime;
  bool FActive = false;
};

}  // namespace corvana
