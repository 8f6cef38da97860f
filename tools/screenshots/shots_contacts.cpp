// The contact page's pictures: the book scanned from a small folder list of its own, with the
// user's grouped contact selected (red in the list, the last used address blue, the markers of
// how each address was seen); the advanced options opened with hidden contacts shown; and the
// progress window of a scan over the big store.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QScreen>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "gui/contactspage.h"
#include "gui/linklabel.h"
#include "gui/mainwindow.h"
#include "gui/outlooktree.h"
#include "gui/progresswindow.h"
#include "shell/maincore.h"

namespace corvana::gui {

namespace {

namespace g = corvana::gen;

// A mail of the store: received ones carry a "Received:" line, the user's own the state bit
// that marks a message written here.
g::Message ContactMail(bool sent, const std::string& fromName, const std::string& from,
                       const std::string& toNames, const std::string& to,
                       const std::string& subject, int day) {
  g::Message m;
  m.text = std::string(sent ? "" : "Received: from mx.example.net by pop.example.net\r\n") +
           "From: \"" + fromName + "\" <" + from + ">\r\nTo: " + to + "\r\nSubject: " + subject +
           "\r\n\r\nHello\r\n";
  m.subject = subject;
  m.senderName = fromName;
  m.senderAddress = from;
  m.receiverNames = toNames;
  m.receiverAddresses = to;
  m.flags = g::kMsgFlagRead | (sent ? 1u : 0u);
  m.receivedTime = g::FileTimeFromUtc(2005, 3, day, 9 + day % 8, 15);
  return m;
}

// Folders.dbx with an inbox and sent items. Ann Smith is the user: she writes from home
// (sent sender) and gets mail there (received recipient); her office address forwards mail
// home (received sender) and she sends herself files to the office (sent recipient).
void WriteContactStores(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::vector<g::Folder> folders(4);
  folders[0].id = -1, folders[0].parentId = -1, folders[0].name = "Outlook Express";
  folders[0].flags = 0x800010, folders[0].accountType = 4;
  folders[1].id = 1, folders[1].parentId = -1, folders[1].name = "Local Folders";
  folders[1].flags = 0x900019, folders[1].accountType = 3;
  folders[2].id = 2, folders[2].parentId = 1, folders[2].name = "Inbox";
  folders[2].fileName = "Inbox.dbx", folders[2].flags = 1, folders[2].specialFolder = 1;
  folders[2].accountType = 3;
  folders[3].id = 3, folders[3].parentId = 1, folders[3].name = "Sent Items";
  folders[3].fileName = "Sent Items.dbx", folders[3].flags = 1, folders[3].specialFolder = 3;
  folders[3].accountType = 3;
  g::StoreOptions list;
  list.form = g::StoreForm::OEFolders;
  g::WriteFileBytes((dir / "Folders.dbx").string(), g::BuildFolderList(folders, list));

  const std::string home = "ann@home.org", office = "ann.smith@office-mail.com";
  const std::vector<g::Message> inbox = {
      ContactMail(false, "Paul Martin", "paul@example.com", "Ann Smith", home, "Garden party", 2),
      ContactMail(false, "Ann Smith", office, "Ann Smith", home, "Fw: Quarterly figures", 4),
      ContactMail(false, "Claire Dubois", "claire@example.com", "Ann Smith;Paul Martin",
                  home + ";paul@example.com", "Photos of the trip", 5),
      ContactMail(false, "Paul Martin", "p.martin@martin-design.biz", "Ann Smith", home,
                  "New studio address", 7),
      ContactMail(false, "newsletter", "news@shop.example.com", "Ann Smith", home, "Spring offers",
                  8),
      ContactMail(false, "Legal Office", "legal@example.com", "Ann Smith", home, "Contract draft",
                  9),
      ContactMail(false, "j.doe@mailbox.example.org", "j.doe@mailbox.example.org", "Ann Smith",
                  home, "Hi", 10),
      ContactMail(false, "Robert Brown", "rbrown@example.net", "Ann Smith", home, "Chess club", 11),
  };
  const std::vector<g::Message> sent = {
      ContactMail(true, "Ann Smith", home, "Paul Martin", "paul@example.com", "Re: Garden party",
                  3),
      ContactMail(true, "Ann Smith", home, "Ann Smith", office, "Files for Monday", 6),
      ContactMail(true, "Ann Smith", home, "Claire Dubois;Robert Brown",
                  "claire@example.com;rbrown@example.net", "Chess evening", 12),
  };
  g::StoreOptions store;
  store.folderName = "Inbox";
  store.specialFolder = 1;
  g::WriteFileBytes((dir / "Inbox.dbx").string(), g::BuildMessageStore(inbox, store));
  store.folderName = "Sent Items";
  store.specialFolder = 3;
  g::WriteFileBytes((dir / "Sent Items.dbx").string(), g::BuildMessageStore(sent, store));
}

int RowOf(const QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return i;
  return -1;
}

TFolderNode* FolderNamed(QAbstractItemModel* m, const QString& name,
                         const QModelIndex& parent = {}) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    const QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == name) return static_cast<TFolderNode*>(i.internalPointer());
    if (TFolderNode* below = FolderNamed(m, name, i)) return below;
  }
  return nullptr;
}

