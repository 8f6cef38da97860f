// The filter page's pictures: the advanced search with results and the grid's "Filtered" mark,
// the easy search, and the contact chooser.
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "gui/choosecontact.h"
#include "gui/filterpage.h"
#include "gui/mainwindow.h"
#include "shell/maincore.h"
#include "shots.h"

using namespace corvana;
using namespace corvana::gui;
using namespace corvana::shots;

void FilterShots(TMainCore& core, TMainWindow& window,
                 const std::function<void(QWidget*, const char*)>& save) {
  TFilterPage* page = window.FilterPage();
  window.Pages()->setCurrentWidget(page);

  // The easy search.
  page->EasyEdit()->setText(QStringLiteral("holiday"));
  page->ApplyFilter();
  WaitIdle(core);
  save(&window, "filter-easy.png");

  // The advanced search: a sender and a subject word, any condition.
  page->SetAdvancedVisible(true);
  page->SenderEdit()->setText(QStringLiteral("paul"));
  page->SubjectEdit()->setText(QStringLiteral("report"));
  page->TextEdit()->clear();
  page->RecipientsEdit()->clear();
  page->ApplyFilter();
  WaitIdle(core);
  save(&window, "filter.png");

  // The chooser over the contacts of the shown mail.
  for (const auto& [name, address] :
       {std::pair{"Paul Martin", "paul@example.com"},
        std::pair{"Claire Dubois", "claire@example.com"},
        std::pair{"Legal Office", "legal@example.com"}, std::pair{"Ann Smith", "ann@example.com"}})
    if (!core.AddressBook().FindByAddress(address))
      core.AddressBook().AddAddress(name, address, 0, 0);
  core.AddressBook().Reindex();
  SetChooseContactHook([&save](TfmChooseContact& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog, &save] {
      if (dialog.ContactList()->count() > 1) dialog.ContactList()->setCurrentRow(1);
      save(&dialog, "choose-contact.png");
      dialog.done(TfmChooseContact::mrCancel);
    });
  });
  page->ChooseSender(true);
  SetChooseContactHook({});

  page->ResetFilter();
  WaitIdle(core);
  page->SetAdvancedVisible(false);
  window.Pages()->setCurrentIndex(0);
}
