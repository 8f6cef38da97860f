#pragma once
// The "Filter / Search Messages" page below the grid: the easy "Text" field, or (behind the link
// "Advanced Search") the sender, recipients, subject and text fields with the "Since" and
// "Before" dates, the two search options and the "Apply Filter" / "Reset Filter" buttons. The
// page reads its controls into the core's filter fields and asks the core to apply them; the
// core reloads the list as a job (progress and "Cancel" in the progress window) and keeps the
// old filter when the reload is cancelled.
//
//   auto* page = new TFilterPage(core, grid, tabs);
//   tabs->addTab(page, "Filter / Search Messages");
//   // from the core's observer:
//   page->BusyChanged();  page->ListChanged();
#include <QWidget>

#include "contacts/msgfilter.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace corvana {
class TMainCore;
}

namespace corvana::gui {

class TLinkLabel;
class TOutlookGrid;

class TFilterPage : public QWidget {
  Q_OBJECT

public:
  TFilterPage(TMainCore& core, TOutlookGrid* grid, QWidget* parent = nullptr);

  // "Apply Filter": the controls become the core's filter and the list is read again (nothing
  // happens while a job runs). False when nothing was started.
  bool ApplyFilter();
  // "Reset Filter": empties the five fields, unchecks both dates and applies.
  bool ResetFilter();
  // The link: shows or hides the advanced panel.
  void ToggleAdvanced();
  void SetAdvancedVisible(bool visible);
  bool AdvancedVisible() const;
  // The four chooser buttons: the sender (recipients) field emptied first, or kept and added to.
  void ChooseSender(bool add);
  void ChooseRecipients(bool add);

  // The core's observer calls these: a job started or ended; the list was read again.
  void BusyChanged();
  void ListChanged();

  // The controls as a filter (texts UTF-8, dates at midnight) and the other way round.
  TFilterFields ReadControls() const;
  void ShowFields(const TFilterFields& fields);

  QLineEdit* EasyEdit() const { return FEasy; }
  QLineEdit* SenderEdit() const { return FSender; }
  QLineEdit* RecipientsEdit() const { return FRecipients; }
  QLineEdit* SubjectEdit() const { return FSubject; }
  QLineEdit* TextEdit() const { return FText; }
  QDateEdit* SinceDate() const { return FSince; }
  QDateEdit* BeforeDate() const { return FBefore; }
  QCheckBox* SinceCheck() const { return FSinceCheck; }
  QCheckBox* BeforeCheck() const { return FBeforeCheck; }
  QCheckBox* FuzzyCheck() const { return FFuzzy; }
  QCheckBox* AllTrueCheck() const { return FAllTrue; }
  QLabel* FuzzyLabel() const { return FFuzzyLabel; }
  QLabel* AllTrueLabel() const { return FAllTrueLabel; }
  TLinkLabel* AdvancedLink() const { return FAdvancedLink; }
  QPushButton* ApplyButton() const { return FApply; }
  QPushButton* ResetButton() const { return FReset; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildControls();
  void OptionChanged(bool fuzzy, bool allTrue);
  void Choose(QLineEdit* edit, bool add);

  TMainCore& FCore;
  TOutlookGrid* FGrid;
  QWidget* FEasyRow = nullptr;
  QLineEdit* FEasy = nullptr;
  QWidget* FPanel = nullptr;
  QLineEdit* FSender = nullptr;
  QLineEdit* FRecipients = nullptr;
  QLineEdit* FSubject = nullptr;
  QLineEdit* FText = nullptr;
  QCheckBox* FSinceCheck = nullptr;
  QCheckBox* FBeforeCheck = nullptr;
  QDateEdit* FSince = nullptr;
  QDateEdit* FBefore = nullptr;
  QCheckBox* FFuzzy = nullptr;
  QCheckBox* FAllTrue = nullptr;
  QLabel* FFuzzyLabel = nullptr;
  QLabel* FAllTrueLabel = nullptr;
  TLinkLabel* FAdvancedLink = nullptr;
  QPushButton* FApply = nullptr;
  QPushButton* FReset = nullptr;
  QToolButton* FChooseSender = nullptr;
  QToolButton* FAddSender = nullptr;
  QToolButton* FChooseRecipients = nullptr;
  QToolButton* FAddRecipients = nullptr;
  // An apply was started and its reload has not ended yet; the fields it should leave applied.
  bool FApplying = false;
  TFilterFields FSubmitted;
};

}  // namespace corvana::gui
