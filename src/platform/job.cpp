/*
 * Runs a job on a worker thread and carries its questions, reports and completion back to the
 * owner thread. TJobRunner stores the running state under a mutex, catches what the job throws,
 * clears that state and then either posts the completion or queues it for the owner to collect.
 * TMarshalSink turns sink calls made on the worker into posted functions; calls that need an
 * answer block on a condition variable, the others return at once. Posted functions hold shared or
 * weak state, so they can find out that the object behind them has gone.
 */
#include "platform/job.h"

#include <exception>
#include <optional>
#include <utility>

namespace corvana {

const char* QuestionKindName(TQuestionKind kind) {
  switch (kind) {
    case TQuestionKind::qkOpenFolderListInstead: return "qkOpenFolderListInstead";
    case TQuestionKind::qkClearCorruptedContacts: return "qkClearCorruptedContacts";
    case TQuestionKind::qkApplyFilter: return "qkApplyFilter";
    case TQuestionKind::qkReplaceStoreFile: return "qkReplaceStoreFile";
    case TQuestionKind::qkClearArchiveRoot: return "qkClearArchiveRoot";
    case TQuestionKind::qkDeleteLastSaved: return "qkDeleteLastSaved";
    case TQuestionKind::qkSetProfileForAll: return "qkSetProfileForAll";
    case TQuestionKind::qkResetAllProfiles: return "qkResetAllProfiles";
    case TQuestionKind::qkDeleteProfileSet: return "qkDeleteProfileSet";
    case TQuestionKind::qkOpenWithShell: return "qkOpenWithShell";
    case TQuestionKind::qkShowMergedMails: return "qkShowMergedMails";
    case TQuestionKind::qkClearFilterForScan: return "qkClearFilterForScan";
    case TQuestionKind::qkOpenArchiveFolder: return "qkOpenArchiveFolder";
    case TQuestionKind::qkOpenInRecover: return "qkOpenInRecover";
  }
  // Reached only by a value outside the enumeration. Without a default label, compilers can warn
  // when a new kind has no case.
  return "?";
}

TChooseProfileResult IJobSink::ChooseProfile(const TChooseProfileRequest& request) {
  throw EHostCannotAsk("A profile must be chosen for \"" + request.Caption +
                       "\", and nobody can be asked: name one on the command line (-p)");
}

// The order of the tests is the rule: with mbYesNoCancel the answer is mbCancel, with mbYesNo it
// is mbNo.
TMsgDlgBtn TNullJobSink::Ask(const TQuestion& question) {
  const TMsgDlgButtons b = question.Buttons;
  if (b & mbCancel) return mbCancel;
  if (b & mbNo) return mbNo;
  // Zero has no lowest bit: the expression below would yield 0, which is no button.
  if (b == 0) return mbCancel;
  // b - 1 flips the lowest set bit and those under it, so the mask keeps that bit alone: mbOK |
  // mbRetry is 36, and 36 & ~35 gives 4, mbOK.
  return static_cast<TMsgDlgBtn>(b & ~(b - 1));  // the lowest button offered
}

// ---- TJobRunner -----------------------------------------------------------------------------

TJobRunner::TJobRunner(TPostToOwner post) : FPost(std::move(post)) {}

TJobRunner::~TJobRunner() {
  IJobSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FRunning) sink = FSink;
  }
  // Called with FMutex released, as is Join: the worker needs that mutex to finish. The sink must
  // still exist here if a job is running.
  if (sink) sink->Cancel().Request();
  Join();
}

