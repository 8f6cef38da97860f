#include "archive/savepolicy.h"

#include <cstring>

#include "archive/archiverun.h"
#include "archive/extfilters.h"
#include "archive/naming.h"
#include "archive/qvprofiles.h"
#include "content/mimedecl.h"
#include "store/dbx.h"

namespace corvana {

namespace {

bool IsPlainText(const TMimeMsg& part) {
  return part.MimeType == mtText && part.MimeSubType == stPlain;
}

bool IsTextOrUnspecified(const TMimeMsg& part) {
  return part.MimeType == mtText || part.MimeType == mtUnspecified;
}

// Whether the part's parent is a multipart/alternative holding another text part that is
// plain (wantPlain) or not plain.
bool AlternativeHoldsOther(const TMimeMsg& part, bool wantPlain) {
  const TMimeMsg* parent = part.Parent;
  if (!parent || parent->MimeType != mtMultipart || parent->MimeSubType != stAlternative) return false;
  for (const auto& sibling : parent->Parts) {
    if (sibling.get() == &part || sibling->MimeType != mtText) continue;
    if (IsPlainText(*sibling) == wantPlain) return true;
  }
  return false;
}

}  // namespace

bool TextPartWebPreferred(const TMimeMsg& part) {
  if (part.InAttachedMessage() || !IsTextOrUnspecified(part)) return false;
  return !IsPlainText(part) || !AlternativeHoldsOther(part, false);
}

bool TextPartTextPreferred(const TMimeMsg& part) {
  if (part.InAttachedMessage() || !IsTextOrUnspecified(part)) return false;
  return IsPlainText(part) || !AlternativeHoldsOther(part, true);
}

bool AttachmentPart(const TMimeMsg& part, const TQVProfileData& profile) {
  bool attachment = part.Disposition == cdAttachment;
  if (!attachment) {
    attachment = part.MimeType != mtText && part.MimeType != mtUnspecified &&
                 part.MimeType != mtMultipart &&
                 (part.MimeType != mtMessage || profile.AttachedMailsAsAttachments);
  }
  if (!attachment) return false;
  return PassesExtensionFilters(profile, part.PartFileName(false));
}

TMimeSaveOptions ArchiveSaveOptions(const TQVProfileData& profile) {
  TMimeSaveOptions o;
  o.AddMailInfo = profile.IncludeMailInfos;
  o.CompareContents = !profile.SkipSameNameDateTime;
  o.StampFileDate = profile.StampWithMailDate;
  return o;
}

bool TArchiveSavePolicy::DecodePart(const TMimeMsg& part) {
  const TQVProfileData& p = F.Profile;
  switch (p.SaveType) {
    case stGroup: case stDoNotArchive: case stHeaderOnly: case stBodyOnly: case stAlwaysSkip:
    case stStoreFileCopy: case stReserved14:
      return false;
    case stMailWithAttachments: case stMailTextOnly: case stReserved4:
      return true;
    case stTextPreferredWithAttachments:
      return TextPartTextPreferred(part) || AttachmentPart(part, p);
    case stTextPreferred:
      return TextPartTextPreferred(part);
    case stWebPreferredWithAttachments:
      return TextPartWebPreferred(part) || AttachmentPart(part, p);
    case stWebPreferred:
      return TextPartWebPreferred(part);
    case stAttachmentsOnly:
      return AttachmentPart(part, p);
    default:
      throw EArchiveError(kUnknownSaveType);
  }
}

void TArchiveSavePolicy::GetFileName(const TMimeMsg&, std::string& fileName) {
  if (F.Profile.SaveType == stAttachmentsOnly) fileName = ReplaceExtensionField(fileName);
  if (F.Profile.SaveAgainExisting) fileName = NextFreeNumberedName(fileName, &F.Writer);
}

TDateTime TArchiveSavePolicy::GetDate(const TMimeMsg& node) {
  TDateTime date = MessageDateFromHeaders(node);
  if (date == 0) date = MessageDateFromHeaders(*node.Root());
  if (date == 0 && F.Record)
    date = node.Root()->HasField("received") ? F.Record->GetReceivedDate() : F.Record->GetSentDate();
  return date;
}

// A file counts once it has reached the disk: a write notes its size, the saved notice counts
// it when the save reports it written.
bool TArchiveSavePolicy::WriteMessage(const TMimeMsg&, const std::string& stream, std::string&) {
  F.PendingBytes = static_cast<int64_t>(stream.size());
  return true;
}

bool TArchiveSavePolicy::WritePart(const TMimeMsg&, const std::string& stream, std::string&) {
  F.PendingBytes = static_cast<int64_t>(stream.size());
  return true;
}

void TArchiveSavePolicy::CountWritten() {
  ++F.FilesWritten;
  F.BytesWritten += F.PendingBytes;
  F.PendingBytes = 0;
}

void TArchiveSavePolicy::PartSaved(const TMimeMsg&, const std::string& fileName, bool written) {
  if (!written) return;
  CountWritten();
  F.LastSavedFiles.push_back(fileName);
}

void TArchiveSavePolicy::Saved(const TMimeMsg&, const std::string& fileName, bool written) {
  if (!fileName.empty()) {
    if (written) CountWritten();
    F.LastSavedFiles.push_back(fileName);
  }
  const TCustomMessageRec* rec = F.Record;
  if (!rec || std::strcmp(rec->ClassName(), "TOEMessageRec") != 0) return;
  const TQVProfileData& p = F.Profile;
  bool named = rec->FieldPresent(5) || rec->FieldPresent(8) || rec->FieldPresent(13) ||
               rec->FieldPresent(19);
  if ((p.MarkWithHash && named) || p.MarkAsDeleted) throw EArchiveError(kMarkingDeactivated);
}

bool TArchiveSavePolicy::SaveError(const TMimeMsg&, const std::string&, const std::exception& error,
                                   std::string&) {
  F.AddSaveError(error.what());
  return false;
}

}  // namespace corvana
