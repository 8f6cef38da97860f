// The main core's message filter: the fields as applied, the predicate installed on the grid's
// sources, and the filtered reload of the list as a job.
#include <algorithm>
#include <exception>

#include "platform/paths.h"
#include "shell/display.h"
#include "shell/maincore.h"

namespace corvana {

namespace {

// How often the reload reports while it reads a store: every this many records.
constexpr int64_t kFilterProgressStep = 500;

// What a filtered reload gives back: per store file, the parser read through the filter or why
// it could not be read.
struct TFilterReloadJob {
  std::vector<std::string> Files;
  TFilterRecordEvent Hook;
  std::vector<std::unique_ptr<TMessageParser>> Parsers;
  std::vector<std::string> Errors;
  bool Cancelled = false;

  void Run(IJobSink& sink) {
    Parsers.resize(Files.size());
    Errors.resize(Files.size());
    TJobProgress p;
    p.Caption = "Filtering messages";
    p.Phase = TJobPhase::jpOpeningStore;
    p.Line3Visible = false;
    p.Visible = true;
    int64_t before = 0;  // records of the stores already read
    for (size_t i = 0; i < Files.size(); ++i) {
      if (sink.Cancel().Requested()) {
        Cancelled = true;
        break;
      }
      const std::string& file = Files[i];
      p.File = file;
      p.Folder = ExtractFileName(file);
      p.Line1 = file;
      int64_t last = -kFilterProgressStep;
      int64_t storeTotal = 0;
      auto progress = [&](int64_t done, int64_t total) {
        storeTotal = total;
        if (done - last >= kFilterProgressStep || done == total) {
          last = done;
          p.MessagesDone = p.ItemsDone = before + done;
          p.MessagesTotal = p.ItemsTotal = before + total;
          p.Position = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
          p.Line2 = std::to_string(before + done) + " of " + std::to_string(before + total) +
                    " messages read";
          sink.Progress(p);
        }
        return !sink.Cancel().Requested();
      };
      try {
        Parsers[i] = TMessageSource::OpenParser(file, Hook, progress);
      } catch (const EDBXOpenCancelled&) {
        Cancelled = true;
      } catch (const std::exception& e) {
        Errors[i] = e.what();
      }
      before += storeTotal;
      if (Cancelled) break;
    }
    p.Visible = false;
    sink.Progress(p);
  }
};

}  // namespace

const TFilterFields& TMainCore::FilterFields() const {
  FFilterFields.Fuzzy = FSettings.FuzzySearch;
  FFilterFields.AllTrue = FSettings.SearchAllTrue;
  return FFilterFields;
}

bool TMainCore::IsFilterActive() const { return corvana::IsFilterActive(FilterFields()); }

TFilterRecordEvent TMainCore::FilterHook() const { return MakeFilterHook(FFilter); }

void TMainCore::InstallFilter(const std::shared_ptr<const TMessageFilter>& filter) {
  FFilter = filter;
  const TFilterRecordEvent hook = FilterHook();
  for (int i = 0; i < FSources.Count(); ++i) FSources.Source(i)->SetOnFilterRecord(hook);
}

bool TMainCore::ApplyFilter(const TFilterFields& fields) {
  if (FBusy || FRunner->Running()) return false;
  TFilterFields applied = fields;
  if (corvana::IsFilterActive(applied)) ApplyEasySearch(applied);
  std::shared_ptr<const TMessageFilter> filter;
  if (corvana::IsFilterActive(applied)) {
    const int codePage = CharsetCodePage(FSettings.Charset);
    auto contacts = std::make_shared<const TContactSnapshot>(FAddressBook, codePage);
    filter = std::make_shared<const TMessageFilter>(applied, std::move(contacts), codePage);
  }

  auto job = std::make_shared<TFilterReloadJob>();
  job->Hook = MakeFilterHook(filter);
  std::vector<TMessageSource*> sources;
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (s->FileName().empty()) continue;
    sources.push_back(s);
    job->Files.push_back(s->FileName());
  }

  FBusy = true;
  FTreeLocked = true;  // the sources being read stay the grid's until the job ends
  FHost.Cancel().Reset();
  Notify([](ICoreObserver& o) { o.BusyChanged(); });
  auto finish = [this, job, sources, filter, applied] {
    FBusy = false;
    FTreeLocked = false;
    if (job->Cancelled) {
      // The list, the fields and the installed filter stay as they were.
      Notify([](ICoreObserver& o) { o.BusyChanged(); });
      Notify([](ICoreObserver& o) { o.JobFinished(); });
      return;
    }
    FFilterFields = applied;
    FSettings.FuzzySearch = applied.Fuzzy;
    FSettings.SearchAllTrue = applied.AllTrue;
    ClearCurrentMessage();
    InstallFilter(filter);
    std::string errors;
    std::exception_ptr failure;
    FSources.BeginUpdate();
    FGrid.BeginPaintLock();
    try {
      for (size_t i = 0; i < sources.size(); ++i) {
        if (FSources.IndexOf(sources[i]) < 0) continue;
        if (job->Parsers[i]) {
          try {
            sources[i]->AdoptParser(std::move(job->Parsers[i]));
          } catch (const std::exception& e) {
            job->Errors[i] = e.what();
          }
        }
        if (!job->Errors[i].empty()) {
          sources[i]->Close();
          errors += (errors.empty() ? "" : "\r\n\r\n") + job->Errors[i];
        }
      }
      FSources.Reload();
      FDiscussions.ThreadMessages(FSources);
    } catch (...) {
      failure = std::current_exception();
    }
    FinishGridUpdate(failure, nullptr);
    FFilterApplied = filter != nullptr;
    UpdateFileStatus();
    SelectGridRow(1);
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        errors += (errors.empty() ? "" : "\r\n\r\n") + std::string(e.what());
      }
    }
    UpdateArchiveButtons();
    Notify([](ICoreObserver& o) { o.BusyChanged(); });
    if (!errors.empty()) FHost.Notice(errors);
    Notify([](ICoreObserver& o) { o.JobFinished(); });
  };
  const bool started = FRunner->Start(
      "Filtering messages", [job](IJobSink& s) { job->Run(s); }, JobSink(), finish);
  if (!started) {
    FBusy = false;
    FTreeLocked = false;
    Notify([](ICoreObserver& o) { o.BusyChanged(); });
  }
  return started;
}

namespace {
void BlankSearchFields(TFilterFields& f) {
  f.Easy.clear();
  f.Sender.clear();
  f.Recipients.clear();
  f.Subject.clear();
  f.Text.clear();
  f.SinceChecked = false;
  f.BeforeChecked = false;
}
}  // namespace

bool TMainCore::ResetFilter() {
  TFilterFields f = FilterFields();
  BlankSearchFields(f);
  return ApplyFilter(f);
}

void TMainCore::ClearFilterFields() {
  FilterFields();
  BlankSearchFields(FFilterFields);
  InstallFilter(nullptr);
}

void TMainCore::SetFilterOptions(bool fuzzy, bool allTrue) {
  SetSearchOptions(fuzzy, allTrue);
  if (IsFilterActive()) ApplyFilter(FilterFields());
}

}  // namespace corvana