bool TJobRunner::Start(std::string name, std::function<void(IJobSink&)> job, IJobSink& sink,
                       std::function<void()> done) {
  {
    std::lock_guard<std::mutex> lock(FMutex);
    if (FRunning) return false;
  }
  // Assigning to a std::thread that is still joinable terminates the program, so the old one is
  // joined even though FRunning is already false.
  Join();  // the thread of the job before, which has ended
  // Held until FWorker is assigned, so a job that returns at once still cannot clear FRunning
  // before Start has finished setting up.
  std::lock_guard<std::mutex> lock(FMutex);
  FRunning = true;
  FName = std::move(name);
  FLastError.clear();
  FSink = &sink;
  FWorker = std::thread([this, job = std::move(job), done = std::move(done), &sink]() mutable {
    std::string error;
    // An exception leaving a thread function would end the process, so everything is caught and
    // kept as text.
    try {
      job(sink);
    } catch (const std::exception& e) {
      error = e.what();
    } catch (...) {
      error = "The job ended with an unknown error";
    }
    // Posted completions may run after the runner is gone (its owner closed): they check.
    std::function<void()> completion = [alive = std::weak_ptr<int>(FAlive), this,
                                        done = std::move(done), error]() {
      if (alive.expired()) return;
      {
        // The error is stored by the completion, so LastError stays empty between the end of the
        // job and its delivery. The lock is dropped before done, which may call back into the
        // runner.
        std::lock_guard<std::mutex> lock(FMutex);
        FLastError = error;
      }
      if (done) done();
    };
    {
      // The runner is marked idle before the completion is handed over, so done can already start
      // the next job.
      std::lock_guard<std::mutex> lock(FMutex);
      FRunning = false;
      FName.clear();
      FSink = nullptr;
      if (!FPost) FDone.push_back(std::move(completion));
    }
    if (FPost) FPost(std::move(completion));
  });
  return true;
}

bool TJobRunner::Running() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FRunning;
}

std::string TJobRunner::Current() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FName;
}

std::string TJobRunner::LastError() const {
  std::lock_guard<std::mutex> lock(FMutex);
  return FLastError;
}

void TJobRunner::Join() {
  // A thread cannot join itself, hence the test of the thread id.
  if (FWorker.joinable() && FWorker.get_id() != std::this_thread::get_id()) FWorker.join();
}

void TJobRunner::Wait() {
  // Joining first guarantees that the job's completion is already in FDone. With a post function
  // FDone stays empty, and the completion arrives through that function instead.
  Join();
  DeliverCompletions();
}

void TJobRunner::DeliverCompletions() {
  for (;;) {
    std::function<void()> f;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FDone.empty()) return;
      f = std::move(FDone.front());
      FDone.pop_front();
    }
    // Run unlocked and already removed from the queue: the completion takes FMutex itself, and
    // done may start another job.
    f();
  }
}

// ---- TMarshalSink ---------------------------------------------------------------------------

struct TMarshalSink::Shared {
  std::mutex Mutex;
  IJobSink* Target = nullptr;  // null once the sink is gone
  std::optional<TJobProgress> PendingProgress;
};

// The constructing thread is recorded as the owner, so the sink must be created on the thread that
// the post function reaches.
TMarshalSink::TMarshalSink(IJobSink& target, TPostToOwner post)
    : FTarget(target),
      FPost(std::move(post)),
      FOwner(std::this_thread::get_id()),
      FShared(std::make_shared<Shared>()) {
  FShared->Target = &target;
}

TMarshalSink::~TMarshalSink() {
  std::lock_guard<std::mutex> lock(FShared->Mutex);
  // Posted functions that run after this find null and skip the target.
  FShared->Target = nullptr;
}

void TMarshalSink::CallAndWait(const std::function<void()>& f) {
  // An error of the owner's side comes back as a new exception of the same kind made on the
  // worker: no exception object is shared between the threads.
  enum class TError { None, CannotAsk, Other };
  struct Call {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
    TError Error = TError::None;
    std::string Message;
  };
  // Shared with the posted function, which may still be inside notify_all when the worker wakes
  // and leaves.
  auto call = std::make_shared<Call>();
  auto shared = FShared;
  // f refers to locals of the waiting caller; they stay valid because the wait below ends only
  // once Finished is set.
  FPost([call, shared, f] {
    TError error = TError::None;
    std::string message;
    bool alive;
    {
      std::lock_guard<std::mutex> lock(shared->Mutex);
      alive = shared->Target != nullptr;
    }
    if (alive) {
      try {
        f();
      } catch (const EHostCannotAsk& e) {
        error = TError::CannotAsk;
        message = e.what();
      } catch (const std::exception& e) {
        error = TError::Other;
        message = e.what();
      } catch (...) {
        error = TError::Other;
        message = "Unknown error";
      }
    } else {
      // The worker must be woken even when the sink is gone, so this is reported as an error and
      // not dropped.
      error = TError::CannotAsk;
      message = "The window that ran the job is gone";
    }
    std::lock_guard<std::mutex> lock(call->Mutex);
    call->Error = error;
    call->Message = std::move(message);
    call->Finished = true;
    call->Done.notify_all();
  });
  std::unique_lock<std::mutex> lock(call->Mutex);
  // The predicate covers spurious wake-ups and an owner that finished before the wait began.
  call->Done.wait(lock, [&] { return call->Finished; });
  if (call->Error == TError::CannotAsk) throw EHostCannotAsk(call->Message);
  if (call->Error == TError::Other) throw Exception(call->Message);
}

