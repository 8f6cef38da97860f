/*
 * Turns a set of search controls into a TFilterFields value, has the core apply it and follows the
 * reload this starts. ApplyFilter, or OptionChanged when an option re-reads an active filter, sets
 * FApplying and keeps the expected fields in FSubmitted. The core's observer then calls
 * BusyChanged, which at the end of the job compares the core's fields with FSubmitted to tell a
 * finished reload from a cancelled one. While the core is busy, no apply or reset starts. The
 * buttons, Enter in a text field, clicks on the date check boxes and a closing calendar all lead
 * to ApplyFilter.
 */
#include "gui/filterpage.h"
#include "gui/viewcolors.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/choosecontact.h"
#include "gui/linklabel.h"
#include "gui/outlookgrid.h"
#include "shell/maincore.h"

namespace corvana::gui {

namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Passes on year, month and day only, and ToDate drops the time again, so a time of day does not
// survive a round trip through the page.
TDateTime FromDate(const QDate& d) { return EncodeDateTime(d.year(), d.month(), d.day()); }
QDate ToDate(TDateTime t) {
  const DateTimeParts p = DecodeDateTime(t);
  return QDate(p.year, p.month, p.day);
}

}  // namespace

TFilterPage::TFilterPage(TMainCore& core, TOutlookGrid* grid, QWidget* parent)
    : QWidget(parent), FCore(core), FGrid(grid) {
  setObjectName(QStringLiteral("tsFilter"));
  BuildControls();
  // The core supplies the texts and dates, but the two options come from the settings.
  TFilterFields start = FCore.FilterFields();
  start.Fuzzy = FCore.Settings().FuzzySearch;
  start.AllTrue = FCore.Settings().SearchAllTrue;
  ShowFields(start);
  SetAdvancedVisible(false);
  BusyChanged();
}

