#pragma once
// The profile dialog of an archive run ("Chose a profile"): the folder being archived, "Use
// default profile", "Apply to all folders", the list of profiles with "Set as default profile",
// and "Rebuild the archive index". The rules live in TProfileChoice; the form mirrors it.
#include <QDialog>
#include <functional>
#include <string>

#include "archive/profilechoice.h"
#include "platform/job.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace corvana::gui {

class TfmChoseProfile : public QDialog {
  Q_OBJECT

public:
  using TErrorHandler = std::function<void(const std::string& error)>;

  explicit TfmChoseProfile(const TChooseProfileRequest& request, QWidget* parent = nullptr);

  // Shows the dialog modally and gives the answer; an error of the confirmation (OK without a
  // usable profile) goes to onError, and the answer is then Cancel. onHelp: what "Help" does
  // (none: no "Help" button).
  static TChooseProfileResult Ask(QWidget* parent, const TChooseProfileRequest& request,
                                  TErrorHandler onError, std::function<void()> onHelp = {});

  const TProfileChoice& Choice() const { return FChoice; }
  // The answer once the dialog is closed (Cancel before).
  const TChooseProfileResult& Result() const { return FResult; }
  // Where the error of a confirmation goes.
  void SetOnError(TErrorHandler onError) { FOnError = std::move(onError); }
  // The "Help" button is shown while a handler is set.
  void SetOnHelp(std::function<void()> onHelp);

  void accept() override;
  void reject() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ShowState();
  void FitCaptions();

  TProfileChoice FChoice;
  TChooseProfileResult FResult;
  TErrorHandler FOnError;
  std::function<void()> FOnHelp;
  QGroupBox* FGroup = nullptr;
  QLabel* FFolderName = nullptr;
  QCheckBox* FUseDefault = nullptr;
  QCheckBox* FApplyToAll = nullptr;
  QLabel* FPrompt = nullptr;
  QComboBox* FProfiles = nullptr;
  QCheckBox* FSetAsDefault = nullptr;
  QCheckBox* FRebuildIndex = nullptr;
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FHelp = nullptr;
};

}  // namespace corvana::gui
