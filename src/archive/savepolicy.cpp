#include "archive/savepolicy.h"

#include <algorithm>
#include <cstring>

#include "archive/archiverun.h"
#include "archive/extfilters.h"
#include "archive/naming.h"
#include "archive/qvprofiles.h"
#include "archive/savetypes.h"
#include "content/mime.h"
#include "content/mimedecl.h"
#include "platform/fsio.h"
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
  if (!parent || parent->MimeType != mtMultipart || parent->MimeSubType != stAlternative)
    return false;
  for (const auto& sibling : parent->Parts) {
    if (sibling.get() == &part || sibling->MimeType != mtText) continue;
    if (IsPlainText(*sibling) == wantPlain) return true;
  }
  return false;
}

}  // namespace

// Non-plain text is accepted outright, plain text only when no non-plain sibling can stand in for
// it. With text/plain beside text/html in an alternative only the HTML passes; a lone plain body
// passes too.
bool TextPartWebPreferred(const TMimeMsg& part) {
  if (part.InAttachedMessage() || !IsTextOrUnspecified(part)) return false;
  return !IsPlainText(part) || !AlternativeHoldsOther(part, false);
}

bool TextPartTextPreferred(const TMimeMsg& part) {
  if (part.InAttachedMessage() || !IsTextOrUnspecified(part)) return false;
  return IsPlainText(part) || !AlternativeHoldsOther(part, true);
}

// An attachment disposition wins over the type, so a text file sent as an attachment qualifies.
// Without it, text, unspecified and multipart parts are out, and an attached message depends on
// the profile. The extension filters can still reject a part that qualified either way.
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
  const TSaveTypeInfo* type = FindSaveType(p.SaveType);
  if (!type) throw EArchiveError(kUnknownSaveType);
  switch (type->Decode) {
    case TDecodeRule::drNone: return false;
    case TDecodeRule::drWhole: return true;
    case TDecodeRule::drTextPreferredAndAttachments:
      return TextPartTextPreferred(part) || AttachmentPart(part, p);
    case TDecodeRule::drTextPreferred: return TextPartTextPreferred(part);
    case TDecodeRule::drWebPreferredAndAttachments:
      return TextPartWebPreferred(part) || AttachmentPart(part, p);
    case TDecodeRule::drWebPreferred: return TextPartWebPreferred(part);
    case TDecodeRule::drAttachments: return AttachmentPart(part, p);
  }
  return false;
}

// The number is sought last because a name is free or taken only with its final extension.
void TArchiveSavePolicy::GetFileName(const TMimeMsg&, std::string& fileName) {
  if (F.Profile.SaveType == stAttachmentsOnly) fileName = ReplaceExtensionField(fileName);
  if (F.Profile.SaveAgainExisting) fileName = NextFreeNumberedName(fileName, &F.Writer);
}

TDateTime TArchiveSavePolicy::GetDate(const TMimeMsg& node) {
  TDateTime date = MessageDateFromHeaders(node);
  if (date == 0) date = MessageDateFromHeaders(*node.Root());
  if (date == 0 && F.Record)
    date =
        node.Root()->HasField("received") ? F.Record->GetReceivedDate() : F.Record->GetSentDate();
  return date;
}

// Lists absent parent folders, deepest first, without the path itself. For "/a/b/c/x.eml" with
// only "/a" present it gives "/a/b/c", then "/a/b".
std::vector<std::string> MissingFoldersOf(const std::string& path) {
  std::vector<std::string> missing;
  std::string dir = path;
  for (;;) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const size_t p = dir.find_last_of('/');
    if (p == std::string::npos || p == 0) break;
    dir.resize(p);
    if (TArchiveWriter::EntryKind(dir) != ekMissing) break;
    missing.push_back(dir);
  }
  return missing;
}

void NoteCreatedFolders(const std::vector<std::string>& missing,
                        std::vector<std::string>& created) {
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (TArchiveWriter::EntryKind(*it) != ekFolder) break;
    if (std::find(created.rbegin(), created.rend(), *it) == created.rend()) created.push_back(*it);
  }
}

// A file counts once it has reached the disk: a write notes its size (and the folders it may
// create), the saved notice counts it when the save reports it written. Files are always
// written new (never over an existing one), so each file written is one this run created.
void TArchiveSavePolicy::NoteMissingFolders(const std::string& fileName) {
  if (!F.CreatedFolders) return;
  // A folder the writer made or met in this run is there: nothing to look at on disk.
  const std::string fs = MimeFileSystemName(fileName);
  const size_t slash = fs.rfind('/');
  if (slash != std::string::npos && slash > 0 && F.Writer.KnowsFolder(fs.substr(0, slash))) {
    FMissingFolders.clear();
    return;
  }
  FMissingFolders = MissingFoldersOf(fs);
}

bool TArchiveSavePolicy::WriteMessage(const TMimeMsg&, const std::string& stream,
                                      std::string& fileName) {
  F.PendingBytes = static_cast<int64_t>(stream.size());
  FPendingStream = &stream;
  NoteMissingFolders(fileName);
  return true;
}

bool TArchiveSavePolicy::WritePart(const TMimeMsg&, const std::string& stream,
                                   std::string& fileName) {
  F.PendingBytes = static_cast<int64_t>(stream.size());
  FPendingStream = &stream;
  NoteMissingFolders(fileName);
  return true;
}

void TArchiveSavePolicy::CountWritten(const std::string& fileName) {
  ++F.FilesWritten;
  F.BytesWritten += F.PendingBytes;
  F.PendingBytes = 0;
  if (F.CreatedFolders) {
    // The folders of the written file: a retry under another name may have made others.
    std::vector<std::string> missing = std::move(FMissingFolders);
    FMissingFolders.clear();
    NoteCreatedFolders(missing, *F.CreatedFolders);
  }
  if (F.MailFacts && FPendingStream) {
    // The file as it reached the disk: what the index reads of it, while it stays as written.
    const TArchiveWriter::TLastWrite& last = F.Writer.LastWrite();
    if (last.MTime >= 0 && last.Size == static_cast<int64_t>(FPendingStream->size()) &&
        IndexReadsHeaderOf(last.Path) && last.Path == MimeFileSystemName(fileName)) {
      TIndexMailFacts facts = IndexMailFactsOf(*FPendingStream, last.Path);
      facts.Size = last.Size;
      facts.MTimeNs = last.MTime * 1000000000;
      (*F.MailFacts)[last.Path] = std::move(facts);
    }
  }
  FPendingStream = nullptr;
  F.LastSavedFiles.push_back(fileName);
}

void TArchiveSavePolicy::PartSaved(const TMimeMsg&, const std::string& fileName, bool written) {
  if (written) CountWritten(fileName);
}

void TArchiveSavePolicy::Saved(const TMimeMsg&, const std::string& fileName, bool written) {
  // A name without a write is a file that was there before: not this run's.
  if (written && !fileName.empty()) CountWritten(fileName);
}

bool TArchiveSavePolicy::SaveError(const TMimeMsg&, const std::string&, const std::exception& error,
                                   std::string&) {
  F.AddSaveError(error.what());
  return false;
}

}  // namespace corvana
