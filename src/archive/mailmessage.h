#pragma once
// The message the archive run (and "Save Message") has in hand: a message record of a store and
// its parsed form, made on first use from the record's raw text and freed when the message is
// left. The parsed form is the model only: the run saves it through a TMimeSaver of its own.
#include <memory>

#include "content/mime.h"

namespace corvana {

class TCustomMessageRec;

class TMailMessage {
public:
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
  // use. The object owns it.
  TMimeMsg* GetMime();
  // The parsed message if it has been made, without parsing.
  TMimeMsg* Mime() const { return FMime.get(); }

  // Set while the message in hand is being archived (a run or "Save Message"); kept across
  // records and parsing.
  bool Active() const { return FActive; }
  void SetActive(bool value) { FActive = value; }

private:
  TCustomMessageRec* FRecord = nullptr;
  std::unique_ptr<TMimeMsg> FMime;
  bool FActive = false;
};

}  // namespace corvana
