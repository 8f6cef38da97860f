// The profile dialog of an archive run: its boxes follow the choice's rules, OK gives the chosen
// profile, Cancel and an unusable confirmation give Cancel, long captions keep their end. The
// dialog is rendered into build/screenshots for a look.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "gui/profiledialog.h"
#include "guitest.h"

using corvana::TChooseProfileRequest;
using corvana::TChooseProfileResult;
using corvana::gui::TfmChoseProfile;

namespace {

// Builds the request the tests share. The IDs 7, 3 and 12 match none of the list positions 0, 1
// and 2, so a test that picks an index and reads back an ID notices when the two are mixed up:
// index 1 must give 3, index 2 must give 12.
TChooseProfileRequest Request(bool applyToAllEnabled, bool useDefaultChecked) {
  TChooseProfileRequest r;
  r.Caption = "Archiving profile for Inbox";
  r.ApplyToAllEnabled = applyToAllEnabled;
  r.UseDefaultChecked = useDefaultChecked;
  r.AutoRebuildIndex = false;
  r.Profiles = {{7, "By sender"}, {3, "Monthly"}, {12, "Zip the store"}};
  return r;
}

// Looks a widget up by its class and object name, so the tests depend on both. A missing child
// ends the whole program through qFatal, which lets callers use the pointer without a null check.
template <class T>
T* Child(QWidget& dialog, const char* name) {
  T* w = dialog.findChild<T*>(QString::fromLatin1(name));
  if (!w) qFatal("no child %s", name);
  return w;
}

// A click on the box itself (the widget is wider than its box and text).
void Click(QCheckBox* box) {
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The dialog Ask shows (looked up once its event loop runs).
TfmChoseProfile* ShownDialog() {
  // Ask keeps its dialog to itself, so a test can reach it only through the application's
  // top-level widgets. Hidden dialogs are passed over, and the result is null when none is on
  // screen.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<TfmChoseProfile*>(w); d && d->isVisible()) return d;
  return nullptr;
}

}  // namespace

// Qt Test runs each private slot as a test of its own. The tests build a dialog directly where
// they need to look at its widgets, and go through Ask where the modal run and its error report
// matter.
class TProfileDialogTest : public QObject {
  Q_OBJECT

private slots:
  void ShowsTheRequest() {
    TfmChoseProfile dialog(Request(true, true));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Chose a profile"));
    QCOMPARE(Child<QGroupBox>(dialog, "gbNewProcess")->title(),
             QStringLiteral(" New Archiving Process "));
    QCOMPARE(Child<QLabel>(dialog, "lbFolderName")->text(),
             QStringLiteral("Archiving profile for Inbox"));
    auto* profiles = Child<QComboBox>(dialog, "cbProfiles");
    QCOMPARE(profiles->count(), 3);
    QCOMPARE(profiles->itemText(2), QStringLiteral("Zip the store"));
    // No profile is preselected, so an unticked default box leaves the user to pick one.
    QCOMPARE(profiles->currentIndex(), -1);
    QVERIFY(!profiles->isEditable());
    QVERIFY(!Child<QCheckBox>(dialog, "cbRebuildIndex")->isChecked());
    auto* useDefault = Child<QCheckBox>(dialog, "cbUseDefaultProfiles");
    QVERIFY(useDefault->isChecked() && useDefault->isEnabled());
    auto* all = Child<QCheckBox>(dialog, "cbApplyToAll");
    QVERIFY(all->isChecked() && all->isEnabled());
    // With the default profiles in use the list is hidden and still has no selection, yet OK is
    // enabled, because nothing has to be chosen.
    QVERIFY(!profiles->isVisible());
    QVERIFY(Child<QPushButton>(dialog, "btOK")->isEnabled());

    // The folder has to exist before the pictures are written, since QPixmap::save does not create
    // it.
    QDir().mkpath(QStringLiteral(CORVANA_BINARY_DIR "/screenshots"));
    dialog.grab().save(
        QStringLiteral(CORVANA_BINARY_DIR "/screenshots/profile-dialog-default.png"));
    // Unticking the box brings the profile list into view, so the second picture shows the other
    // state of the dialog, with "Monthly" selected.
    Click(useDefault);
    profiles->setCurrentIndex(1);
    dialog.grab().save(QStringLiteral(CORVANA_BINARY_DIR "/screenshots/profile-dialog.png"));
  }

  void BoxesFollowUseDefault() {
    TfmChoseProfile dialog(Request(true, true));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* useDefault = Child<QCheckBox>(dialog, "cbUseDefaultProfiles");
    auto* all = Child<QCheckBox>(dialog, "cbApplyToAll");
    auto* ok = Child<QPushButton>(dialog, "btOK");
    // These widgets only make sense when a profile is picked by hand, so they appear and vanish
    // together.
    QList<QWidget*> choosing = {Child<QComboBox>(dialog, "cbProfiles"),
                                Child<QCheckBox>(dialog, "cbSetAsDefault"),
                                Child<QLabel>(dialog, "lbChoseProfile")};

    // Going off does three things at once: it clears "apply to all", shows the choosing widgets
    // and disables OK until a profile is selected.
    Click(useDefault);  // off
    QVERIFY(!useDefault->isChecked());
    QVERIFY(!all->isChecked());
    for (QWidget* w : choosing) QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(!ok->isEnabled());
    Child<QComboBox>(dialog, "cbProfiles")->setCurrentIndex(0);
    QVERIFY(ok->isEnabled());
    // "Apply to all" was cleared, not locked: it can still be ticked for a profile chosen by hand.
    Click(all);
    QVERIFY(all->isChecked());

    // Going back on hides the choosing widgets but must leave "apply to all" ticked and OK
    // enabled.
    Click(useDefault);  // on again
    for (QWidget* w : choosing) QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(all->isChecked());
    QVERIFY(ok->isEnabled());
  }