void TFilterPage::BuildControls() {
  auto lineEdit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(name));
    e->setClearButtonEnabled(true);
    e->installEventFilter(this);
    return e;
  };
  auto caption = [this](const char* text, QWidget* buddy) {
    auto* l = new QLabel(QString::fromLatin1(text), this);
    l->setBuddy(buddy);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  auto chooser = [this](const char* text, const char* tip) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromLatin1(text));
    b->setToolTip(QString::fromLatin1(tip));
    return b;
  };

  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);
  outer->setSpacing(16);

  // The fields: the easy one, or the advanced panel.
  auto* fields = new QVBoxLayout;
  fields->setSpacing(6);
  FEasyRow = new QWidget(this);
  auto* easyRow = new QHBoxLayout(FEasyRow);
  easyRow->setContentsMargins(0, 0, 0, 0);
  FEasy = lineEdit("leNormalTextFilter");
  FEasy->setPlaceholderText(QStringLiteral("Sender, recipients, subject or text"));
  easyRow->addWidget(caption("Text", FEasy));
  easyRow->addWidget(FEasy, 1);
  fields->addWidget(FEasyRow);

  FPanel = new QWidget(this);
  FPanel->setObjectName(QStringLiteral("plFilter"));
  auto* grid = new QGridLayout(FPanel);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);
  FSender = lineEdit("leSenderFilter");
  FRecipients = lineEdit("leRecipientFilter");
  FSubject = lineEdit("leSubjectFilter");
  FText = lineEdit("leTextFilter");
  FChooseSender = chooser("...", "Choose a sender among the contacts");
  FAddSender = chooser("+...", "Add a sender from the contacts");
  FChooseRecipients = chooser("...", "Choose a recipient among the contacts");
  FAddRecipients = chooser("+...", "Add a recipient from the contacts");
  grid->addWidget(caption("Sender", FSender), 0, 0);
  grid->addWidget(FSender, 0, 1);
  grid->addWidget(FChooseSender, 0, 2);
  grid->addWidget(FAddSender, 0, 3);
  grid->addWidget(caption("Recipients", FRecipients), 1, 0);
  grid->addWidget(FRecipients, 1, 1);
  grid->addWidget(FChooseRecipients, 1, 2);
  grid->addWidget(FAddRecipients, 1, 3);
  grid->addWidget(caption("Subject", FSubject), 2, 0);
  grid->addWidget(FSubject, 2, 1, 1, 3);
  grid->addWidget(caption("Text", FText), 3, 0);
  grid->addWidget(FText, 3, 1, 1, 3);

  // "Since" and "Before": a check box that switches the date on, and the date with its
  // calendar.
  auto date = [this](const char* name, QCheckBox*& check, QDateEdit*& edit) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    check = new QCheckBox(this);
    edit = new QDateEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    // Must come before the calendarWidget() call below, which gives null while the popup is
    // switched off.
    edit->setCalendarPopup(true);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) + 48);
    edit->installEventFilter(this);
    // Closing the calendar (a click on a day closes it too) applies the filter.
    edit->calendarWidget()->window()->installEventFilter(this);
    row->addWidget(check);
    row->addWidget(edit, 1);
    return row;
  };
  auto* sinceRow = date("dtpAfterDateFilter", FSinceCheck, FSince);
  auto* beforeRow = date("dtpBeforeDateFilter", FBeforeCheck, FBefore);
  grid->addItem(new QSpacerItem(12, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 4);
  grid->addWidget(caption("Since", FSince), 0, 5);
  grid->addLayout(sinceRow, 0, 6);
  grid->addWidget(caption("Before", FBefore), 1, 5);
  grid->addLayout(beforeRow, 1, 6);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(6, 1);
  fields->addWidget(FPanel);
  fields->addStretch(1);
  outer->addLayout(fields, 1);

  for (auto [check, edit] : {std::pair{FSinceCheck, FSince}, std::pair{FBeforeCheck, FBefore}}) {
    QDateEdit* e = edit;
    // toggled also fires for changes made by code, which keeps the date's enabled state in step.
    // clicked does not fire for setChecked, so ResetFilter and ShowFields can set the boxes
    // without starting an apply.
    connect(check, &QCheckBox::toggled, e, &QWidget::setEnabled);
    connect(check, &QCheckBox::clicked, this, [this] { ApplyFilter(); });
  }
  // "Before" may not be earlier than "Since", nor "Since" later than "Before".
  connect(FSince, &QDateEdit::dateChanged, this,
          [this](const QDate& d) { FBefore->setMinimumDate(d); });
  connect(FBefore, &QDateEdit::dateChanged, this,
          [this](const QDate& d) { FSince->setMaximumDate(d); });

  // The options and the buttons on the right.
  auto* side = new QVBoxLayout;
  side->setSpacing(6);
  auto* options = new QGroupBox(QStringLiteral("Search options"), this);
  auto* optionRows = new QGridLayout(options);
  optionRows->setHorizontalSpacing(4);
  // The text is a label of its own, so a click on it does not reach the box; eventFilter toggles
  // the box instead.
  auto option = [&](const char* name, const char* text, int row, QCheckBox*& box, QLabel*& label) {
    box = new QCheckBox(options);
    box->setObjectName(QStringLiteral("cb") + QString::fromLatin1(name));
    label = new QLabel(QString::fromLatin1(text), options);
    label->setObjectName(QStringLiteral("lb") + QString::fromLatin1(name));
    label->installEventFilter(this);
    optionRows->addWidget(box, row, 0);
    optionRows->addWidget(label, row, 1);
  };
  option("FuzzySearch", "Fuzzy search", 0, FFuzzy, FFuzzyLabel);
  option("SearchAllTrue", "All conditions must be fulfilled", 1, FAllTrue, FAllTrueLabel);
  optionRows->setColumnStretch(1, 1);
  // toggled rather than clicked, because eventFilter changes the boxes with toggle(), which emits
  // no clicked. The core takes both options together, so the other box is read too.
  connect(FFuzzy, &QCheckBox::toggled, this,
          [this](bool on) { OptionChanged(on, FAllTrue->isChecked()); });
  connect(FAllTrue, &QCheckBox::toggled, this,
          [this](bool on) { OptionChanged(FFuzzy->isChecked(), on); });
  side->addWidget(options);

  auto* buttons = new QHBoxLayout;
  FApply = new QPushButton(QStringLiteral("Apply Filter"), this);
  FApply->setIcon(QIcon::fromTheme(QStringLiteral("edit-find")));
  FReset = new QPushButton(QStringLiteral("Reset Filter"), this);
  FReset->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear")));
  buttons->addWidget(FApply);
  buttons->addWidget(FReset);
  side->addLayout(buttons);
  FAdvancedLink = new TLinkLabel(this);
  FAdvancedLink->setObjectName(QStringLiteral("lbAdvancedSearch"));
  QPalette pal = FAdvancedLink->palette();
  pal.setColor(QPalette::WindowText, LinkColor(pal));
  FAdvancedLink->setPalette(pal);
  side->addWidget(FAdvancedLink, 0, Qt::AlignRight);
  side->addStretch(1);
  outer->addLayout(side);

  connect(FApply, &QPushButton::clicked, this, [this] { ApplyFilter(); });
  connect(FReset, &QPushButton::clicked, this, [this] { ResetFilter(); });
  connect(FAdvancedLink, &TLinkLabel::clicked, this, [this] { ToggleAdvanced(); });
  connect(FChooseSender, &QToolButton::clicked, this, [this] { ChooseSender(false); });
  connect(FAddSender, &QToolButton::clicked, this, [this] { ChooseSender(true); });
  connect(FChooseRecipients, &QToolButton::clicked, this, [this] { ChooseRecipients(false); });
  connect(FAddRecipients, &QToolButton::clicked, this, [this] { ChooseRecipients(true); });
}

