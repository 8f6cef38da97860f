#pragma once
// Reading the records of the grid's stores: on the owner thread for one store (with the
// progress window of a big store and its cancel), or as a job on the worker for the stores of
// a selection and for the filter's reload. The job opens its own parsers and touches no
// source; the owner hands them to the sources when it ends.
//
//   auto job = std::make_shared<TStoreOpenJob>();
//   job->Files = {...}; job->Filter = hook;            // owner thread
//   runner.Start("Opening stores", [job](IJobSink& s) { job->Run(s); }, sink, [=] {
//     std::string errors = job->Adopt(sources, set);   // owner thread
//   });
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/job.h"
#include "store/sources.h"

namespace corvana {

// Stores of fewer records open in an instant: no progress window for them.
inline constexpr int64_t kOpenProgressRecords = 5000;

// Opens a source on this thread with the progress and cancel of a store's open.
void OpenWithProgress(IJobSink& sink, TMessageSource& source);

// Per store file, the parser read through Filter, or why it could not be read.
class TStoreOpenJob {
public:
  std::vector<std::string> Files;
  TFilterRecordEvent Filter;
  // "": each store reports on its own ("Opening NAME", records read; shown for stores of
  // kOpenProgressRecords records or more). Otherwise one progress under this caption counts
  // the messages of all stores read so far, shown from the start and hidden at the end.
  std::string Caption;
  // The phase of that one progress (a search shows the progress window, an open the tip line).
  TJobPhase Phase = TJobPhase::jpOpeningStore;
  // Runs on the worker before the first store is read (a search builds its filter there).
  std::function<void()> Prepare;

  // With Thread, the job also merges the messages of the stores it read, sorts them by
  // received time, newest first, and threads them (RecreateMissing, SubjectHandler) as the set
  // would on the owner thread; HandOver gives that list to the set.
  bool Thread = false;
  bool RecreateMissing = true;
  std::function<void(TMessageList&)> SubjectHandler;

  ~TStoreOpenJob();
  // The worker's part: stops before the next store once the sink's cancel token is set, and
  // inside a store's read.
  void Run(IJobSink& sink);
  bool Cancelled() const { return FCancelled; }
  // The owner's part, once the job ended: sources[i] (the source of Files[i]) takes its parser;
  // a source the set holds no more is left alone, one that could not be read is closed.
  // Returns the errors, one paragraph each ("" when none).
  std::string Adopt(const std::vector<TMessageSource*>& sources, const TMessageSources& set);
  // After Adopt: the list the job threaded becomes the set's merged list (MergeThreaded) when
  // every store was read and taken by its source and the set can take it; true then. False
  // when the owner is to merge, sort and thread itself (nothing of the job's list is left).
  bool HandOver(const std::vector<TMessageSource*>& sources, TMessageSources& set);

  // Drops the job's list, the messages back as they were read (before the owner merges them
  // itself).
  void DropThreaded();
  // Once Adopt ran: the stores that could not be read, each as its file and its error.
  std::vector<std::pair<std::string, std::string>> Failures() const;

private:
  std::vector<std::unique_ptr<TMessageParser>> FParsers;
  // Declared after the parsers, so that it goes before them.
  TMergedMessageList FThreaded;
  bool FThreadedReady = false;
  bool FInStoreOrder = false;  // the parsers' lists are sorted by their stores' settings
  std::vector<std::string> FErrors;
  bool FCancelled = false;
};

// Adds a paragraph to a text of paragraphs separated by blank lines.
void AddParagraph(std::string& text, const std::string& paragraph);

}  // namespace corvana
