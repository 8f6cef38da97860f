#include "archive/mailmessage.h"

#include <string>

#include "store/dbx.h"

namespace corvana {

void RemoveArchiveHandlers(TMimeMsg& mime) {
  // The run's writer leaves with the handlers (the run may end before the message is freed).
  mime.Writer = nullptr;
  mime.OnDecodePart = nullptr;
  mime.OnGetFileName = nullptr;
  mime.OnGetDate = nullptr;
  mime.OnWriteMessage = nullptr;
  mime.OnWritePart = nullptr;
  mime.OnPartSaved = nullptr;
  mime.OnSaved = nullptr;
  mime.OnSaveError = nullptr;
}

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
    SetActive(FActive);
  }
  return FMime.get();
}

void TMailMessage::SetActive(bool value) {
  FActive = value;
  if (value) {
    if (OnActivate && FMime) OnActivate(*this, FMime.get());
  } else if (FMime) {
    RemoveArchiveHandlers(*FMime);
  }
}

}  // namespace corvana
