/*
 * Puts the questions, notices and errors of jobs and user commands before the user as message
 * boxes, and passes the rest on to the desktop or the main window. A callback that is set takes
 * the call in place of the built-in handling; without one, progress, pages and events are dropped.
 * Notice, Error, a failed Guard and a folder that cannot be opened all end in ShowBox, so OnNotice
 * alone is enough to keep those boxes away.
 */
#include "gui/guihost.h"
#include "gui/shellopen.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "gui/notifications.h"
#include "gui/profiledialog.h"

namespace corvana::gui {

QString UiText(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Only the pair is replaced: "a\r\nb" becomes "a\nb", while a lone "\r" stays.
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

namespace {

struct TButtonMap {
  TMsgDlgBtn Ours;
  QMessageBox::StandardButton Qt;
};
// The row order decides the order in which Ask adds the buttons and which one counts as first.
// QMessageBox::YesAll is another name for YesToAll, so two rows share a box button and Ask needs
// the question's own button set to tell them apart.
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes},         {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},   {mbAll, QMessageBox::YesAll},
    {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
};

// The kind outranks the type: two kinds have a fixed caption, the others take theirs from the
// message type.
QString Caption(const TQuestion& q) {
  switch (q.Kind) {
    case TQuestionKind::qkOpenFolderListInstead: return QStringLiteral("Open File Confirmation");
    case TQuestionKind::qkOpenInRecover: return QStringLiteral("Corvana");
    default: break;
  }
  switch (q.Type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    default: return QStringLiteral("Corvana");
  }
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

bool TGuiHost::Guard(const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const std::exception& e) {
    // An action that threw may have left its wait cursor on, which would otherwise stay over the
    // error box. Exceptions not derived from std::exception are not caught here.
    QApplication::restoreOverrideCursor();
    Error(e.what());
    return false;
  }
}

TMsgDlgBtn TGuiHost::Ask(const TQuestion& question) {
  if (AnswerQuestion) return AnswerQuestion(question);
  QMessageBox box(IconOf(question.Type), Caption(question), UiText(question.Text),
                  QMessageBox::NoButton, FOwner);
  TMsgDlgBtn first = mbCancel;
  bool haveFirst = false;
  for (const TButtonMap& b : kButtons)
    if (question.Buttons & b.Ours) {
      box.addButton(b.Qt);
      if (!haveFirst) first = b.Ours, haveFirst = true;
      if (question.DefaultButton & b.Ours) box.setDefaultButton(b.Qt);
    }
  // A question with no known button still gets an OK. That answer matches no row below, since the
  // question does not offer mbOK, and so falls through to first, which is mbOK.
  if (!haveFirst) box.addButton(QMessageBox::Ok), first = mbOK;
  const int answer = box.exec();
  for (const TButtonMap& b : kButtons)
    if (answer == b.Qt && (question.Buttons & b.Ours)) return b.Ours;
  // Closed with Escape or the window's close button: the "no" answer the box offers.
  for (TMsgDlgBtn no : {mbCancel, mbNo, mbAbort})
    if (question.Buttons & no) return no;
  return first;
}

TChooseProfileResult TGuiHost::ChooseProfile(const TChooseProfileRequest& request) {
  if (AnswerProfile) return AnswerProfile(request);
  // The dialog over the window; an OK the dialog refuses is shown as an error and cancels.
  return TfmChoseProfile::Ask(
      FOwner, request, [this](const std::string& e) { Error(e); }, OnProfileHelp);
}

void TGuiHost::ShowBox(int icon, const std::string& text) {
  // OnNotice gets the raw text, without the line break change of UiText.
  if (OnNotice) {
    OnNotice(text);
    return;
  }
  QMessageBox box(static_cast<QMessageBox::Icon>(icon), QStringLiteral("Corvana"), UiText(text),
                  QMessageBox::Ok, FOwner);
  box.exec();
}

void TGuiHost::Notice(const std::string& text) { ShowBox(QMessageBox::Warning, text); }

void TGuiHost::Error(const std::string& text) { ShowBox(QMessageBox::Critical, text); }

void TGuiHost::Balloon(const std::string& title, const std::string& text) {
  if (OnBalloon) OnBalloon(UiText(title), UiText(text));
  else ShowDesktopNotification(UiText(title), UiText(text), 5000);
}

void TGuiHost::Progress(const TJobProgress& progress) {
  if (OnProgress) OnProgress(progress);
}

void TGuiHost::OpenFolder(const std::string& folder) {
  if (OnOpenFolder) return OnOpenFolder(folder);
  const TOpenResult r = OpenWithDesktop(QString::fromStdString(folder));
  if (!r.Ok) Notice(r.Message);
}

void TGuiHost::ShowPage(const std::string& fileName) {
  if (OnShowPage) OnShowPage(fileName);
}

void TGuiHost::Event(const TJobEvent& event) {
  if (OnEvent) OnEvent(event);
}

}  // namespace corvana::gui
