#pragma once
// Long work as jobs. A job (an archive run, store copies, an index rebuild, deleting archive
// files, opening a store) is a function of a snapshot of its inputs that returns its result as
// data. It runs on a worker thread, one long job at a time, and reaches whoever runs it through
// one sink (IJobSink): progress as data, typed questions whose answers come back to the job,
// notices, balloons, "show this page", events for the views, and a cancel token that the job
// checks at its boundaries. The main window, the headless program and the test doubles
// implement the sink.
//
// Threads: a job calls its sink on the worker thread. A sink that belongs to the UI thread is
// reached through TMarshalSink, which hands each call to the UI thread and, for questions,
// blocks the worker (and only the worker) until the answer is there. The cancel token is shared
// and may be set from any thread.
//
//   TJobRunner runner([&](std::function<void()> f) { postToUiThread(std::move(f)); });
//   runner.Start("Archiving", [&](IJobSink& sink) { result = job.Run(sink); }, sink,
//                [&] { core.ApplyArchiveResult(result); });   // on the UI thread
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"

namespace corvana {

// ---- questions ------------------------------------------------------------------------------

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons of a question, as a bit set, and the answer (one of them).
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
  mbNoToAll = 1u << 8,
  mbYesToAll = 1u << 9,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// Every question the program asks. The text is built by the module that asks (it names files
// and folders); the kind lets a window or a script recognise the question without reading it.
enum class TQuestionKind {
  qkOpenFolderListInstead,   // a folder list lies beside the store being opened
  qkClearCorruptedContacts,  // the contact file cannot be read
  qkApplyFilter,             // a filter is active when a run starts
  qkReplaceStoreFile,        // "Save All ...": a store file of that name is in the target
  qkClearArchiveRoot,        // "Clear Archive": delete every file below a root
  qkDeleteLastSaved,         // delete the files of the last run
  qkSetProfileForAll,        // profile sets: give every folder the selected folder's profile
  qkResetAllProfiles,        // profile sets: clear every folder's profile
  qkDeleteProfileSet,        // profile sets: delete a set
  qkOpenWithShell,           // an attachment the program cannot show: open it with the desktop
  qkShowMergedMails,         // a merge ended: show its page
  qkClearFilterForScan,      // a filter is active when a contact scan starts
  qkOpenArchiveFolder,       // "Clear Archive" refused a root: open it in the file manager
  qkOpenInRecover,           // a store does not open: open it in the recovery window
};
// "qkApplyFilter" etc.
const char* QuestionKindName(TQuestionKind kind);

struct TQuestion {
  TQuestionKind Kind;
  std::string Text;
  TMsgDlgType Type = TMsgDlgType::mtConfirmation;
  TMsgDlgButtons Buttons = mbYesNo;
  // The button Enter presses; 0: the first of Buttons.
  TMsgDlgButtons DefaultButton = 0;
};

// The profile dialog of an archive run ("Chose a profile"): what the run asks and what the
// user chose. Profiles are named by their ID.
struct TChooseProfileRequest {
  std::string Caption;  // the folder caption ("Archiving profile for Inbox")
  bool ApplyToAllEnabled = false;
  bool UseDefaultChecked = false;
  bool AutoRebuildIndex = true;  // the "Rebuild the archive index" box starts with this
  struct Item {
    int32_t ID;
    std::string Name;
  };
  std::vector<Item> Profiles;  // every profile that is not a group, depth first, by name
};

struct TChooseProfileResult {
  bool OK = false;  // false: Cancel
  bool UseDefaultProfiles = false;
  bool SetAsDefault = false;
  bool AutoRebuildIndex = true;
  bool NoQuestions = false;  // "Apply to all folders"
  int32_t ProfileID = -1;    // the selected profile, -1 for none
};

// ---- progress -------------------------------------------------------------------------------

enum class TJobPhase {
  jpNone,
  jpArchiving,         // reading folders and writing their messages
  jpCopyingStore,      // copying a store file
  jpBuildingIndex,     // writing the archive index
  jpDeleting,          // removing archive files
  jpOpeningStore,      // reading a store's records
  jpRecovering,        // scanning a damaged store for messages, saving them
  jpScanningContacts,  // reading senders and recipients into the address book
  jpSearching,         // reading the shown stores again through the message filter
};

// The progress window as data. The lines are what the window shows (first = Label1, second =
// Label4, third = Label3; each may be hidden); the fields below them are the same facts as
// numbers, for a view that draws its own.
struct TJobProgress {
  std::string Caption;
  std::string Line1, Line2, Line3;
  bool Line1Visible = true, Line2Visible = true, Line3Visible = true;
  int Position = 0;  // 0..1000
  bool Visible = false;

