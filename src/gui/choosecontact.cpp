/*
 * Lets the user pick contacts by display name and puts the names into a line edit. PickContact()
 * runs one TfmChooseContact repeatedly and reads SelectedContact() after each round, while
 * RefillList() rebuilds the rows from the book and the filter text. The rows hold plain pointers
 * to contacts that belong to the book, so the book must outlive the dialog and keep those contacts
 * while it is open.
 */
#include "gui/choosecontact.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/codepage.h"

namespace corvana::gui {

namespace {

// A function-local static is built on first use, and it stays empty until SetChooseContactHook()
// fills it.
std::function<void(TfmChooseContact&)>& ShownHook() {
  static std::function<void(TfmChooseContact&)> hook;
  return hook;
}

}  // namespace

QString ContactText(std::string_view bytes) {
  const std::string utf8 = RecordTextToUtf8(bytes);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ContactBytes(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

TfmChooseContact::TfmChooseContact(const TAddressBook& book, QWidget* parent)
    : QDialog(parent), FBook(book) {
  setWindowTitle(QStringLiteral("Choose a Contact"));
  setObjectName(QStringLiteral("fmChooseContact"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  FFilter = new QComboBox(this);
  FFilter->setObjectName(QStringLiteral("cbAddressFilter"));
  FFilter->setEditable(true);
  FFilter->setInsertPolicy(QComboBox::NoInsert);
  FFilter->setToolTip(QStringLiteral("Items can be comma-separated"));
  FFilter->lineEdit()->setPlaceholderText(QStringLiteral("Items can be comma-separated"));
  // Enter can reach either the combo or its inner edit, so both are watched.
  FFilter->installEventFilter(this);
  FFilter->lineEdit()->installEventFilter(this);
  // activated comes from the user's choice in the drop-down, not from text set by code, so
  // RefillList() is not called twice for a typed filter.
  connect(FFilter, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    RefillList();
    FFilter->lineEdit()->selectAll();
  });
  layout->addWidget(FFilter);

  FList = new QListWidget(this);
  FList->setObjectName(QStringLiteral("lbContacts"));
  FList->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(FList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { done(mrOk); });
  layout->addWidget(FList, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  FOk = new QPushButton(QStringLiteral("OK"), this);
  FCancel = new QPushButton(QStringLiteral("Cancel"), this);
  FAdd = new QPushButton(QStringLiteral("Add"), this);
  // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one of
  // them.
  FOk->setAutoDefault(false);
  FCancel->setAutoDefault(false);
  FAdd->setAutoDefault(false);
  connect(FOk, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(FCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  connect(FAdd, &QPushButton::clicked, this, [this] { done(mrAdd); });
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  buttons->addWidget(FAdd);
  layout->addLayout(buttons);
  resize(320, 380);
  RefillList();
}

void TfmChooseContact::RefillList() {
  std::vector<TContactListItem> items;
  FBook.FillContactList(items, nullptr, 0, 1.0, {}, ContactBytes(FFilter->currentText()), false);
  std::vector<std::pair<QString, TContact*>> shown;
  shown.reserve(items.size());
  for (const TContactListItem& item : items)
    shown.emplace_back(ContactText(item.DisplayName), item.Contact);
  // Contacts with equal names keep the order in which the book delivered them.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
  });
  FList->clear();
  for (const auto& [text, contact] : shown) {
    auto* item = new QListWidgetItem(text, FList);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(contact)));
  }
}

TContact* TfmChooseContact::SelectedContact() const {
  QListWidgetItem* item = FList->currentItem();
  // Qt can keep a current item that is not selected, so both are checked.
  if (!item || !item->isSelected()) return nullptr;
  return static_cast<TContact*>(item->data(Qt::UserRole).value<void*>());
}

bool TfmChooseContact::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == FFilter || watched == FFilter->lineEdit())) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const QString text = FFilter->currentText();
      // The comparison is exact, case included: "Ann" typed twice is remembered once, while "ann"
      // gets a row of its own.
      if (FFilter->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0)
        FFilter->insertItem(0, text);
      FFilter->setCurrentText(text);
      RefillList();
      if (FList->count() > 0) FList->setCurrentRow(0);
      FFilter->lineEdit()->selectAll();
      // Consuming the key keeps Enter from going on to the combo or the dialog.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void SetChooseContactHook(std::function<void(TfmChooseContact&)> shown) {
  ShownHook() = std::move(shown);
}

TContact* PickContact(QLineEdit* edit, const TAddressBook& book, QWidget* parent) {
  // Saved once, before the first round, so "Cancel" also takes back names put in by earlier "Add"
  // rounds: "Ann", then "Add" of Bob gives "Ann,Bob", then "Cancel" gives "Ann" again.
  const QString before = edit->text();
  TContact* picked = nullptr;
  // One dialog serves all rounds, so the filter and the selection survive an "Add".
  TfmChooseContact dialog(book, parent);
  for (;;) {
    if (ShownHook()) ShownHook()(dialog);
    const int result = dialog.exec();
    if (result == TfmChooseContact::mrOk || result == TfmChooseContact::mrAdd) {
      // Without a selection the edit stays as it is; "Add" then simply asks again and "OK" closes.
      if (TContact* contact = dialog.SelectedContact()) {
        const QString name = ContactText(contact->DisplayName());
        if (edit->text().trimmed().isEmpty()) edit->setText(name);
        else edit->setText(edit->text() + QStringLiteral(",") + name);
        picked = contact;
      }
      if (result == TfmChooseContact::mrAdd) continue;
    } else if (result == TfmChooseContact::mrCancel) {
      edit->setText(before);
    }
    break;
  }
  return picked;
}

}  // namespace corvana::gui
