/*
 * Builds the modal form that asks which profile an archive run uses, and turns the way it is
 * closed into a result. A click goes from the widget's signal into FChoice, which holds the rules;
 * for the default, apply-to-all and list controls ShowState then copies FChoice back into the
 * widgets. accept and reject store FResult before the dialog closes, so the answer is ready when
 * exec returns in Ask. The folder name and the group title are fitted again whenever the label or
 * the group box is resized.
 */
#include "gui/profiledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "gui/guihost.h"
#include "platform/codepage.h"

namespace corvana::gui {

namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

// The widget keeps its place in the layout while hidden, so the form does not jump.
void KeepPlaceWhenHidden(QWidget* w) {
  // sizePolicy returns a copy, so the changed policy has to be set back on the widget to have an
  // effect.
  QSizePolicy policy = w->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  w->setSizePolicy(policy);
}

// The text as it fits in width pixels of this font: "..." and its end when too wide.
QString FitText(const QString& text, const QFont& font, int width) {
  // FitCaptionEnd knows nothing of fonts: it is handed a test that measures a UTF-8 candidate in
  // this font.
  QFontMetrics metrics(font);
  std::string fitted = FitCaptionEnd(text.toStdString(), [&](const std::string& s) {
    return metrics.horizontalAdvance(QString::fromStdString(s)) <= width;
  });
  return QString::fromStdString(fitted);
}

}  // namespace

// FResult starts as Cancel, so Result already holds a valid answer before the dialog is closed.
TfmChoseProfile::TfmChoseProfile(const TChooseProfileRequest& request, QWidget* parent)
    : QDialog(parent), FChoice(request), FResult(TProfileChoice::Cancel()) {
  setObjectName("fmChoseProfile");
  setWindowTitle(Text(kChooseProfileTitle));
  setModal(true);
  setMinimumWidth(400);

  FGroup = new QGroupBox(Text(kChooseProfileGroup), this);
  FGroup->setObjectName("gbNewProcess");

  FFolderName = new QLabel(FGroup);
  FFolderName->setObjectName("lbFolderName");
  QFont bold = FFolderName->font();
  bold.setBold(true);
  FFolderName->setFont(bold);
  // The caption is fitted to the label; it never widens the form.
  FFolderName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  FFolderName->setMinimumWidth(0);
  // The tool tip keeps the full caption, as the label itself may show a shortened one.
  FFolderName->setToolTip(UiText(FChoice.Caption()));

  FUseDefault = new QCheckBox(Text(kUseDefaultProfileText), FGroup);
  FUseDefault->setObjectName("cbUseDefaultProfiles");
  FApplyToAll = new QCheckBox(Text(kApplyToAllText), FGroup);
  FApplyToAll->setObjectName("cbApplyToAll");

  FPrompt = new QLabel(Text(kChooseProfilePrompt), FGroup);
  FPrompt->setObjectName("lbChoseProfile");
  FProfiles = new QComboBox(FGroup);
  FProfiles->setObjectName("cbProfiles");
  FProfiles->setEditable(false);
  FProfiles->setMinimumContentsLength(24);
  // Items go in in the order of FChoice.Items(), because the list's index is passed straight to
  // FChoice.Select and set from FChoice.Selected.
  for (const TProfileChoice::TItem& item : FChoice.Items())
    // Profile names are typed text kept in the International code page (or UTF-8 of old).
    FProfiles->addItem(UiText(UndeclaredTextToUtf8(item.Name)), item.ID);
  // Adding the first item to an empty combo box makes it current; -1 takes that selection back.
  // The signal is not connected yet, so FChoice does not hear of it.
  FProfiles->setCurrentIndex(-1);
  FPrompt->setBuddy(FProfiles);
  FSetAsDefault = new QCheckBox(Text(kSetAsDefaultText), FGroup);
  FSetAsDefault->setObjectName("cbSetAsDefault");
  for (QWidget* w : {static_cast<QWidget*>(FPrompt), static_cast<QWidget*>(FProfiles),
                     static_cast<QWidget*>(FSetAsDefault)})
    KeepPlaceWhenHidden(w);

  auto* rule = new QFrame(FGroup);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  FRebuildIndex = new QCheckBox(Text(kRebuildIndexText), FGroup);
  FRebuildIndex->setObjectName("cbRebuildIndex");

  auto* group = new QVBoxLayout(FGroup);
  group->setContentsMargins(14, 14, 14, 12);
  group->setSpacing(6);
  group->addWidget(FFolderName);
  group->addSpacing(6);
  group->addWidget(FUseDefault);
  group->addWidget(FApplyToAll);
  group->addSpacing(8);
  group->addWidget(FPrompt);
  group->addWidget(FProfiles);
  group->addWidget(FSetAsDefault);
  group->addSpacing(4);
  group->addWidget(rule);
  group->addWidget(FRebuildIndex);

  auto* buttons = new QDialogButtonBox(this);
  FOk = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  FOk->setObjectName("btOK");
  FOk->setDefault(true);
  FCancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  FCancel->setObjectName("btCancel");
  FHelp = buttons->addButton(tr("Help"), QDialogButtonBox::HelpRole);
  FHelp->setObjectName("btHelp");
  FHelp->setVisible(false);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfmChoseProfile::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfmChoseProfile::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
    if (FOnHelp) FOnHelp();
  });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 12);
  layout->setSpacing(12);
  layout->addWidget(FGroup);
  layout->addWidget(buttons);

  connect(FUseDefault, &QCheckBox::toggled, this, [this](bool on) {
    FChoice.SetUseDefault(on);
    ShowState();
  });
  connect(FApplyToAll, &QCheckBox::toggled, this, [this](bool on) {
    FChoice.SetApplyToAll(on);
    ShowState();
  });
  connect(FSetAsDefault, &QCheckBox::toggled, this,
          [this](bool on) { FChoice.SetSetAsDefault(on); });
  connect(FRebuildIndex, &QCheckBox::toggled, this,
          [this](bool on) { FChoice.SetRebuildIndex(on); });
  connect(FProfiles, &QComboBox::currentIndexChanged, this, [this](int index) {
    FChoice.Select(index);
    ShowState();
  });

  FFolderName->installEventFilter(this);
  FGroup->installEventFilter(this);
  ShowState();
  FitCaptions();
  adjustSize();
}