  TJobPhase Phase = TJobPhase::jpNone;
  std::string Folder;   // the folder being read (store text)
  std::string Subject;  // the message in hand (store text)
  std::string File;     // the file being copied or deleted
  int64_t MessagesDone = 0, MessagesTotal = 0;
  int64_t BytesParsed = 0;  // message bytes read
  int64_t BytesPerSecond = 0;
  int64_t FilesWritten = 0, BytesWritten = 0;
  int64_t ItemsDone = 0, ItemsTotal = 0;  // records read, files removed, bytes copied
};

// ---- events for the views -------------------------------------------------------------------

struct TJobEvent {
  enum TKind {
    jeFolderStarted,   // the run reads this folder (the tree blinks it)
    jeFoldersChanged,  // folder profiles changed (the tree redraws)
    jeFolderStopped,   // the run is done with folders (the blinking stops)
  };
  TKind Kind;
  std::string FolderKey;  // the folder's path in the tree ("" for none)
};

// ---- cancel token ---------------------------------------------------------------------------

// Set from any thread; the job reads it at its boundaries (between messages, copy blocks,
// deleted files, records read). A token may follow a process-wide flag as well (a signal).
class TCancelToken {
public:
  TCancelToken() = default;
  explicit TCancelToken(const std::atomic<bool>* also) : FAlso(also) {}
  void Request() noexcept { FRequested.store(true, std::memory_order_release); }
  void Reset() noexcept { FRequested.store(false, std::memory_order_release); }
  bool Requested() const noexcept {
    return FRequested.load(std::memory_order_acquire) ||
           (FAlso && FAlso->load(std::memory_order_acquire));
  }

private:
  std::atomic<bool> FRequested{false};
  const std::atomic<bool>* FAlso = nullptr;
};

// ---- the sink -------------------------------------------------------------------------------

class IJobSink {
public:
  virtual ~IJobSink() = default;

