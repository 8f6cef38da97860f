/*
 * Shows two extension lists side by side and lets the user change copies of them. Changes go
 * through Toggle, whether the text comes from a quick-setup button or from the typed field: it
 * alters one TExtensionList, then ShowList redraws that side from it. The list boxes are only a
 * view, so the two lists are what the text getters return. EditExtensionFilters wraps this in a
 * modal call and copies the results out only after OK.
 */
#include "gui/extensionsdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvana::gui {

namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

QString FromStd(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

TfmExtensions::TfmExtensions(const std::string& include, const std::string& exclude,
                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("fmExtensions");
  setWindowTitle(Text("Attachments Extensions Filters"));
  setModal(true);
  setFixedSize(414, 478);

  FInclude.SetText(include);
  FExclude.SetText(exclude);

  auto* quick = new QGroupBox(Text("Quick setup"), this);
  quick->setObjectName("gbQuickSetup");
  auto* quickGrid = new QGridLayout(quick);
  quickGrid->setContentsMargins(10, 8, 10, 10);
  quickGrid->setHorizontalSpacing(16);
  quickGrid->setVerticalSpacing(4);

  auto* hint = new QLabel(Text("(click on the buttons below to add or remove extensions)"), this);
  hint->setObjectName("lbHint");
  hint->setAlignment(Qt::AlignCenter);
  QPalette hintPalette = hint->palette();
  // The disabled text colour is set for all colour groups, so the hint looks dimmed although its
  // label is enabled.
  hintPalette.setColor(QPalette::WindowText,
                       hintPalette.color(QPalette::Disabled, QPalette::WindowText));
  hint->setPalette(hintPalette);

  auto* extLabel = new QLabel(Text("Extension :"), this);
  FExtension = new QLineEdit(this);
  FExtension->setObjectName("edExtension");
  extLabel->setBuddy(FExtension);

  auto* listsGrid = new QGridLayout();
  listsGrid->setHorizontalSpacing(16);
  listsGrid->setVerticalSpacing(4);

  // Side 0 is Include in column 0, side 1 is Exclude in column 1; the object names follow, so the
  // first quick buttons are btInclude0 and btExclude0.
  for (int side = 0; side < 2; ++side) {
    const bool inc = side == 0;
    const QString sideName = inc ? "Include" : "Exclude";
    int row = 0;
    for (const TQuickExtensionSet& set : kQuickExtensionSets) {
      auto* button = new QPushButton(Text(set.Caption), quick);
      button->setObjectName(QStringLiteral("bt%1%2").arg(sideName).arg(row));
      // Push buttons in a dialog are auto-default; without this Enter could press one of them
      // instead of OK.
      button->setAutoDefault(false);
      const QString extensions = Text(set.Extensions);
      connect(button, &QPushButton::clicked, this,
              [this, inc, extensions] { Toggle(inc, extensions); });
      quickGrid->addWidget(button, row++, side);
    }

    auto* heading = new QLabel(sideName, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* toggle = new QPushButton(Text("Add / Remove"), this);
    toggle->setObjectName(QStringLiteral("btAddRemove%1").arg(sideName));
    toggle->setAutoDefault(false);
    connect(toggle, &QPushButton::clicked, this, [this, inc] { Toggle(inc, FExtension->text()); });

    auto* box = new QListWidget(this);
    box->setObjectName(inc ? "lbInclude" : "lbExclude");
    box->setSelectionMode(QAbstractItemView::SingleSelection);
    // A clicked entry is copied to the field, ready for an Add / Remove on either side.
    connect(box, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { FExtension->setText(item->text()); });
    (inc ? FIncludeBox : FExcludeBox) = box;

    listsGrid->addWidget(toggle, 0, side);
    listsGrid->addWidget(heading, 1, side);
    listsGrid->addWidget(box, 2, side);
  }

  auto* extRow = new QHBoxLayout();
  extRow->addWidget(extLabel);
  extRow->addWidget(FExtension, 1);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("btOK");
  ok->setDefault(true);
  QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("btCancel");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 12);
  layout->setSpacing(8);
  layout->addWidget(quick);
  layout->addWidget(hint);
  layout->addLayout(extRow);
  layout->addLayout(listsGrid, 1);
  layout->addWidget(buttons);

  // Both boxes must exist by now, since ShowList fills them from the lists set at the start.
  ShowList(true);
  ShowList(false);
}

// Redraws just the changed side, so the other keeps the red marks of its own last toggle.
void TfmExtensions::Toggle(bool include, const QString& text) {
  ToggleExtensions(include ? FInclude : FExclude, text.toStdString());
  ShowList(include);
}

// Rebuilds the whole box, so its selection is lost; each new row belongs to the box and is deleted
// by the next clear().
void TfmExtensions::ShowList(bool include) {
  const TExtensionList& list = include ? FInclude : FExclude;
  QListWidget* box = include ? FIncludeBox : FExcludeBox;
  box->clear();
  // Taken from the palette, so that unmarked rows stay readable in a dark theme.
  const QColor normal = box->palette().color(QPalette::Text);
  for (const TExtensionItem& item : list.Items()) {
    auto* row = new QListWidgetItem(FromStd(item.Text), box);
    row->setForeground(item.Red ? QColor(Qt::red) : normal);
  }
}

// The dialog works on copies, so toggles made before Cancel vanish with it.
bool EditExtensionFilters(QWidget* parent, std::string& include, std::string& exclude) {
  TfmExtensions dialog(include, exclude, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  include = dialog.IncludeText();
  exclude = dialog.ExcludeText();
  return true;
}

}  // namespace corvana::gui
