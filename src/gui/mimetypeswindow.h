#pragma once
// "Registered MIME Types and Subtypes": the program's MIME vocabulary set against the types the
// computer declares for file extensions. The left list holds the types (those the program does
// not know in red); the right one the shown type's subtypes in columns, coloured by state:
// black unregistered, blue registered in this computer, red new in this computer. The new pairs
// are written to "NewMimeTypesSubTypes.txt" in the data folder when the window goes away.
#include <QString>
#include <QWidget>

#include <vector>

#include "content/mimetypes.h"

class QAction;
class QGroupBox;
class QListView;
class QListWidget;
class QPushButton;
class QStandardItemModel;

namespace corvana::gui {

class TfmMIMETypes : public QWidget {
  Q_OBJECT

public:
  // Item data roles of the subtype list.
  enum { StateRole = Qt::UserRole + 1, SubTypeRole, ExtensionRole, DescriptionRole };
  static constexpr int kColumnWidth = 210;
  static constexpr int kRowHeight = 17;

  // registry: the computer's extensions (ReadSharedMimeInfo); dataFolder: where the file of new
  // pairs is written.
  TfmMIMETypes(const std::vector<TMimeRegistryEntry>& registry, const QString& dataFolder,
               QWidget* parent = nullptr);
  ~TfmMIMETypes() override;

  // Shows the subtypes of a type (an entry of the type list).
  void ShowType(const QString& type);
  QString ShownType() const { return FShownType; }
  // The lines to copy: the selected ones, else all of the shown type, each followed by CR LF.
  QString CopyText() const;
  // Puts CopyText on the clipboard.
  void CopyToClipboard();
  // Columns of the subtype list at its present width.
  int Columns() const { return FColumns; }
  // The explanation "More..." shows.
  static QString MoreText();
  QString NewTypesFile() const;

  QListWidget* TypeList() const { return FTypes; }
  QListView* SubTypeList() const { return FSubTypes; }
  QGroupBox* SubTypeGroup() const { return FSubTypeGroup; }
  QPushButton* MoreButton() const { return FMore; }
  QAction* CopyAction() const { return FCopy; }
  const TMimeTypeList& List() const { return FList; }

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void UpdateColumns();
  void ShowMore();

  TMimeTypeList FList;
  QString FDataFolder;
  QString FShownType;
  int FColumns = 1;
  QListWidget* FTypes = nullptr;
  QGroupBox* FSubTypeGroup = nullptr;
  QListView* FSubTypes = nullptr;
  QStandardItemModel* FModel = nullptr;
  QPushButton* FMore = nullptr;
  QAction* FCopy = nullptr;
};

}  // namespace corvana::gui
