// The filter page over a small generated store: the easy search (a word in a base64 body too)
// narrows the grid and marks it, "Reset Filter" restores it, the options' labels toggle them and
// re-read the list, the date limits, the contact chooser's loop, and the archive run's question
// about an active filter.
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <memory>

#include "dbxwriter.h"
#include "gui/choosecontact.h"
#include "gui/filterpage.h"
#include "gui/guihost.h"
#include "gui/linklabel.h"
#include "gui/mainwindow.h"
#include "gui/outlookgrid.h"
#include "gui/progresswindow.h"
#include "guitest.h"
#include "windowrig.h"

using namespace corvana;
using namespace corvana::gui;
namespace fs = std::filesystem;

namespace {

gen::Message Mail(const std::string& raw) {
  gen::Message m = gen::MessageFromRaw(raw);
  m.flags = *m.flags | 0x1;
  return m;
}

// One step of a run of the contact chooser: select the contact of that caption (or type the
// filter and press Enter when filter is set), then press a button.
struct TChooserStep {
  QString Select;
  QString Filter;
  int Button = TfmChooseContact::mrOk;
};

// Drives every chooser that opens with the next step.
void Drive(std::deque<TChooserStep>& steps, QStringList* listed = nullptr) {
  SetChooseContactHook([&steps, listed](TfmChooseContact& dialog) {
    QVERIFY(!steps.empty());
    const TChooserStep step = steps.front();
    steps.pop_front();
    QTimer::singleShot(0, &dialog, [&dialog, step, listed] {
      if (!step.Filter.isEmpty()) {
        dialog.FilterBox()->setEditText(step.Filter);
        QTest::keyClick(dialog.FilterBox()->lineEdit(), Qt::Key_Return);
      }
      if (listed) {
        listed->clear();
        for (int i = 0; i < dialog.ContactList()->count(); ++i)
          *listed << dialog.ContactList()->item(i)->text();
      }
      if (!step.Select.isEmpty()) {
        const auto found = dialog.ContactList()->findItems(step.Select, Qt::MatchExactly);
        if (!found.isEmpty()) dialog.ContactList()->setCurrentItem(found.first());
      }
      QPushButton* button = step.Button == TfmChooseContact::mrOk    ? dialog.OkButton()
                            : step.Button == TfmChooseContact::mrAdd ? dialog.AddButton()
                                                                     : dialog.CancelButton();
      button->click();
    });
  });
}

}  // namespace

class TFilterTest : public QObject {
  Q_OBJECT

private:
  fs::path FDir;
  test::TWindowRig FRig;
  std::vector<TQuestion> FQuestions;
  TMsgDlgBtn FAnswer = mbCancel;

  TFilterPage* Page() const { return FRig.window->FilterPage(); }
  int Rows() const { return FRig.core->Grid().MessageCount(); }
  void WaitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Busy(), 20000); }

