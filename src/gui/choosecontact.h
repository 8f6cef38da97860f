#pragma once
// "Choose a Contact": a small modal dialog listing the contacts of the address book, narrowed by
// a filter combo (items separated by ','), from which the search fields of the filter page take
// display names. PickContact runs the dialog in a loop: "OK" puts the chosen name into the edit,
// "Add" puts it and asks again, "Cancel" gives the edit back the text it had.
#include <QDialog>
#include <functional>

#include "contacts/mailaddresses.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvana::gui {

// Store text (ANSI bytes) to screen text and back.
QString ContactText(std::string_view bytes);
std::string ContactBytes(const QString& text);

class TfmChooseContact : public QDialog {
  Q_OBJECT

public:
  // The results of exec(): "OK", "Cancel" and "Add" (add and continue).
  enum : int { mrOk = 1, mrCancel = 2, mrAdd = 4 };

  TfmChooseContact(const TAddressBook& book, QWidget* parent = nullptr);

  // Fills the list with the contacts the combo's text lets through (sorted by display name).
  void RefillList();
  // The contact of the selected item, none when nothing is selected.
  TContact* SelectedContact() const;

  QComboBox* FilterBox() const { return FFilter; }
  QListWidget* ContactList() const { return FList; }
  QPushButton* OkButton() const { return FOk; }
  QPushButton* CancelButton() const { return FCancel; }
  QPushButton* AddButton() const { return FAdd; }

public slots:
  // Escape and the window's close button answer "Cancel".
  void reject() override { done(mrCancel); }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  const TAddressBook& FBook;
  QComboBox* FFilter = nullptr;
  QListWidget* FList = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FAdd = nullptr;
};

// Runs the chooser for an edit until "OK", "Cancel" or a close: each pick appends the contact's
// display name (after a ',' when the edit holds non-blank text); "Cancel" restores the edit's
// text from before the chooser opened. Returns the last contact picked, none when none was.
TContact* PickContact(QLineEdit* edit, const TAddressBook& book, QWidget* parent = nullptr);
// Called with the dialog each time just before it runs (tests drive the dialog from there).
void SetChooseContactHook(std::function<void(TfmChooseContact&)> shown);

}  // namespace corvana::gui
