// The "Contact Database" page in the main window over a generated store: the scan fills the
// list, dropping merges contacts (and refuses a drop on the dragged contact itself or on empty
// space), a caption label toggles its box, Hide/Unhide with "Yes to All", and the export.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "contacts/contactexport.h"
#include "dbxwriter.h"
#include "gui/contactspage.h"
#include "gui/guihost.h"
#include "gui/linklabel.h"
#include "gui/mainwindow.h"
#include "guitest.h"
#include "shell/maincore.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
namespace g = corvana::gen;

namespace {

struct TRig : test::TWindowRig {
  TContactsPage* page = nullptr;
};

// The receiver goes into the message's fields only and is not in the header text. Thus "Mary
// Jones" can reach the contact list only through receiverNames and receiverAddresses. Two empty
// strings make a message without a receiver.
g::Message Mail(const std::string& fromName, const std::string& from, const std::string& toName,
                const std::string& to, int day) {
  g::Message m;
  m.text = "From: " + from + "\r\nSubject: hello\r\n\r\nBody\r\n";
  m.subject = "hello";
  m.senderName = fromName;
  m.senderAddress = from;
  m.receiverNames = toName;
  m.receiverAddresses = to;
  m.flags = g::kMsgFlagRead;
  m.receivedTime = g::FileTimeFromUtc(2005, 1, day, 12);
  return m;
}

// Keeps the row order, so a comparison with the result checks sorting as well as content.
QStringList Texts(const QListWidget* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
  return texts;
}

// Exact, case-sensitive match of the whole text; the first hit wins. The -1 for a missing text is
// the same value the drop test passes for empty space.
int RowOf(const QListWidget* list, const QString& text) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text() == text) return i;
  return -1;
}

// Binary mode keeps "\r\n" as written on every platform, which the export comparison relies on. A
// file that can't be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

class TContactsTest : public QObject {
  Q_OBJECT

  QTemporaryDir FDir;
  // Null until a test calls StartAndScan, which each test does first.
  std::unique_ptr<TRig> FRig;

  std::string Path(const char* rel) const { return (FDir.path() + "/" + rel).toStdString(); }

  void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(test::Idle(*FRig), 60000); }

  // The window on the store, the book scanned by the page's "Scan" button.
  void StartAndScan() {
    FRig = std::make_unique<TRig>();
    FRig->host.AnswerQuestion = [](const TQuestion&) { return mbNo; };
    test::TWindowStart start;
    start.Args = {Path("store/Inbox.dbx")};
    start.Program = Path("corvana");
    start.DataFolder = Path("data/");
    start.RegistryFile = Path("user.reg");
    start.PagesFolder.clear();
    start.Size = QSize(1000, 700);
    test::StartWindow(*FRig, start);  // no start-up scan: "Scan" starts it
    WaitIdle();
    FRig->page = FRig->window->ContactsPage();
    FRig->window->Pages()->setCurrentWidget(FRig->page);
    QCOMPARE(FRig->page->Contacts()->count(), 0);
    FRig->page->Button(QStringLiteral("Scan"))->click();
    WaitIdle();
    QTRY_COMPARE_WITH_TIMEOUT(FRig->page->Contacts()->count(), 3, 10000);
  }