void WaitForScan(TMainCore& core, const std::function<void(int)>& wait) {
  while (core.Busy() || core.Opening() || core.Jobs().Running()) wait(50);
}

}  // namespace

void ContactShots(TMainCore& core, TMainWindow& window, const std::filesystem::path& work,
                  const std::filesystem::path& bigFolders,
                  const std::function<void(QWidget*, const char*)>& save,
                  const std::function<void(int)>& wait) {
  const std::filesystem::path dir = work / "contacts";
  WriteContactStores(dir);
  window.OpenFolderList(QString::fromStdString((dir / "Folders.dbx").string()));
  WaitForScan(core, wait);
  if (TFolderNode* inbox = FolderNamed(window.Tree()->model(), QStringLiteral("Inbox"))) {
    window.FolderClicked(inbox, false);
    WaitForScan(core, wait);
  }
  TContactsPage* page = window.ContactsPage();
  window.Pages()->setCurrentWidget(page);
  core.AddressBook().Clear();
  page->RefreshContactList();
  page->Scan();
  WaitForScan(core, wait);

  // The user's own contact: two addresses under one name.
  const int ann = RowOf(page->Contacts(), QStringLiteral("Ann Smith"));
  if (ann >= 0) {
    page->Contacts()->setCurrentRow(ann, QItemSelectionModel::ClearAndSelect);
    page->ShowContactDetails();
  }
  save(&window, "contacts.png");

  // Advanced options, hidden contacts shown: the newsletter hidden.
  const int shop = RowOf(page->Contacts(), QStringLiteral("newsletter"));
  if (shop >= 0) {
    page->Contacts()->setCurrentRow(shop, QItemSelectionModel::ClearAndSelect);
    page->AnswerQuestion = [](const QString&, TMsgDlgButtons) { return mbYes; };
    page->HideUnhide();
    page->AnswerQuestion = nullptr;
  }
  page->AdvancedLink()->clicked();
  page->CheckBox(QStringLiteral("Show hidden"))->setChecked(true);
  const int paul = RowOf(page->Contacts(), QStringLiteral("Paul Martin"));
  if (paul >= 0) {
    page->Contacts()->setCurrentRow(paul, QItemSelectionModel::ClearAndSelect);
    page->ShowContactDetails();
  }
  save(&window, "contacts-advanced.png");

  // A scan over 20,000 messages: the progress window while it runs, then cancelled.
  window.OpenFolderList(QString::fromStdString(bigFolders.string()));
  WaitForScan(core, wait);
  page->Scan();
  TfmProgress* progress = window.ProgressWindow();
  for (int i = 0; i < 200 && core.Busy() && !progress->isVisible(); ++i) wait(20);
  if (core.Busy() && progress->isVisible()) {
    // Taken at once: the scan may end before a longer pause.
    wait(60);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (core.Busy()) {
      const QString file =
          QString::fromStdString((work.parent_path() / "contacts-scan.png").string());
      shot.save(file);
      std::printf("%s\n", qPrintable(file));
    }
    progress->RequestCancel();
  }
  WaitForScan(core, wait);

  page->CheckBox(QStringLiteral("Show hidden"))->setChecked(false);
  window.Pages()->setCurrentIndex(0);
}

}  // namespace corvana::gui
