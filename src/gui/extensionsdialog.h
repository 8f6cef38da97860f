#pragma once
// "Attachments Extensions Filters": edits the include and exclude lists of a profile's
// attachment filters. Each side is a sorted list with a quick-setup row of buttons and an
// "Add / Remove" button that toggles the typed extensions; the rule itself is the core's
// ToggleExtensions, the form only shows its lists (items added by the latest toggle in red).
#include <QDialog>
#include <string>

#include "archive/extfilters.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvana::gui {

class TfmExtensions : public QDialog {
  Q_OBJECT

public:
  TfmExtensions(const std::string& include, const std::string& exclude, QWidget* parent = nullptr);

  // The lists as OK stores them: the items one per line (CR LF), trimmed as a whole.
  std::string IncludeText() const { return FInclude.Text(); }
  std::string ExcludeText() const { return FExclude.Text(); }
  const TExtensionList& IncludeList() const { return FInclude; }
  const TExtensionList& ExcludeList() const { return FExclude; }

  // The "Add / Remove" rule on one side (include: true) with a text of entries.
  void Toggle(bool include, const QString& text);

private:
  void ShowList(bool include);

  TExtensionList FInclude;
  TExtensionList FExclude;
  QListWidget* FIncludeBox = nullptr;
  QListWidget* FExcludeBox = nullptr;
  QLineEdit* FExtension = nullptr;
};

// Opens the dialog on the two lists; on OK both take the dialog's values and true is returned,
// on Cancel both stay as they were.
bool EditExtensionFilters(QWidget* parent, std::string& include, std::string& exclude);

}  // namespace corvana::gui