TMsgDlgBtn TMarshalSink::Ask(const TQuestion& question) {
  // Waiting on the owner thread would block the very thread that has to run the posted function.
  if (OnOwnerThread()) return FTarget.Ask(question);
  TMsgDlgBtn answer = mbCancel;
  CallAndWait([&] { answer = FTarget.Ask(question); });
  return answer;
}

TChooseProfileResult TMarshalSink::ChooseProfile(const TChooseProfileRequest& request) {
  if (OnOwnerThread()) return FTarget.ChooseProfile(request);
  TChooseProfileResult result;
  CallAndWait([&] { result = FTarget.ChooseProfile(request); });
  return result;
}

void TMarshalSink::Notice(const std::string& text) {
  if (OnOwnerThread()) return FTarget.Notice(text);
  CallAndWait([&] { FTarget.Notice(text); });
}

void TMarshalSink::PostToTarget(std::function<void(IJobSink&)> f) {
  auto shared = FShared;
  FPost([shared, f = std::move(f)] {
    std::unique_lock<std::mutex> lock(shared->Mutex);
    IJobSink* target = shared->Target;
    // Released before the call, since a handler that destroys the sink would otherwise deadlock in
    // its destructor.
    lock.unlock();
    if (target) f(*target);
  });
}

void TMarshalSink::Balloon(const std::string& title, const std::string& text) {
  if (OnOwnerThread()) return FTarget.Balloon(title, text);
  // The strings are captured by value because the caller does not wait.
  PostToTarget([title, text](IJobSink& t) { t.Balloon(title, text); });
}

void TMarshalSink::Progress(const TJobProgress& progress) {
  if (OnOwnerThread()) return FTarget.Progress(progress);
  auto shared = FShared;
  {
    // If positions 10, 20 and 30 arrive before the owner runs, the first posts a function, the
    // others only overwrite the value, and the target sees 30 alone.
    std::lock_guard<std::mutex> lock(shared->Mutex);
    const bool posted = shared->PendingProgress.has_value();
    shared->PendingProgress = progress;
    if (posted) return;  // the report on its way carries this one
  }
  FPost([shared] {
    std::unique_lock<std::mutex> lock(shared->Mutex);
    IJobSink* target = shared->Target;
    std::optional<TJobProgress> p = std::move(shared->PendingProgress);
    // A moved-from optional still counts as holding a value; without the reset, later reports
    // would assume one is on its way and never be posted.
    shared->PendingProgress.reset();
    lock.unlock();
    if (target && p) target->Progress(*p);
  });
}

void TMarshalSink::ShowPage(const std::string& fileName) {
  if (OnOwnerThread()) return FTarget.ShowPage(fileName);
  PostToTarget([fileName](IJobSink& t) { t.ShowPage(fileName); });
}

void TMarshalSink::OpenFolder(const std::string& folder) {
  if (OnOwnerThread()) return FTarget.OpenFolder(folder);
  PostToTarget([folder](IJobSink& t) { t.OpenFolder(folder); });
}

void TMarshalSink::Event(const TJobEvent& event) {
  if (OnOwnerThread()) return FTarget.Event(event);
  // Unlike progress, events are not merged: each is posted separately.
  PostToTarget([event](IJobSink& t) { t.Event(event); });
}

}  // namespace corvana