private slots:
  void init() {
    QVERIFY(FDir.isValid());
    QDir().mkpath(FDir.path() + "/data");
    QDir().mkpath(FDir.path() + "/store");
    std::ofstream(Path("user.reg")) << "WINE REGISTRY Version 2\n";
    // John Smith writes from two addresses; Mary Jones and bob once each.
    g::WriteFileBytes(Path("store/Inbox.dbx"),
                      g::BuildMessageStore(
                          {Mail("John Smith", "john@home.org", "Mary Jones", "mary@jones.net", 3),
                           Mail("John Smith", "jsmith@work.com", "", "", 5),
                           Mail("bob", "bob@pub.org", "", "", 4)},
                          {}));
  }

  void cleanup() {
    // The rig goes before the folder, so that core and window are gone when their files are
    // deleted.
    FRig.reset();
    QDir(FDir.path()).removeRecursively();
  }

  void ScanFillsSortedListAndDetails() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    // The order ignores case: by character code "bob" would come after "Mary Jones".
    QCOMPARE(Texts(p->Contacts()), QStringList({"bob", "John Smith", "Mary Jones"}));
    QCOMPARE(p->CountLabel()->text(), QStringLiteral(" 3 "));
    p->Contacts()->setCurrentRow(RowOf(p->Contacts(), "John Smith"),
                                 QItemSelectionModel::ClearAndSelect);
    QCOMPARE(Texts(p->Addresses()), QStringList({"john@home.org", "jsmith@work.com"}));
    QCOMPARE(Texts(p->Names()), QStringList({"John Smith"}));
    // The filter combo: Enter keeps the text in its history and narrows the list.
    p->FilterBox()->setEditText(QStringLiteral("jones, PUB"));
    p->FilterEntered();
    QCOMPARE(Texts(p->Contacts()), QStringList({"bob", "Mary Jones"}));
    QCOMPARE(p->FilterBox()->itemText(0), QStringLiteral("jones, PUB"));
    // Entering the same text again must not add a second history entry.
    p->FilterEntered();
    QCOMPARE(p->FilterBox()->count(), 1);
  }

  void DropMergesAndRefusesItself() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    QListWidget* list = p->Contacts();
    const int mary = RowOf(list, "Mary Jones");
    list->setCurrentRow(mary, QItemSelectionModel::ClearAndSelect);
    // Not on the dragged contact itself, not below the last item.
    QVERIFY(!p->CanDrop(TContactListBox::lkContacts, mary));
    // The arguments are the list dragged from, the row dragged in it, and the target row in the
    // contact list.
    QVERIFY(!p->DropOn(TContactListBox::lkContacts, mary, mary));
    QVERIFY(!p->DropOn(TContactListBox::lkContacts, mary, -1));
    QCOMPARE(list->count(), 3);
    // Mary joins bob: one contact fewer, bob holds both addresses and stays selected.
    QVERIFY(p->DropOn(TContactListBox::lkContacts, mary, RowOf(list, "bob")));
    QCOMPARE(list->count(), 2);
    // The merged entry is listed as "Mary Jones", although the drop was on bob's row.
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Mary Jones"));
    QCOMPARE(Texts(p->Addresses()), QStringList({"bob@pub.org", "mary@jones.net"}));
    QCOMPARE(p->CountLabel()->text(), QStringLiteral(" 2 "));
    // An address dragged out of the selected contact moves to the target.
    const int merged = list->currentRow();
    // Looked up only now, because the merge removed a row and shifted the others.
    const int john = RowOf(list, "John Smith");
    // The dragged row counts in the address list, the target row in the contact list.
    QVERIFY(p->DropOn(TContactListBox::lkAddresses, RowOf(p->Addresses(), "bob@pub.org"), john));
    // The source still has one address left, so it stays in the list.
    QCOMPARE(list->count(), 2);
    QCOMPARE(Texts(p->Addresses()), QStringList({"mary@jones.net"}));
    list->setCurrentRow(RowOf(list, "John Smith"), QItemSelectionModel::ClearAndSelect);
    // The moved address is sorted in, not appended.
    QCOMPARE(Texts(p->Addresses()),
             QStringList({"bob@pub.org", "john@home.org", "jsmith@work.com"}));
    Q_UNUSED(merged);
  }

  void LabelTogglesItsBox() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    QCheckBox* hidden = p->CheckBox(QStringLiteral("Show hidden"));
    QTest::mouseClick(p->CaptionLabel(QStringLiteral("Show hidden")), Qt::LeftButton);
    QVERIFY(hidden->isChecked());
    // "Multiple addresses only" follows "Grouped contacts only", its label too.
    QTest::mouseClick(p->AdvancedLink(), Qt::LeftButton);
    QVERIFY(!p->AdvancedLink()->isVisible());
    QCheckBox* multiple = p->CheckBox(QStringLiteral("Multiple addresses only"));
    QLabel* multipleLabel = p->CaptionLabel(QStringLiteral("Multiple addresses only"));
    QVERIFY(multiple->isVisible() && !multiple->isEnabled() && !multipleLabel->isEnabled());
    QTest::mouseClick(multipleLabel, Qt::LeftButton);
    QVERIFY(multiple->isChecked());  // a disabled box does not toggle
    QTest::mouseClick(p->CaptionLabel(QStringLiteral("Grouped contacts only")), Qt::LeftButton);
    QVERIFY(multiple->isEnabled() && multipleLabel->isEnabled());
    // With both boxes checked only John Smith remains, the one contact with two addresses.
    QCOMPARE(Texts(p->Contacts()), QStringList({"John Smith"}));
  }

  // A correction made through the core elsewhere shows in the page; the page's own rename keeps
  // the renamed contact selected where the sorted list puts it.
  void CorrectionsThroughTheCoreShow() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    TAddressBook& book = FRig->core->AddressBook();
    TContact* bob = nullptr;
    for (int i = 0; i < book.Count(); ++i)
      if (book.Contact(i)->DisplayName() == "bob") bob = book.Contact(i);
    QVERIFY(bob);
    QVERIFY(FRig->core->RenameContact(*bob, "Bobby"));
    QCOMPARE(Texts(p->Contacts()), QStringList({"Bobby", "John Smith", "Mary Jones"}));
    p->Contacts()->setCurrentRow(RowOf(p->Contacts(), "John Smith"),
                                 QItemSelectionModel::ClearAndSelect);
    p->AnswerName = [](const QString&) { return QStringLiteral("Zed"); };
    p->Rename();
    QCOMPARE(Texts(p->Contacts()), QStringList({"Bobby", "Mary Jones", "Zed"}));
    QCOMPARE(p->Contacts()->currentItem()->text(), QStringLiteral("Zed"));
    QCOMPARE(Texts(p->Addresses()), QStringList({"john@home.org", "jsmith@work.com"}));
  }

  void HideUnhideWithYesToAll() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    QStringList asked;
    // Yes to All is given only if the question offers it; otherwise the answer is No, which would
    // leave the contacts listed and fail the test.
    p->AnswerQuestion = [&](const QString& text, TMsgDlgButtons buttons) {
      asked << text;
      return (buttons & mbYesToAll) ? mbYesToAll : mbNo;
    };
    p->Contacts()->selectAll();
    p->HideUnhide();
    // One question, for the first contact; all three hidden and no longer listed.
    QCOMPARE(asked, QStringList({"Do you really want to hide bob with this address ?\r\n"
                                 "bob@pub.org\r\n"}));
    // "Show hidden" is off at this point, so hidden contacts drop out of the list at once.
    QCOMPARE(p->Contacts()->count(), 0);
    p->CheckBox(QStringLiteral("Show hidden"))->setChecked(true);
    QCOMPARE(p->Contacts()->count(), 3);
    // Answered No: nothing changes.
    p->AnswerQuestion = [](const QString&, TMsgDlgButtons) { return mbNo; };
    p->Contacts()->selectAll();
    p->HideUnhide();
    // Checks the address book itself, as the list shows hidden and visible contacts alike while
    // the box is checked.
    for (int i = 0; i < FRig->core->AddressBook().Count(); ++i)
      QVERIFY(FRig->core->AddressBook().Contact(i)->Hidden);
  }

  void ExportWritesTheListedContacts() {
    StartAndScan();
    TContactsPage* p = FRig->page;
    const std::string file = Path("contacts.csv");
    TMsgDlgBtn allAddresses = mbYes;
    QStringList asked;
    p->AnswerQuestion = [&](const QString& text, TMsgDlgButtons) {
      asked << text;
      return text.startsWith("Do you want to overwrite") ? mbNo : allAddresses;
    };
    p->AnswerExportFile = [&] { return QString::fromStdString(file); };
    p->Export();
    const std::string sep(1, LocaleListSeparator());
    const std::string q = "\"";
    auto field = [&](const std::string& v) { return q + v + q + sep; };
    QCOMPARE(ReadFile(file), field("bob") + field("bob") + "bob@pub.org\r\n" + field("John Smith") +
                                 field("John Smith") + "john@home.org\r\n" + field("John Smith") +
                                 field("John Smith") + "jsmith@work.com\r\n" + field("Mary Jones") +
                                 field("Mary Jones") + "mary@jones.net\r\n");
    // An existing file is replaced only when the user agrees.
    allAddresses = mbNo;
    p->Export();
    QCOMPARE(asked.last(), QString::fromStdString("Do you want to overwrite " + file + " ?"));
    QVERIFY(ReadFile(file).find("jsmith@work.com") != std::string::npos);
    // Cancel at the first question: no dialog, no file.
    allAddresses = mbCancel;
    bool dialog = false;
    p->AnswerExportFile = [&] {
      dialog = true;
      return QString::fromStdString(Path("other.txt"));
    };
    p->Export();
    QVERIFY(!dialog);
  }

  void StartupScanMenuItem() {
    StartAndScan();
    QAction* item = test::FindAction(FRig->window->SettingsMenu(), QStringLiteral("Scan Contacts"));
    QVERIFY(item && item->isEnabled() && item->isCheckable());
    // Triggered twice to show that the setting follows the item both on and off.
    item->trigger();
    QVERIFY(FRig->core->Settings().FolderScanAtStartup);
    item->trigger();
    QVERIFY(!FRig->core->Settings().FolderScanAtStartup);
  }

  // A dark theme: the names are drawn in its text colours on its base, the selected one on its
  // highlight, never white on white.
  void ContactNamesReadOnADarkTheme() {
    StartAndScan();
    QListWidget* list = FRig->page->Contacts();
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 34));
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(40, 90, 160));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    QApplication::setPalette(dark);
    list->setPalette(dark);
    const int mary = RowOf(list, "Mary Jones"), john = RowOf(list, "John Smith");
    list->setCurrentRow(john, QItemSelectionModel::ClearAndSelect);
    const QImage image = list->viewport()->grab().toImage();
    for (int row : {mary, john}) {
      const QRect r = list->visualItemRect(list->item(row));
      const QRgb background = image.pixel(r.right() - 2, r.center().y());
      QCOMPARE(QColor(background).lightness() < 128, true);
      const int text = test::CountPixels(image, r, [&](QRgb c) {
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                   std::abs(qBlue(c) - qBlue(background)) >
               200;
      });
      QVERIFY2(text > 10, qPrintable(QString("row %1: %2").arg(row).arg(text)));
    }
    QApplication::setPalette(QPalette());
  }
};

// The test class is declared in a .cpp file, so its moc output has to be included after it for the
// slots to be found and linked.
CORVANA_GUI_TEST_MAIN(TContactsTest)
#include "contacts_test.moc"
