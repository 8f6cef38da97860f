#include "shell/storeopen.h"

#include "platform/paths.h"

namespace corvana {
namespace {

// How often a reload over all stores reports while it reads: every this many records.
constexpr int64_t kAllStoresProgressStep = 500;

// The progress of a store's open, reported through the sink for big stores; the open stops
// (EDBXOpenCancelled) once the sink's cancel token is set. p lives as long as the open.
TOpenProgress StoreOpenProgress(IJobSink& sink, const std::string& file, TJobProgress& p) {
  p = TJobProgress{};
  p.Caption = "Opening " + ExtractFileName(file);
  p.Phase = TJobPhase::jpOpeningStore;
  p.File = file;
  p.Line1 = file;
  p.Line3Visible = false;
  p.Visible = true;
  return [&sink, &p](int64_t done, int64_t total) {
    p.ItemsDone = done;
    p.ItemsTotal = total;
    p.Position = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
    p.Line2 = std::to_string(done) + " of " + std::to_string(total) + " records read";
    if (total >= kOpenProgressRecords) sink.Progress(p);
    return !sink.Cancel().Requested();
  };
}

// Hides the progress of a big store's open.
void EndStoreOpenProgress(IJobSink& sink, TJobProgress& p) {
  if (p.ItemsTotal < kOpenProgressRecords) return;
  p.Visible = false;
  sink.Progress(p);
}

}  // namespace

void AddParagraph(std::string& text, const std::string& paragraph) {
  text += (text.empty() ? "" : "\r\n\r\n") + paragraph;
}

void OpenWithProgress(IJobSink& sink, TMessageSource& source) {
  TJobProgress p;
  struct End {
    IJobSink& S;
    TJobProgress& P;
    ~End() { EndStoreOpenProgress(S, P); }
  } end{sink, p};
  source.Open(StoreOpenProgress(sink, source.FileName(), p));
}

void TStoreOpenJob::Run(IJobSink& sink) {
  FParsers.resize(Files.size());
  FErrors.resize(Files.size());
  const bool allStores = !Caption.empty();
  TJobProgress all;
  all.Caption = Caption;
  all.Phase = Phase;
  all.Line1 = Files.empty() ? std::string() : Files.front();
  all.Line3Visible = false;
  all.Visible = true;
  if (allStores) sink.Progress(all);
  if (Prepare) Prepare();
  int64_t before = 0;  // records of the stores already read
  for (size_t i = 0; i < Files.size(); ++i) {
    if (sink.Cancel().Requested()) {
      FCancelled = true;
      break;
    }
    const std::string& file = Files[i];
    TJobProgress own;
    int64_t storeTotal = 0;
    TOpenProgress progress;
    if (allStores) {
      all.File = file;
      all.Folder = ExtractFileName(file);
      all.Line1 = file;
      progress = [&, last = -kAllStoresProgressStep](int64_t done, int64_t total) mutable {
        storeTotal = total;
        if (done - last >= kAllStoresProgressStep || done == total) {
          last = done;
          all.MessagesDone = all.ItemsDone = before + done;
          all.MessagesTotal = all.ItemsTotal = before + total;
          // The bar goes over all the stores: each store its share.
          const int64_t share = total > 0 ? done * 1000 / total : 0;
          all.Position = static_cast<int>((static_cast<int64_t>(i) * 1000 + share) /
                                          static_cast<int64_t>(Files.size()));
          all.Line2 = std::to_string(before + done) + " of " + std::to_string(before + total) +
                      " messages read";
          sink.Progress(all);
        }
        return !sink.Cancel().Requested();
      };
    } else {
      progress = StoreOpenProgress(sink, file, own);
    }
    try {
      FParsers[i] = TMessageSource::OpenParser(file, Filter, progress);
    } catch (const EDBXOpenCancelled&) {
      FCancelled = true;
    } catch (const std::exception& e) {
      FErrors[i] = e.what();
    }
    if (!allStores) EndStoreOpenProgress(sink, own);
    before += storeTotal;
    if (FCancelled) break;
  }
  if (allStores) {
    all.Visible = false;
    sink.Progress(all);
  }
  if (!Thread || FCancelled) return;
  for (const std::string& e : FErrors)
    if (!e.empty()) return;
  // What the set does on the owner thread (MergeOpened, Sort, Thread), here.
  try {
    for (const auto& parser : FParsers)
      if (!parser || !parser->IsOpen()) return;
    for (const auto& parser : FParsers) {
      // In the store's own order, as its source lists them once it has the parser (and does
      // not sort again: that would reorder the replies threaded here).
      TMessageSource::SortParserList(*parser);
      FInStoreOrder = true;
      for (TDBXRecord* r : parser->Messages().Items())
        FThreaded.Append(static_cast<TCustomMessageRec*>(r));
    }
    SortMessages(FThreaded, skReceivedTime, true);
    FThreaded.OnThreadBySubject = SubjectHandler;
    FThreaded.Thread(RecreateMissing);
    FThreadedReady = true;
  } catch (const std::exception&) {
    // A cycle among the references, say: the owner threads and reports it as it always did.
    DropThreaded();
  }
}

TStoreOpenJob::~TStoreOpenJob() { DropThreaded(); }

void TStoreOpenJob::DropThreaded() {
  FThreadedReady = false;
  FThreaded.Unthread();
  FThreaded.ClearKeepingRecords();
}

bool TStoreOpenJob::HandOver(const std::vector<TMessageSource*>& sources, TMessageSources& set) {
  bool ready = FThreadedReady;
  for (const auto& parser : FParsers)
    if (parser) ready = false;  // a parser no source took
  for (size_t i = 0; ready && i < sources.size(); ++i)
    ready = sources[i] && sources[i]->Active() && set.IndexOf(sources[i]) >= 0;
  if (ready && set.MergeThreaded(sources, FThreaded, skReceivedTime, true, SubjectHandler)) {
    FThreadedReady = false;
    return true;
  }
  DropThreaded();
  return false;
}

std::string TStoreOpenJob::Adopt(const std::vector<TMessageSource*>& sources,
                                 const TMessageSources& set) {
  std::string errors;
  // A store its source does not take goes with the job: the job's list lets go of its
  // messages first.
  for (size_t i = 0; FThreadedReady && i < FParsers.size(); ++i)
    if (i >= sources.size() || !sources[i] || set.IndexOf(sources[i]) < 0) DropThreaded();
  for (size_t i = 0; i < sources.size() && i < FParsers.size(); ++i) {
    if (set.IndexOf(sources[i]) < 0) continue;
    if (FParsers[i]) {
      try {
        sources[i]->AdoptParser(std::move(FParsers[i]), FInStoreOrder);
      } catch (const std::exception& e) {
        FErrors[i] = e.what();
      }
    }
    if (!FErrors[i].empty()) {
      sources[i]->Close();
      AddParagraph(errors, FErrors[i]);
    }
  }
  return errors;
}

std::vector<std::pair<std::string, std::string>> TStoreOpenJob::Failures() const {
  std::vector<std::pair<std::string, std::string>> failures;
  for (size_t i = 0; i < FErrors.size() && i < Files.size(); ++i)
    if (!FErrors[i].empty()) failures.emplace_back(Files[i], FErrors[i]);
  return failures;
}

}  // namespace corvana
