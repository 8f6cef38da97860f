// The main core's contact work: the contact scan as a job, the start-up scan and the headless
// export of the address book.
#include <filesystem>
#include <memory>

#include "contacts/contactexport.h"
#include "contacts/contactscan.h"
#include "platform/codepage.h"
#include "shell/maincore.h"

namespace corvana {

namespace {

// The folder name is stored as ANSI bytes and is converted here. A folder without a store file
// gets an empty FileName but stays in the result, because its subfolders hang below it.
TContactScanFolder ScanFolderOf(const TMainCore& core, const TFolderNode& node) {
  TContactScanFolder f;
  if (node.Folder()) f.Name = AnsiToUtf8(node.Folder()->Data.Name);
  f.FileName = core.FolderStoreFile(node);
  for (const auto& child : node.Children()) f.SubFolders.push_back(ScanFolderOf(core, *child));
  return f;
}

// What the scan could not read, in one sentence ("" when it read everything).
std::string UnreadableScanText(const TContactScanResult& r) {
  if (r.UnreadableMessages == 0 && r.UnreadableStores == 0) return {};
  std::string what;
  if (r.UnreadableMessages > 0)
    what = std::to_string(r.UnreadableMessages) +
           (r.UnreadableMessages == 1 ? " message" : " messages");
  if (r.UnreadableStores > 0)
    what += (what.empty() ? "" : " and ") + std::to_string(r.UnreadableStores) +
            (r.UnreadableStores == 1 ? " store" : " stores");
  return "The contact scan could not read " + what + " (the first in \"" + r.FirstUnreadableStore +
         "\"): they were skipped, the contacts of the others are kept";
}

}  // namespace

bool TMainCore::ScanAtStartup() const { return FSettings.FolderScanAtStartup; }

// An open folder list wins over single stores. Without one the last source added is taken, and
// with neither the input stays empty.
TContactScanInput TMainCore::ContactScanInput() const {
  TContactScanInput in;
  if (FFolderSource->Active()) {
    in.FolderListOpen = true;
    for (const auto& node : FTree.TopLevel()) in.Folders.push_back(ScanFolderOf(*this, *node));
  } else if (FSources.Count() > 0) {
    in.StoreFile = FSources.Source(FSources.Count() - 1)->FileName();
  }
  return in;
}

bool TMainCore::StartScanContacts() {
  if (FBusy || FRunner->Running()) return false;
  if (IsFilterActive()) {
    const TMsgDlgBtn answer = FHost.Ask({TQuestionKind::qkClearFilterForScan, kScanFilterQuestion,
                                         TMsgDlgType::mtWarning, mbYesNoCancel});
    if (answer == mbCancel) return false;
    if (answer == mbYes) ClearFilterFields();
  }
  auto input = std::make_shared<TContactScanInput>(ContactScanInput());
  if (IsFilterActive()) input->Filter = FilterHook();
  // The running count comes from a copy: the book itself stays with the windows.
  input->CountingBook = FAddressBook.Clone();
  auto result = std::make_shared<TContactScanResult>();
  return RunJob(
      "Contact Scan",
      [input, result](IJobSink& sink) { *result = ScanContacts(std::move(*input), sink); },
      [this, result] {
        ApplyContactSightings(FAddressBook, result->Sightings);
        FLastContactScan = std::move(*result);
        FLastContactScan.Sightings.clear();
        FLastContactScan.Sightings.shrink_to_fit();
        ContactsEdited();
        // What could not be read is said too; the contacts of the rest are kept.
        const std::string skipped = UnreadableScanText(FLastContactScan);
        if (FLastContactScan.Error.empty()) return skipped;
        return skipped.empty() ? FLastContactScan.Error : FLastContactScan.Error + "\r\n" + skipped;
      });
}

int TMainCore::ExportContactsHeadless(const std::string& fileName) {
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(fileName, ec))) {
    FHost.Notice("The file \"" + fileName +
                 "\" already exists: the contacts were not exported (choose a new file name)");
    return 1;
  }
  if (!StartScanContacts()) {
    FHost.Notice("The contact scan could not start: the contacts were not exported");
    return 1;
  }
  WaitForJob();
  if (!FLastContactScan.Error.empty()) return 1;  // already reported
  if (FLastContactScan.Cancelled) {
    FHost.Notice("Cancelled: the contacts were not exported");
    return 130;
  }
  std::vector<const TContact*> contacts;
  for (int i = 0; i < FAddressBook.Count(); ++i) contacts.push_back(FAddressBook.Contact(i));
  try {
    ExportContacts(fileName, contacts, true, LocaleListSeparator(), true);
  } catch (const std::exception& e) {
    FHost.Notice(e.what());
    return 1;
  }
  FHost.Balloon("Contacts", std::to_string(contacts.size()) + " contacts exported to " + fileName);
  // What could not be read was said when the scan ended; the export holds the rest.
  return UnreadableScanText(FLastContactScan).empty() ? 0 : 3;
}

}  // namespace corvana