// Reads all fields whichever view is shown; EasyVisible records the view. The dates are filled in
// even when their boxes are unchecked, so SinceChecked and BeforeChecked must go along with them.
TFilterFields TFilterPage::ReadControls() const {
  TFilterFields f;
  f.EasyVisible = !AdvancedVisible();
  f.Easy = Utf8(FEasy->text());
  f.Sender = Utf8(FSender->text());
  f.Recipients = Utf8(FRecipients->text());
  f.Subject = Utf8(FSubject->text());
  f.Text = Utf8(FText->text());
  f.SinceChecked = FSinceCheck->isChecked();
  f.Since = FromDate(FSince->date());
  f.BeforeChecked = FBeforeCheck->isChecked();
  f.Before = FromDate(FBefore->date());
  f.Fuzzy = FFuzzy->isChecked();
  f.AllTrue = FAllTrue->isChecked();
  return f;
}

// Puts a filter into the controls without starting an apply. EasyVisible is not used here, so the
// page stays in the view it is in.
void TFilterPage::ShowFields(const TFilterFields& f) {
  // An unchanged text keeps its selection.
  auto show = [](QLineEdit* edit, const std::string& text) {
    const QString shown = FromUtf8(text);
    if (edit->text() != shown) edit->setText(shown);
  };
  show(FEasy, f.Easy);
  show(FSender, f.Sender);
  show(FRecipients, f.Recipients);
  show(FSubject, f.Subject);
  show(FText, f.Text);
  // Limits first, so that neither date is pushed by the other's old limit.
  const QDate since = ToDate(f.Since), before = ToDate(f.Before);
  // Going from 1-31 March to 1-30 June, an old maximum of 31 March would cut Since to that day.
  // With the limits open Since takes 1 June, which pushes Before up to 1 June through dateChanged,
  // and setDate then moves Before on to 30 June.
  FSince->setMaximumDate(QDate(9999, 12, 31));
  FBefore->setMinimumDate(QDate(100, 1, 1));
  FSince->setDate(since);
  FBefore->setDate(before);
  FSinceCheck->setChecked(f.SinceChecked);
  FBeforeCheck->setChecked(f.BeforeChecked);
  // toggled is not emitted when a box already has the value, as on the first call with an
  // unchecked box, so the enabled state is set directly as well.
  FSince->setEnabled(f.SinceChecked);
  FBefore->setEnabled(f.BeforeChecked);
  // The options without re-reading the list.
  const QSignalBlocker a(FFuzzy), b(FAllTrue);
  FFuzzy->setChecked(f.Fuzzy);
  FAllTrue->setChecked(f.AllTrue);
}

// isHidden asks for the panel's own state; isVisible would also be false while the whole page is
// behind another tab.
bool TFilterPage::AdvancedVisible() const { return !FPanel->isHidden(); }

void TFilterPage::SetAdvancedVisible(bool visible) {
  FPanel->setVisible(visible);
  FEasyRow->setVisible(!visible);
  FAdvancedLink->setText(visible ? QStringLiteral("Easy Search")
                                 : QStringLiteral("Advanced Search"));
}

void TFilterPage::ToggleAdvanced() { SetAdvancedVisible(!AdvancedVisible()); }