private slots:
  void initTestCase() {
    char pattern[] = "/tmp/filter-test-XXXXXX";
    QVERIFY(::mkdtemp(pattern));
    FDir = pattern;
    fs::create_directories(FDir / "data");
    std::vector<gen::Message> messages = {
        Mail("From: Alice Smith <alice@example.com>\r\nTo: Bob Jones <bob@example.com>\r\n"
             "Subject: Quarterly report\r\nDate: Fri, 1 Mar 2024 10:00:00 +0000\r\n"
             "Message-ID: <1@example.com>\r\n\r\nThe numbers are attached.\r\n"),
        // "the pineapple pizza is ready" in base64.
        Mail("From: Carol <carol@example.com>\r\nTo: Bob Jones <bob@example.com>\r\n"
             "Subject: Lunch\r\nDate: Tue, 5 Mar 2024 09:00:00 +0000\r\n"
             "Message-ID: <2@example.com>\r\nMIME-Version: 1.0\r\n"
             "Content-Type: text/plain; charset=us-ascii\r\n"
             "Content-Transfer-Encoding: base64\r\n\r\n"
             "dGhlIHBpbmVhcHBsZSBwaXp6YSBpcyByZWFkeQ==\r\n"),
        Mail("From: Dave <dave@example.com>\r\nTo: Alice Smith <alice@example.com>\r\n"
             "Subject: Hello\r\nDate: Sat, 9 Mar 2024 15:30:00 +0000\r\n"
             "Message-ID: <3@example.com>\r\n\r\nNothing to say.\r\n"),
    };
    gen::StoreOptions options;
    options.folderName = "Inbox";
    gen::WriteFileBytes((FDir / "Inbox.dbx").string(), gen::BuildMessageStore(messages, options));

    FRig.host.AnswerQuestion = [this](const TQuestion& q) {
      FQuestions.push_back(q);
      return FAnswer;
    };
    FRig.host.OnNotice = [](const std::string& t) { qWarning("notice: %s", t.c_str()); };
    test::TWindowStart start;
    start.Args = {(FDir / "Inbox.dbx").string()};
    start.Program = (FDir / "corvana").string();
    start.DataFolder = (FDir / "data").string();
    start.Size = QSize(1000, 700);
    test::StartWindow(FRig, start);
    QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Opening() && !FRig.core->Jobs().Running(), 20000);
    QCOMPARE(Rows(), 3);
    FRig.window->Pages()->setCurrentWidget(Page());
  }
  void cleanupTestCase() {
    SetChooseContactHook({});
    test::CloseWindow(FRig);
    std::error_code ec;
    fs::remove_all(FDir, ec);
  }
  void init() {
    if (Page()->AdvancedVisible()) Page()->ToggleAdvanced();
    Page()->ResetFilter();
    WaitIdle();
    QCOMPARE(Rows(), 3);
  }

  // A word typed into "Text" and Enter: the grid narrows to the messages that mention it (a
  // base64 body too), the edit's text is selected, the advanced fields show the easy rewrite
  // and the grid's empty area carries the mark; "Reset Filter" brings every message back.
  void easySearchNarrowsAndResetRestores() {
    QVERIFY(Page()->EasyEdit()->isVisible());
    QCOMPARE(Page()->AdvancedLink()->text(), QStringLiteral("Advanced Search"));
    struct {
      const char* word;
      int rows;
    } cases[] = {{"pineapple", 1}, {"REPORT", 1}, {"alice", 2}, {"bob", 2}, {"nowhere", 0}};
    for (const auto& c : cases) {
      Page()->EasyEdit()->setText(QString::fromLatin1(c.word));
      QTest::keyClick(Page()->EasyEdit(), Qt::Key_Return);
      WaitIdle();
      QVERIFY2(Rows() == c.rows, c.word);
      QCOMPARE(Page()->EasyEdit()->selectedText(), QString::fromLatin1(c.word));
    }
    QVERIFY(FRig.core->FilterApplied());
    QVERIFY(FRig.window->Grid()->Filtered());
    QCOMPARE(Page()->SubjectEdit()->text(), QStringLiteral("nowhere"));
    QCOMPARE(Page()->SenderEdit()->text(), QStringLiteral("nowhere"));
    QVERIFY(Page()->FuzzyCheck()->isChecked());
    QVERIFY(!Page()->AllTrueCheck()->isChecked());
    // The mark: the grid's empty area in pale yellow.
    const QImage shot = FRig.window->Grid()->viewport()->grab().toImage();
    const QRect lower(0, shot.height() / 2, shot.width(), shot.height() / 2);
    QVERIFY(test::CountPixels(shot, lower, [](QRgb p) { return p == qRgb(255, 255, 238); }) >
            lower.width() * lower.height() / 4);

    Page()->ResetButton()->click();
    WaitIdle();
    QCOMPARE(Rows(), 3);
    QVERIFY(!FRig.core->FilterApplied());
    QVERIFY(!FRig.window->Grid()->Filtered());
    QVERIFY(Page()->EasyEdit()->text().isEmpty());
    QVERIFY(Page()->SubjectEdit()->text().isEmpty());
  }

  // Sender and subject under the all/any rule; clicking an option's label toggles its box and
  // reads the list again while the filter is active.
  void optionLabelsToggleAndReread() {
    Page()->ToggleAdvanced();
    QVERIFY(!Page()->EasyEdit()->isVisible());
    QCOMPARE(Page()->AdvancedLink()->text(), QStringLiteral("Easy Search"));
    Page()->SenderEdit()->setText(QStringLiteral("carol"));
    Page()->SubjectEdit()->setText(QStringLiteral("hello"));
    if (!Page()->AllTrueCheck()->isChecked()) {
      QTest::mouseClick(Page()->AllTrueLabel(), Qt::LeftButton);
      WaitIdle();
    }
    QVERIFY(FRig.core->Settings().SearchAllTrue);
    Page()->ApplyButton()->click();
    WaitIdle();
    QCOMPARE(Rows(), 0);
    QTest::mouseClick(Page()->AllTrueLabel(), Qt::LeftButton);
    QVERIFY(!Page()->AllTrueCheck()->isChecked());
    QVERIFY(!FRig.core->Settings().SearchAllTrue);
    WaitIdle();
    QCOMPARE(Rows(), 2);
    const bool fuzzy = Page()->FuzzyCheck()->isChecked();
    QTest::mouseClick(Page()->FuzzyLabel(), Qt::LeftButton);
    QCOMPARE(Page()->FuzzyCheck()->isChecked(), !fuzzy);
    QCOMPARE(FRig.core->Settings().FuzzySearch, !fuzzy);
    WaitIdle();
    QTest::mouseClick(Page()->FuzzyLabel(), Qt::LeftButton);
    WaitIdle();
    QCOMPARE(FRig.core->Settings().FuzzySearch, fuzzy);
  }

  // The dates start a month apart and unchecked; "Before" never goes below "Since" nor "Since"
  // above "Before"; both on the same day show that day's mail (applied by closing a calendar),
  // and Enter in "Before" applies a wider range.
  void dateLimits() {
    const QDate today = QDate::currentDate();
    QCOMPARE(Page()->SinceDate()->date(), today.addDays(-30));
    QCOMPARE(Page()->BeforeDate()->date(), today);
    QVERIFY(!Page()->SinceCheck()->isChecked());
    QVERIFY(!Page()->BeforeCheck()->isChecked());

    Page()->ToggleAdvanced();
    const QDate day(2024, 3, 9);
    Page()->BeforeDate()->setDate(QDate(2024, 3, 20));
    Page()->SinceDate()->setDate(day);
    QCOMPARE(Page()->BeforeDate()->minimumDate(), day);
    Page()->BeforeDate()->setDate(QDate(2024, 3, 1));
    QCOMPARE(Page()->BeforeDate()->date(), day);
    QCOMPARE(Page()->SinceDate()->maximumDate(), day);
    Page()->SinceDate()->setDate(QDate(2024, 4, 1));
    QCOMPARE(Page()->SinceDate()->date(), day);

    // Closing a date's calendar applies: only that day's mail.
    Page()->SinceCheck()->setChecked(true);
    Page()->BeforeCheck()->setChecked(true);
    QWidget* calendar = Page()->SinceDate()->calendarWidget()->window();
    QVERIFY(calendar != FRig.window.get());
    calendar->show();
    calendar->hide();
    QTRY_VERIFY_WITH_TIMEOUT(FRig.core->Busy() || FRig.core->FilterApplied(), 5000);
    WaitIdle();
    QCOMPARE(Rows(), 1);
    QVERIFY(FRig.window->Grid()->Filtered());
    // Enter in "Before" applies too.
    Page()->SinceDate()->setDate(QDate(2024, 3, 5));
    QTest::keyClick(Page()->BeforeDate(), Qt::Key_Return);
    WaitIdle();
    QCOMPARE(Rows(), 2);
  }

  // The chooser loop: OK appends after a ',', Add appends and asks again, Cancel gives back the
  // text from before; the list is sorted and narrowed by the filter combo.
  void pickContact() {
    TAddressBook book;
    book.AddAddress("Bob Jones", "bob@example.com", 0, 0);
    book.AddAddress("Alice Smith", "alice@example.com", 0, 0);
    book.Reindex();
    struct {
      const char* before;
      std::deque<TChooserStep> steps;
      const char* after;
      const char* picked;
      QStringList listed;  // what the last dialog listed (unchecked when empty)
    } cases[] = {
        {"x", {{"Bob Jones"}}, "x,Bob Jones", "Bob Jones", {}},
        {"  ", {{"Alice Smith"}}, "Alice Smith", "Alice Smith", {}},
        {"",
         {{"Alice Smith", {}, TfmChooseContact::mrAdd}, {"Bob Jones"}},
         "Alice Smith,Bob Jones",
         "Bob Jones",
         {}},
        {"keep",
         {{"Alice Smith", {}, TfmChooseContact::mrAdd}, {{}, {}, TfmChooseContact::mrCancel}},
         "keep",
         "Alice Smith",
         {}},
        // Enter in the filter combo narrows the list and selects its first item.
        {"", {{{}, "jon"}}, "Bob Jones", "Bob Jones", {QStringLiteral("Bob Jones")}},
        // OK with nothing selected changes nothing; the list is sorted.
        {"y",
         {{{}, {}, TfmChooseContact::mrOk}},
         "y",
         nullptr,
         {QStringLiteral("Alice Smith"), QStringLiteral("Bob Jones")}},
    };
    for (auto& c : cases) {
      QLineEdit edit;
      edit.setText(QString::fromLatin1(c.before));
      QStringList listed;
      Drive(c.steps, &listed);
      TContact* picked = PickContact(&edit, book);
      QVERIFY(c.steps.empty());
      QCOMPARE(edit.text(), QString::fromLatin1(c.after));
      if (c.picked) {
        QVERIFY(picked);
        QCOMPARE(picked->DisplayName(), std::string(c.picked));
      } else {
        QVERIFY(!picked);
      }
      if (!c.listed.isEmpty()) QCOMPARE(listed, c.listed);
    }
    SetChooseContactHook({});
  }

  // The page's chooser buttons over the core's book: "..." empties the field first, "+..."
  // adds to it; a chosen sender then filters by contact.
  void chooserButtons() {
    FRig.core->AddressBook().AddAddress("Carol", "carol@example.com", 0, 0);
    FRig.core->AddressBook().AddAddress("Dave", "dave@example.com", 0, 0);
    FRig.core->AddressBook().Reindex();
    Page()->ToggleAdvanced();
    Page()->SenderEdit()->setText(QStringLiteral("old"));
    std::deque<TChooserStep> steps = {{"Carol"}};
    Drive(steps);
    Page()->ChooseSender(false);
    QCOMPARE(Page()->SenderEdit()->text(), QStringLiteral("Carol"));
    steps = {{"Dave"}};
    Page()->ChooseSender(true);
    QCOMPARE(Page()->SenderEdit()->text(), QStringLiteral("Carol,Dave"));
    SetChooseContactHook({});
    QTest::keyClick(Page()->SenderEdit(), Qt::Key_Return);
    WaitIdle();
    QCOMPARE(Rows(), 2);
  }

  // With a filter active the archive run asks whether to apply it (Yes/No/Cancel); Cancel
  // runs nothing.
  void archiveAsksAboutTheFilter() {
    Page()->EasyEdit()->setText(QStringLiteral("report"));
    QTest::keyClick(Page()->EasyEdit(), Qt::Key_Return);
    WaitIdle();
    QVERIFY(FRig.core->IsFilterActive());
    FQuestions.clear();
    FAnswer = mbCancel;
    FRig.window->ArchiveFolders(false);
    QTRY_VERIFY_WITH_TIMEOUT(!FQuestions.empty(), 20000);
    WaitIdle();
    QCOMPARE(FQuestions[0].Kind, TQuestionKind::qkApplyFilter);
    QCOMPARE(FQuestions[0].Text,
             std::string("A filter is currently active. Should it be applied to the archived "
                         "folder(s) ?"));
    QCOMPARE(FQuestions[0].Buttons, mbYesNoCancel);
    QCOMPARE(FQuestions.size(), size_t(1));
    QCOMPARE(Rows(), 1);
  }

  // "Cancel" in the progress window during a text search of a big store: the whole list stays,
  // no filter is applied and the fields keep what was typed (no easy rewrite shows).
  void cancelledReloadKeepsTheList() {
    gen::GenerateOptions generate;
    generate.count = 20000;
    generate.extraFlags = 0x1;
    std::vector<gen::Message> messages = gen::GenerateMessages(generate);
    gen::StoreOptions options;
    options.folderName = "Big";
    const fs::path big = FDir / "big" / "Big.dbx";
    fs::create_directories(big.parent_path());
    gen::WriteFileBytes(big.string(), gen::BuildMessageStore(messages, options));
    FRig.window->OpenFile(QString::fromStdString(big.string()));
    QTRY_VERIFY_WITH_TIMEOUT(!FRig.core->Opening() && !FRig.core->Jobs().Running(), 20000);
    QCOMPARE(Rows(), 20000);

    Page()->EasyEdit()->setText(QStringLiteral("zzznowhere"));
    QTest::keyClick(Page()->EasyEdit(), Qt::Key_Return);
    QVERIFY(FRig.core->Busy());
    QVERIFY(!Page()->ApplyButton()->isEnabled());
    QVERIFY(!Page()->ResetButton()->isEnabled());
    FRig.window->ProgressWindow()->RequestCancel();
    WaitIdle();
    QCOMPARE(Rows(), 20000);
    QVERIFY(!FRig.core->FilterApplied());
    QVERIFY(!FRig.window->Grid()->Filtered());
    QCOMPARE(Page()->EasyEdit()->text(), QStringLiteral("zzznowhere"));
    QVERIFY(Page()->SubjectEdit()->text().isEmpty());
    QVERIFY(Page()->ApplyButton()->isEnabled());
  }
};

CORVANA_GUI_TEST_MAIN(TFilterTest)
#include "filter_test.moc"