  // A modal question; returns the button pressed (one of its Buttons). A sink that cannot ask
  // a person (headless, without an answer on the command line) throws EHostCannotAsk.
  virtual TMsgDlgBtn Ask(const TQuestion& question) = 0;
  // The profile dialog. A sink that cannot ask a person throws EHostCannotAsk (the default).
  virtual TChooseProfileResult ChooseProfile(const TChooseProfileRequest& request);
  // A modal notice with an OK button (errors shown to the user).
  virtual void Notice(const std::string& text) = 0;
  // A tray balloon (title and text); headless: a line on the terminal.
  virtual void Balloon(const std::string& title, const std::string& text) = 0;
  // The progress window.
  virtual void Progress(const TJobProgress& progress) = 0;
  // Shows a local page or file in the main view (the index, the error report, the start page).
  virtual void ShowPage(const std::string& fileName) = 0;
  // Opens a folder in the desktop's file manager; default: nothing (no desktop).
  virtual void OpenFolder(const std::string& folder) { (void)folder; }
  // Something the views follow (the folder being read); default: nothing.
  virtual void Event(const TJobEvent& event) { (void)event; }
  // The cancel flag, set by the progress window's "Cancel" button or a signal.
  virtual TCancelToken& Cancel() = 0;
};

// A sink where nobody listens: every question gets the answer that does the least (Cancel when
// offered, else No, else the first button), notices, balloons, progress, pages and events go
// nowhere, and the cancel token is its own. For a window or a tool made without a host.
class TNullJobSink : public IJobSink {
public:
  TMsgDlgBtn Ask(const TQuestion& question) override;
  void Notice(const std::string&) override {}
  void Balloon(const std::string&, const std::string&) override {}
  void Progress(const TJobProgress&) override {}
  void ShowPage(const std::string&) override {}
  TCancelToken& Cancel() override { return FCancel; }

private:
  TCancelToken FCancel;
};

// ---- running jobs ---------------------------------------------------------------------------

// Hands a function to the thread that owns the windows (the UI thread); it runs there later.
using TPostToOwner = std::function<void(std::function<void()>)>;

// Runs one long job at a time on a worker thread. When a job ends, its completion runs on the
// owner thread (through the post function), or in Wait() for an owner that waits.
class TJobRunner {
public:
  // post: how the runner reaches the owner thread; null: completions run in Wait() or
  // DeliverCompletions() only.
  explicit TJobRunner(TPostToOwner post = nullptr);
  // Asks a running job to stop and waits for it; a completion posted but not run yet does
  // nothing when it runs.
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // Starts the job on a worker thread; false (nothing started) while another job runs. The job
  // reports through sink, which must accept calls from the worker (a TMarshalSink for a UI
  // sink). done runs on the owner thread after the job returned (also when it threw: the job
  // should turn its errors into its result; an escaped exception's text is in LastError()).
  bool Start(std::string name, std::function<void(IJobSink&)> job, IJobSink& sink,
             std::function<void()> done = nullptr);
  bool Running() const;
  // The name of the running job ("" when none).
  std::string Current() const;
  // Waits for the running job (if any) and runs the pending completions on this thread.
  void Wait();
  // Runs the completions that are due (owner thread).
  void DeliverCompletions();
  // The text of an exception that escaped the last job ("" when none).
  std::string LastError() const;

private:
  void Join();
  TPostToOwner FPost;
  mutable std::mutex FMutex;
  std::thread FWorker;
  bool FRunning = false;
  std::string FName;
  std::string FLastError;
  std::deque<std::function<void()>> FDone;
  IJobSink* FSink = nullptr;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

// A sink for a worker thread in front of a sink that belongs to the owner thread. Every call is
// handed to the owner thread through the post function; questions, the profile dialog and
// notices wait for the owner thread to have handled them (the worker blocks, the owner does
// not); progress, balloons, pages and events do not wait, and a progress report that finds the
// previous one still undelivered replaces it. The cancel token is the target's (atomic).
// Called on the owner thread itself, the target is called directly.
class TMarshalSink : public IJobSink {
public:
  TMarshalSink(IJobSink& target, TPostToOwner post);
  ~TMarshalSink() override;

  TMsgDlgBtn Ask(const TQuestion& question) override;
  TChooseProfileResult ChooseProfile(const TChooseProfileRequest& request) override;
  void Notice(const std::string& text) override;
  void Balloon(const std::string& title, const std::string& text) override;
  void Progress(const TJobProgress& progress) override;
  void ShowPage(const std::string& fileName) override;
  void OpenFolder(const std::string& folder) override;
  void Event(const TJobEvent& event) override;
  TCancelToken& Cancel() override { return FTarget.Cancel(); }

private:
  // Runs f on the owner thread and waits for it; an exception it throws is thrown here.
  void CallAndWait(const std::function<void()>& f);
  // Runs f with the target on the owner thread later, unless the sink is gone by then.
  void PostToTarget(std::function<void(IJobSink&)> f);
  bool OnOwnerThread() const { return std::this_thread::get_id() == FOwner; }
  IJobSink& FTarget;
  TPostToOwner FPost;
  std::thread::id FOwner;
  struct Shared;
  std::shared_ptr<Shared> FShared;
};

}  // namespace corvana
