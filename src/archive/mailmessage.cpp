/*
 * Holds the record in hand and parses its text on demand; changing or clearing the record destroys
 * the parsed message, so pointers from GetMime end there.
 */
#include "archive/mailmessage.h"

#include <string>

#include "store/dbx.h"

namespace corvana {

TMailMessage::~TMailMessage() = default;

void TMailMessage::SetRecord(TCustomMessageRec* record) {
  FMime.reset();
  FRecord = record;
}

void TMailMessage::Clear() {
  FMime.reset();
  FRecord = nullptr;
}

TMimeMsg* TMailMessage::GetMime() {
  if (!FRecord) return nullptr;
  if (!FMime) {
    std::string text;
    FRecord->GetContent(text);
    FMime = std::make_unique<TMimeMsg>(std::move(text));
  }
  return FMime.get();
}

}  // namespace corvana