  // When the request forbids "apply to all" and does not preset the default, both boxes are off
  // and locked. The list is then the only way forward, so it is visible from the start and OK
  // waits for a selection.
  void DisabledBoxesWithoutUseDefault() {
    TfmChoseProfile dialog(Request(false, false));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* useDefault = Child<QCheckBox>(dialog, "cbUseDefaultProfiles");
    auto* all = Child<QCheckBox>(dialog, "cbApplyToAll");
    QVERIFY(!useDefault->isChecked() && !useDefault->isEnabled());
    QVERIFY(!all->isChecked() && !all->isEnabled());
    QVERIFY(Child<QComboBox>(dialog, "cbProfiles")->isVisible());
    QVERIFY(!Child<QPushButton>(dialog, "btOK")->isEnabled());
  }

  void OKGivesTheChosenProfile() {
    TfmChoseProfile dialog(Request(false, false));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Index 2 is "Zip the store", whose ID is 12. The selection also enables OK, without which the
    // click below would do nothing.
    Child<QComboBox>(dialog, "cbProfiles")->setCurrentIndex(2);
    Click(Child<QCheckBox>(dialog, "cbSetAsDefault"));
    Click(Child<QCheckBox>(dialog, "cbRebuildIndex"));
    QTest::mouseClick(Child<QPushButton>(dialog, "btOK"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const TChooseProfileResult& r = dialog.Result();
    QVERIFY(r.OK);
    QCOMPARE(r.ProfileID, 12);
    QVERIFY(r.SetAsDefault);
    QVERIFY(r.AutoRebuildIndex);
    QVERIFY(!r.UseDefaultProfiles);
    QVERIFY(!r.NoQuestions);
  }

  void CancelGivesNothing() {
    TfmChoseProfile dialog(Request(true, true));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A profile is selected before cancelling, so the checks show that the selection (ID 3) does
    // not leak into the result, which keeps -1.
    Child<QComboBox>(dialog, "cbProfiles")->setCurrentIndex(1);
    QTest::mouseClick(Child<QPushButton>(dialog, "btCancel"), Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.Result().OK);
    QCOMPARE(dialog.Result().ProfileID, -1);
  }

  // Ask runs the dialog modally; confirming without a profile reports the error and cancels.
  void AskReportsAnUnusableConfirmation() {
    QStringList errors;
    // Ask blocks until the dialog closes, so the action is queued first and runs inside the
    // dialog's own event loop.
    QTimer::singleShot(0, [] {
      TfmChoseProfile* dialog = ShownDialog();
      QVERIFY(dialog);
      dialog->accept();  // as if OK were enabled without a selection
    });
    TChooseProfileResult r =
        TfmChoseProfile::Ask(nullptr, Request(false, false),
                             [&](const std::string& e) { errors << QString::fromStdString(e); });
    QVERIFY(!r.OK);
    QCOMPARE(errors, QStringList{QStringLiteral("Internal error in profile settings")});

    // The same route with a usable selection: index 1 is "Monthly", so Ask must return ID 3.
    QTimer::singleShot(0, [] {
      TfmChoseProfile* dialog = ShownDialog();
      QVERIFY(dialog);
      dialog->findChild<QComboBox*>("cbProfiles")->setCurrentIndex(1);
      QTest::mouseClick(dialog->findChild<QPushButton*>("btOK"), Qt::LeftButton);
    });
    r = TfmChoseProfile::Ask(nullptr, Request(false, false), {});
    QVERIFY(r.OK);
    QCOMPARE(r.ProfileID, 3);
  }

  void LongCaptionsKeepTheirEnd() {
    TChooseProfileRequest request = Request(false, false);
    // The caption has 236 characters, 200 of them a run of x, so it cannot fit at the width set
    // below and the cut has to fall inside that run.
    request.Caption = "Archiving profile for " + std::string(200, 'x') + " - Last folder";
    TfmChoseProfile dialog(request);
    dialog.resize(420, dialog.height());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* label = Child<QLabel>(dialog, "lbFolderName");
    // The text is cut at the front and marked with three plain dots. An x right after them proves
    // that the whole "Archiving profile for " is gone.
    QVERIFY(label->text().startsWith(QStringLiteral("...x")));
    QVERIFY(label->text().endsWith(QStringLiteral(" - Last folder")));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    // The long caption must not widen the dialog, which was set to 420.
    QVERIFY(dialog.width() < 600);

    auto* group = Child<QGroupBox>(dialog, "gbNewProcess");
    // A minimum width would stop the resize below from reaching 60 pixels.
    group->setMinimumWidth(0);
    group->resize(60, group->height());
    // The title is checked without a return to the event loop, so the shortening has to happen
    // during the resize itself.
    QVERIFY(group->title().startsWith(QStringLiteral("...")));
  }
};

CORVANA_GUI_TEST_MAIN(TProfileDialogTest)
#include "profiledialog_test.moc"
