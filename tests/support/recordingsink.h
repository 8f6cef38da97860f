#pragma once
// The job sink the tests drive: answers, the profile dialog and cancels are scripted, and
// everything a job reports is recorded in order. A job runs its sink calls on its worker thread;
// read the records after the job has ended (or from the hooks, which run on the worker).
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/job.h"

namespace corvana::test {

class TRecordingSink : public IJobSink {
public:
  // Questions asked, in order (their texts in Asked).
  std::vector<TQuestion> Questions;
  std::vector<std::string> Asked;
  // The answer to a question: Answer when set, else the next of Answers; with neither, nobody
  // can be asked (EHostCannotAsk, as without windows).
  std::function<TMsgDlgBtn(const TQuestion&)> Answer;
  std::deque<TMsgDlgBtn> Answers;
  // The profile dialog; null: nobody can be asked.
  std::function<TChooseProfileResult(const TChooseProfileRequest&)> Choose;
  std::vector<TChooseProfileRequest> Requests;
  // The profile dialog answers OK with profileID, every time.
  void ChooseProfileID(int32_t profileID) {
    Choose = [profileID](const TChooseProfileRequest&) {
      TChooseProfileResult r;
      r.OK = true;
      r.ProfileID = profileID;
      return r;
    };
  }

  std::vector<std::string> Notices, Balloons, Pages;
  std::vector<TJobProgress> Progresses;
  std::vector<TJobEvent> Events;
  // Called for each progress report after it is recorded.
  std::function<void(const TJobProgress&)> OnProgress;
  TCancelToken Token;

  TMsgDlgBtn Ask(const TQuestion& question) override {
    Questions.push_back(question);
    Asked.push_back(question.Text);
    if (Answer) return Answer(question);
    if (Answers.empty()) throw EHostCannotAsk("nobody can be asked: " + question.Text);
    TMsgDlgBtn a = Answers.front();
    Answers.pop_front();
    return a;
  }
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest& request) override {
    Requests.push_back(request);
    if (!Choose) return IJobSink::ChooseProfile(request);
    return Choose(request);
  }
  void Notice(const std::string& text) override { Notices.push_back(text); }
  void Balloon(const std::string& title, const std::string& text) override {
    Balloons.push_back(title + ": " + text);
  }
  void Progress(const TJobProgress& progress) override {
    Progresses.push_back(progress);
    if (OnProgress) OnProgress(progress);
  }
  void ShowPage(const std::string& fileName) override { Pages.push_back(fileName); }
  void Event(const TJobEvent& event) override { Events.push_back(event); }
  TCancelToken& Cancel() override { return Token; }

  // The captions of the profile dialogs shown.
  std::vector<std::string> Captions() const {
    std::vector<std::string> r;
    for (const auto& q : Requests) r.push_back(q.Caption);
    return r;
  }
};

}  // namespace corvana::test
