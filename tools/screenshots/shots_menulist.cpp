// Pictures of the option checklist panel (items checked, unchecked, disabled, changed, hovered;
// a collapsed panel below it) and of the attachment extension filters dialog with new items.
#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "gui/extensionsdialog.h"
#include "gui/menulist.h"
#include "shots.h"

using namespace corvana;
using namespace corvana::gui;
using namespace corvana::shots;

// Builds widgets in code, shows them and saves two pictures into outDir: menulist.png, then
// extensions.png. Each picture has its own block, so the host window and its child panels are
// destroyed before the dialog is built. States that must appear in a picture are set before its
// SaveShot call.
void ShootMenuList(const QString& outDir) {
  {
    QWidget host;
    host.setObjectName("menulistHost");
    host.resize(330, 330);
    auto* list = new TMenuList(&host);
    list->SetTitle("Save mail as...");
    TMenuListItems& items = list->Items();
    items.SetLoading(true);
    TMenuListItem* text = items.Add("Text file (*.txt)");
    TMenuListItem* web = items.Add("Web page (*.htm)", "Saved with its pictures\r\nin one folder.");
    items.Add("Mail file (*.eml)");
    TMenuListItem* attach = items.Add("Save attachments", {}, 0);
    attach->SetShowChecked(cvAlways);
    TMenuListItem* include = attach->Items().Add("Only include file types (jpg, gif)", {}, 0);
    TMenuListItem* exclude = attach->Items().Add("Exclude file types (no filter set)", {}, 0);
    include->SetShowChecked(cvAlways);
    exclude->SetShowChecked(cvAlways);
    TMenuListItem* mark =
        items.Add("Mark messages as read", "This program never writes to stores.", 0);
    mark->SetShowChecked(cvAlways);
    TMenuListItem* tree = items.Add("Sort into folders", {}, ioTreeViewLike);
    // Checked while loading is still on, so these ticks belong to the starting state; the web item
    // is ticked after loading ends and so counts as changed.
    text->SetChecked(true);
    attach->SetChecked(true);
    tree->SetChecked(true);
    items.SetLoading(false);
    mark->SetEnabled(false);
    web->SetChecked(true);  // changed: red
    include->SetChecked(true);
    list->setGeometry(10, 10, 310, list->sizeHint().height());

    auto* collapsed = new TMenuList(&host);
    collapsed->SetTitle("Attachments and dates of the profile being edited");
    collapsed->Items().Add("Anything");
    // bottom() is the last row inside the rectangle: a list 200 high at y 10 ends at 209, so this
    // panel starts at 221.
    collapsed->setGeometry(10, list->geometry().bottom() + 12, 310, 120);
    collapsed->SetDroppedDown(false);
    host.resize(330, collapsed->geometry().bottom() + 12);
    host.show();
    Pause(200);
    // Hover the web page item (underlined, help icon).
    const QPoint at = list->ItemRect(*web).topLeft() + QPoint(30, 4);
    // sendEvent delivers at once and takes no ownership, so a stack event works and the hover is
    // handled before the shot.
    QMouseEvent move(QEvent::MouseMove, at, list->mapToGlobal(at), Qt::NoButton, {}, {});
    QApplication::sendEvent(list, &move);
    SaveShot(&host, outDir, "menulist.png");
  }
  {
    TfmExtensions dialog("gif\r\njpg", "exe\r\nbat", nullptr);
    // Buttons are matched by object name; after a rename the click is silently skipped.
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
      if (b->objectName() == "btInclude2" || b->objectName() == "btExclude1") b->click();
    dialog.show();
    SaveShot(&dialog, outDir, "extensions.png");
  }
}
