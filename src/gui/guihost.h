#pragma once
// The job sink of the windows: questions and notices as message boxes over the main window,
// balloons as desktop notifications, progress handed to whoever shows it, pages to the main
// view. It lives on the UI thread; jobs reach it through the core's marshalling sink.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/job.h"

namespace corvana::gui {

// A text of the program (UTF-8, "\r\n" line breaks) as a widget shows it.
QString UiText(const std::string& text);

// A sink that hands every call to another one; a window's special sinks override what they
// do differently.
class TRelaySink : public IJobSink {
public:
  explicit TRelaySink(IJobSink& to) : FTo(to) {}
  TMsgDlgBtn Ask(const TQuestion& q) override { return FTo.Ask(q); }
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest& r) override {
    return FTo.ChooseProfile(r);
  }
  void Notice(const std::string& text) override { FTo.Notice(text); }
  void Balloon(const std::string& title, const std::string& text) override {
    FTo.Balloon(title, text);
  }
  void Progress(const TJobProgress& p) override { FTo.Progress(p); }
  void ShowPage(const std::string& fileName) override { FTo.ShowPage(fileName); }
  void Event(const TJobEvent& e) override { FTo.Event(e); }
  TCancelToken& Cancel() override { return FTo.Cancel(); }

private:
  IJobSink& FTo;
};

class TGuiHost : public IJobSink {
public:
  TGuiHost() = default;
  // The window message boxes belong to (none: top-level boxes).
  void SetOwner(QWidget* owner) { FOwner = owner; }

  TMsgDlgBtn Ask(const TQuestion& question) override;
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest& request) override;
  void Notice(const std::string& text) override;
  // An error of an operation the user started, in an error box.
  void Error(const std::string& text);
  // Runs an operation the user started, turning its error into an error box (the wait cursor
  // goes first); true when it did not fail.
  bool Guard(const std::function<void()>& action);
  void Balloon(const std::string& title, const std::string& text) override;
  void Progress(const TJobProgress& progress) override;
  void ShowPage(const std::string& fileName) override;
  void OpenFolder(const std::string& folder) override;
  void Event(const TJobEvent& event) override;
  TCancelToken& Cancel() override { return FCancel; }

  // Where progress, pages and events go (the main window sets them).
  std::function<void(const TJobProgress&)> OnProgress;
  std::function<void(const std::string&)> OnShowPage;
  std::function<void(const TJobEvent&)> OnEvent;
  std::function<void(const QString& title, const QString& text)> OnBalloon;
  // Answers questions without a window (tests): when set, it is asked instead of a box.
  std::function<TMsgDlgBtn(const TQuestion&)> AnswerQuestion;
  std::function<void(const std::string&)> OnNotice;
  // Opens folders instead of the desktop's file manager (tests).
  std::function<void(const std::string&)> OnOpenFolder;
  // Answers the profile dialog without a window (tests): when set, it is asked instead.
  std::function<TChooseProfileResult(const TChooseProfileRequest&)> AnswerProfile;
  // What the profile dialog's "Help" button shows (none: the dialog has no "Help").
  std::function<void()> OnProfileHelp;

private:
  // A message box with an OK button (icon: a QMessageBox::Icon), or OnNotice when set.
  void ShowBox(int icon, const std::string& text);
  QPointer<QWidget> FOwner;
  TCancelToken FCancel;
};

}  // namespace corvana::gui
