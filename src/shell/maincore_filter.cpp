// The main core's message filter: the fields as applied, the predicate installed on the grid's
// sources, and the filtered reload of the list as a job.
#include <algorithm>
#include <exception>

#include "platform/paths.h"
#include "shell/display.h"
#include "shell/maincore.h"
#include "shell/storeopen.h"

namespace corvana {

// The two options live in the settings and are copied into the fields at each call. The reference
// is to the member itself, so it shows later changes.
const TFilterFields& TMainCore::FilterFields() const {
  FFilterFields.Fuzzy = FSettings.FuzzySearch;
  FFilterFields.AllTrue = FSettings.SearchAllTrue;
  return FFilterFields;
}

bool TMainCore::IsFilterActive() const { return corvana::IsFilterActive(FilterFields()); }

TFilterRecordEvent TMainCore::FilterHook() const { return MakeFilterHook(FFilter); }

// A null filter takes the predicate off the sources. Nothing is read again here.
void TMainCore::InstallFilter(const std::shared_ptr<const TMessageFilter>& filter) {
  FFilter = filter;
  const TFilterRecordEvent hook = FilterHook();
  for (int i = 0; i < FSources.Count(); ++i) FSources.Source(i)->SetOnFilterRecord(hook);
}

bool TMainCore::ApplyFilter(const TFilterFields& fields) {
  if (FBusy || FRunner->Running()) return false;
  TFilterFields applied = fields;
  if (corvana::IsFilterActive(applied)) ApplyEasySearch(applied);
  // The filter and its contact snapshot are made by the job, off the window's thread, from a
  // copy of the book (the contact page may change the book meanwhile).
  auto filter = std::make_shared<std::shared_ptr<const TMessageFilter>>();
  auto job = std::make_shared<TStoreOpenJob>();
  job->Caption = "Filtering messages";
  job->Phase = TJobPhase::jpSearching;
  if (corvana::IsFilterActive(applied)) {
    const int codePage = CharsetCodePage(FSettings.Charset);
    std::shared_ptr<TAddressBook> book = FAddressBook.Clone();
    TStoreOpenJob* self = job.get();
    job->Prepare = [self, filter, book, applied, codePage] {
      book->Reindex();
      auto contacts = std::make_shared<const TContactSnapshot>(*book, codePage);
      *filter = std::make_shared<const TMessageFilter>(applied, std::move(contacts), codePage);
      self->Filter = MakeFilterHook(*filter);
    };
  }
  std::vector<TMessageSource*> sources;
  for (int i = 0; i < FSources.Count(); ++i) {
    TMessageSource* s = FSources.Source(i);
    if (s->FileName().empty()) continue;
    sources.push_back(s);
    job->Files.push_back(s->FileName());
  }

  // The sources being read stay the grid's until the job ends (the tree is locked).
  auto finish = [this, job, sources, filter, applied] {
    // Cancelled: the list, the fields and the installed filter stay as they were.
    if (job->Cancelled()) return std::string();
    FFilterFields = applied;
    FSettings.FuzzySearch = applied.Fuzzy;
    FSettings.SearchAllTrue = applied.AllTrue;
    ClearCurrentMessage();
    InstallFilter(*filter);
    std::string errors;
    std::exception_ptr failure;
    FSources.BeginUpdate();
    FGrid.BeginPaintLock();
    try {
      errors = job->Adopt(sources, FSources);
      FSources.Reload();
      FDiscussions.ThreadMessages(FSources);
    } catch (...) {
      failure = std::current_exception();
    }
    FinishGridUpdate(failure, nullptr);
    FFilterApplied = *filter != nullptr;
    UpdateFileStatus();
    SelectGridRow(1);
    if (failure) {
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        AddParagraph(errors, e.what());
      }
    }
    UpdateArchiveButtons();
    return errors;
  };
  TJobOptions options;
  options.LockTree = true;
  return RunJob(
      "Filtering messages", [job](IJobSink& s) { job->Run(s); }, finish, options);
}

namespace {
// The dates keep their values and lose only their check marks; Fuzzy and AllTrue are left alone.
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

// Blanks a copy, because a refused or cancelled reload must leave the applied fields as they were.
bool TMainCore::ResetFilter() {
  TFilterFields f = FilterFields();
  BlankSearchFields(f);
  return ApplyFilter(f);
}

void TMainCore::ClearFilterFields() {
  // Called for its side effect: it brings the options in FFilterFields up to date with the
  // settings. FFilterApplied is not changed, since the shown list is still the filtered one.
  FilterFields();
  BlankSearchFields(FFilterFields);
  InstallFilter(nullptr);
}

void TMainCore::SetFilterOptions(bool fuzzy, bool allTrue) {
  SetSearchOptions(fuzzy, allTrue);
  if (IsFilterActive()) ApplyFilter(FilterFields());
}

}  // namespace corvana