// Makes the widgets show what FChoice says. The blockers are needed because setChecked and
// setCurrentIndex emit the signals whose handlers call this method, and those would write
// half-updated widgets back into FChoice.
void TfmChoseProfile::ShowState() {
  const QSignalBlocker b1(FUseDefault), b2(FApplyToAll), b3(FSetAsDefault), b4(FRebuildIndex),
      b5(FProfiles);
  FUseDefault->setChecked(FChoice.UseDefault());
  FUseDefault->setEnabled(FChoice.UseDefaultEnabled());
  FApplyToAll->setChecked(FChoice.ApplyToAll());
  FApplyToAll->setEnabled(FChoice.ApplyToAllEnabled());
  FSetAsDefault->setChecked(FChoice.SetAsDefault());
  FRebuildIndex->setChecked(FChoice.RebuildIndex());
  FProfiles->setCurrentIndex(FChoice.Selected());
  const bool choosing = FChoice.ProfileChoiceVisible();
  FPrompt->setVisible(choosing);
  FProfiles->setVisible(choosing);
  FSetAsDefault->setVisible(choosing);
  FOk->setEnabled(FChoice.OKEnabled());
}

// Both texts are cut from the full captions, not from what is shown now, so they grow back when
// the form gets wider. The title gets 20 pixels less than its box: a box 372 wide leaves it 352.
void TfmChoseProfile::FitCaptions() {
  FFolderName->setText(
      FitText(UiText(FChoice.Caption()), FFolderName->font(), FFolderName->contentsRect().width()));
  FGroup->setTitle(FitText(Text(kChooseProfileGroup), FGroup->font(), FGroup->width() - 20));
}

void TfmChoseProfile::SetOnHelp(std::function<void()> onHelp) {
  // An empty function is allowed and hides the button again.
  FOnHelp = std::move(onHelp);
  FHelp->setVisible(static_cast<bool>(FOnHelp));
}

void TfmChoseProfile::accept() {
  // Confirm may turn the choice down even though OK was pressed. The dialog closes then too, as
  // rejected, and FResult keeps what Confirm returned: the base class's reject is called, not the
  // override below, which would replace it.
  FResult = FChoice.Confirm(FOnError);
  if (FResult.OK) QDialog::accept();
  else QDialog::reject();
}

// Escape and the window's close button arrive here as well as "Cancel", so each of them gives the
// Cancel answer.
void TfmChoseProfile::reject() {
  FResult = TProfileChoice::Cancel();
  QDialog::reject();
}

bool TfmChoseProfile::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == FFolderName || watched == FGroup) && event->type() == QEvent::Resize)
    FitCaptions();
  // The resize is only observed; the event still goes on to the widget.
  return QDialog::eventFilter(watched, event);
}

TChooseProfileResult TfmChoseProfile::Ask(QWidget* parent, const TChooseProfileRequest& request,
                                          TErrorHandler onError, std::function<void()> onHelp) {
  // The dialog lives on the stack, so the handlers must be set before exec and the result is
  // copied out before it is destroyed.
  TfmChoseProfile dialog(request, parent);
  dialog.SetOnError(std::move(onError));
  if (onHelp) dialog.SetOnHelp(std::move(onHelp));
  dialog.exec();
  return dialog.Result();
}

}  // namespace corvana::gui
