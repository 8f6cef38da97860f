#pragma once
// The "Contact Database" page: the contacts of the address book as a filtered list, the names,
// addresses and excluded addresses of the selected contact, and the corrections the user makes
// to the automatic grouping (merging by drag and drop, moving an address out, renaming, hiding,
// clearing flags, clearing the book), the export of the list, mailing to an address and the
// contact scan. Every correction is made through the core, which tells its observer (the
// window hands that on as ContactsChanged); the book is saved at close.
//
//   auto* page = new TContactsPage(core, host, tabs);
//   tabs->addTab(page, "Contact Database");
//   page->RefreshContactList();
//
// The questions, the name box and the export's save dialog can be answered by the hooks
// (tests); without a hook a dialog asks.
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contacts/mailaddresses.h"
#include "platform/job.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace corvana {
class TMainCore;
}

namespace corvana::gui {

class TGuiHost;
class TLinkLabel;
class TContactsPage;

// One of the page's four lists: owner-drawn, and (the contact list) a drop target for contacts
// and addresses.
class TContactListBox : public QListWidget {
  Q_OBJECT

public:
  enum TKind { lkContacts, lkAddresses, lkNames, lkExcluded };
  TContactListBox(TContactsPage* page, TKind kind, QWidget* parent);
  TKind Kind() const { return FKind; }

protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  // The dragged item (which list, which row) of a drag started by one of the page's lists.
  bool DragSource(const QMimeData* data, TKind& kind, int& row) const;
  TContactsPage* FPage;
  TKind FKind;
};

class TContactsPage : public QWidget {
  Q_OBJECT

public:
  TContactsPage(TMainCore& core, TGuiHost& host, QWidget* parent = nullptr);

  // ---- the lists ----
  void RefreshContactList();
  // The address book changed (the core's observer): the list shows it anew.
  void ContactsChanged();
  void RefreshContactListKeeping(TContact* contact, bool focus);
  void ShowContactDetails();
  // The contact of the only (first) selected row of the contact list (null: none).
  TContact* SelectedContact() const;

  // ---- dropping on the contact list ----
  // Whether an item of list `from` may be dropped on contact row targetRow.
  bool CanDrop(TContactListBox::TKind from, int targetRow) const;
  // What a drop does: the address at fromRow of the address list moves to the target contact,
  // or the selected contact merges into it. False when the drop is refused.
  bool DropOn(TContactListBox::TKind from, int fromRow, int targetRow);

  // ---- the commands ----
  void Scan();
  void Rename();
  void HideUnhide();
  void ClearBook();
  void Unflag();
  void Export();
  void RemoveAddress();
  void RemoveExcluded();
  // Double-click on an address: a new mail to it through the desktop.
  void MailTo(int addressRow);
  // The folder selection changed: the list follows it shortly when it shows the current
  // folders' contacts only and the page is showing.
  void FolderSelectionChanged();
  // Enter in the filter combo.
  void FilterEntered();

  // ---- what the tests and the screenshots reach ----
  QComboBox* FilterBox() const { return FFilter; }
  TContactListBox* Contacts() const { return FContacts; }
  TContactListBox* Addresses() const { return FAddresses; }
  TContactListBox* Names() const { return FNames; }
  TContactListBox* ExcludedList() const { return FExcluded; }
  QLabel* CountLabel() const { return FCount; }
  TLinkLabel* AdvancedLink() const { return FAdvanced; }
  // A check box and its caption label by caption ("Show hidden").
  QCheckBox* CheckBox(const QString& caption) const;
  QLabel* CaptionLabel(const QString& caption) const;
  QPushButton* Button(const QString& caption) const;
  QTimer& RefreshTimer() { return FRefreshTimer; }
  // Store text (ANSI bytes) as shown: record text in the International code page.
  QString Decode(std::string_view bytes) const;

  // Hooks answering without a window: a question (its text and buttons), the name box (the
  // current name; nullopt = Cancel), the export's file (empty = Cancel), the desktop's mail
  // opener (the mailto: URL).
  std::function<TMsgDlgBtn(const QString& text, TMsgDlgButtons buttons)> AnswerQuestion;
  std::function<std::optional<QString>(const QString& current)> AnswerName;
  std::function<QString()> AnswerExportFile;
  std::function<void(const QString& url)> OpenUrl;

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class TContactListBox;
  TMsgDlgBtn Ask(const QString& text, TMsgDlgButtons buttons, TMsgDlgType type);
  void Warn(const QString& text);
  QCheckBox* AddCheck(QWidget* parent, const QString& caption, bool checked);
  void ShowAdvanced();
  void NameClicked();
  void AddressClicked();
  void LayoutLists();
  // Selects exactly the rows of list whose text is one of the lines of text.
  void SelectLines(QListWidget* list, const std::string& text);
  // The selected contacts in list order.
  std::vector<TContact*> SelectedContacts() const;
  std::string SelectedLine(QListWidget* list, int& count) const;
  TContactListOptions Options() const;
  bool Corresponded(const TContact& contact) const;
  void FillLines(QListWidget* list, const std::string& text);
  // Makes a correction through the core; the page then shows it itself.
  void Edit(const std::function<void()>& change);

  TMainCore& FCore;
  TGuiHost& FHost;
  QComboBox* FFilter = nullptr;
  TLinkLabel* FAdvanced = nullptr;
  QWidget* FAdvancedBox = nullptr;
  std::vector<std::pair<QCheckBox*, QLabel*>> FChecks;
  QCheckBox* FByMeOnly = nullptr;
  QCheckBox* FCurrentFolders = nullptr;
  QCheckBox* FShowHidden = nullptr;
  QCheckBox* FSuspicious = nullptr;
  QCheckBox* FShowNonHidden = nullptr;
  QCheckBox* FGrouped = nullptr;
  QCheckBox* FMultipleAddresses = nullptr;
  TContactListBox* FContacts = nullptr;
  TContactListBox* FAddresses = nullptr;
  TContactListBox* FNames = nullptr;
  TContactListBox* FExcluded = nullptr;
  QWidget* FColumns[4] = {};
  QLabel* FCount = nullptr;
  QTimer FRefreshTimer;
  bool FUpdating = false;
  bool FEditing = false;
};

}  // namespace corvana::gui