// Starts one reload with the controls as they are now. The wait cursor covers just the core's call
// and is taken off again also when that throws, since override cursors stack.
bool TFilterPage::ApplyFilter() {
  if (FCore.Busy()) return false;
  const TFilterFields fields = ReadControls();
  bool started = false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    started = FCore.ApplyFilter(fields);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  if (!started) return false;
  // Set only after the core's call, so a BusyChanged that arrives during it updates the buttons
  // but does not end the apply.
  FApplying = true;
  // The hourglass over the list until it has been read again.
  if (FGrid) FGrid->viewport()->setCursor(Qt::BusyCursor);
  FSubmitted = fields;
  // BusyChanged compares this copy with the core's fields, which hold the easy search's rewrite.
  // The same rewrite is made here, or a finished reload would look like a cancelled one.
  if (IsFilterActive(FSubmitted)) ApplyEasySearch(FSubmitted);
  // A reload that ended at once (nothing to read) is over already.
  if (!FCore.Busy()) BusyChanged();
  return true;
}

// The busy test comes before the clearing, so a refused reset leaves the typed texts alone.
// Unchecking by code emits no clicked, so a single apply follows, not three. The dates themselves
// and the two options keep their values.
bool TFilterPage::ResetFilter() {
  if (FCore.Busy()) return false;
  FEasy->clear();
  FSender->clear();
  FRecipients->clear();
  FSubject->clear();
  FText->clear();
  FSinceCheck->setChecked(false);
  FBeforeCheck->setChecked(false);
  return ApplyFilter();
}

void TFilterPage::OptionChanged(bool fuzzy, bool allTrue) {
  if (FCore.Busy()) {
    // Nothing starts meanwhile: the setting only.
    FCore.SetSearchOptions(fuzzy, allTrue);
    return;
  }
  FCore.SetFilterOptions(fuzzy, allTrue);
  if (FCore.Busy()) {
    // The active filter is read again with the new options.
    FApplying = true;
    if (FGrid) FGrid->viewport()->setCursor(Qt::BusyCursor);
    // Taken from the core and not from the controls: text typed but not yet applied is no part of
    // this reload.
    FSubmitted = FCore.FilterFields();
    ApplyEasySearch(FSubmitted);
  }
}

// Emptying the field first makes the choice a replacement instead of an addition. No apply follows
// here, so the user can go on editing.
void TFilterPage::Choose(QLineEdit* edit, bool add) {
  if (!add) edit->clear();
  PickContact(edit, FCore.AddressBook(), window());
}

void TFilterPage::ChooseSender(bool add) { Choose(FSender, add); }
void TFilterPage::ChooseRecipients(bool add) { Choose(FRecipients, add); }

// Without FApplying the job was no filter reload of this page, and only the buttons change.
void TFilterPage::BusyChanged() {
  const bool busy = FCore.Busy();
  FApply->setEnabled(!busy);
  FReset->setEnabled(!busy);
  if (busy || !FApplying) return;
  FApplying = false;
  if (FGrid) FGrid->viewport()->unsetCursor();
  // The reload ended: the fields as the core applied them (the easy search's rewrite shows in
  // the advanced fields). A cancelled reload kept the old filter: what was typed stays.
  if (FCore.FilterFields() == FSubmitted) ShowFields(FCore.FilterFields());
  // Runs after a cancelled reload too, so the grid shows the state of the filter that is still in
  // force.
  ListChanged();
}

void TFilterPage::ListChanged() {
  if (FGrid) FGrid->SetFiltered(FCore.FilterApplied());
}

bool TFilterPage::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) break;
      if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        // With all text selected the next typing replaces it; returning true keeps Enter from
        // going on to the field and the dialog around it.
        edit->selectAll();
        ApplyFilter();
        return true;
      }
      if (watched == FBefore) {
        ApplyFilter();
        return true;
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      if (watched == FFuzzyLabel && FFuzzy->isEnabled()) FFuzzy->toggle();
      else if (watched == FAllTrueLabel && FAllTrue->isEnabled()) FAllTrue->toggle();
      break;
    // The apply waits for the next turn of the event loop, so the popup has finished closing
    // before the reload starts. If a job is running by then, ApplyFilter does nothing.
    case QEvent::Hide:
      if (watched == FSince->calendarWidget()->window() ||
          watched == FBefore->calendarWidget()->window())
        QTimer::singleShot(0, this, [this] { ApplyFilter(); });
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace corvana::gui
