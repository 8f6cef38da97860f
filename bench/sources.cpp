// A message source set holding 100,000 messages (10 stores of 10,000, reply chains of 10):
// opening the stores, merging them (Reload), sorting, threading by references and by subject
// (GroupBySubject), and taking one store's messages out and back in. Compare the merging,
// sorting and threading times with the time to open the stores: none of them may grow faster
// than n log n (the Scaling benchmarks run the same steps on 20,000 and 100,000 messages).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "shell/discussions.h"
#include "store/sources.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

constexpr int kStores = 10;
constexpr uint32_t kPerStore = 10000;

// The stores, written once per run into a temporary folder: "news" stores (threaded by
// references) and "mail" stores (threaded by subject) with the same messages.
struct Stores {
  fs::path dir;
  std::vector<std::string> news, mail;
  Stores() {
    dir = fs::temp_directory_path() / ("corvana_bench_sources_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (int s = 0; s < kStores; ++s) {
      g::GenerateOptions o;
      o.count = kPerStore;
      o.seed = 1000 + s;
      o.threadLength = 10;
      o.minSize = 300;
      o.maxSize = 600;
      o.startUnix += s * 7 * 86400;
      o.subjectPrefix = "Topic " + std::to_string(s);
      o.domain = "store" + std::to_string(s) + ".example";
      std::vector<g::Message> msgs = g::GenerateMessages(o);
      // The generator marks reply chains for reference threading; a mail store has no such
      // mark, so that its messages are grouped by subject.
      for (g::Message& msg : msgs) msg.flags = msg.flags.value_or(0) & ~g::kMsgFlagThreadByRefs;
      std::string m = (dir / ("Mail" + std::to_string(s) + ".dbx")).string();
      g::WriteFileBytes(m, g::BuildMessageStore(msgs, {}));
      mail.push_back(m);
      for (g::Message& msg : msgs) msg.flags = msg.flags.value_or(0) | g::kMsgFlagThreadByRefs;
      std::string n = (dir / ("News" + std::to_string(s) + ".dbx")).string();
      g::WriteFileBytes(n, g::BuildMessageStore(msgs, {}));
      news.push_back(n);
    }
  }
  ~Stores() { fs::remove_all(dir); }
};

Stores& TheStores() {
  static Stores stores;
  return stores;
}

std::unique_ptr<TMessageSources> OpenSet(const std::vector<std::string>& files, int count) {
  auto set = std::make_unique<TMessageSources>();
  for (int i = 0; i < count; ++i) {
    auto s = std::make_unique<TMessageSource>();
    s->SetFileName(files[static_cast<size_t>(i)]);
    s->Open();
    set->Add(std::move(s));
  }
  return set;
}

void BM_OpenStores(benchmark::State& state) {
  const auto& files = TheStores().news;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TMessageSource>> sources;
    for (const std::string& f : files) {
      auto s = std::make_unique<TMessageSource>();
      s->SetFileName(f);
      s->Open();
      sources.push_back(std::move(s));
    }
    benchmark::DoNotOptimize(sources);
  }
  state.counters["messages"] = kStores * kPerStore;
}
BENCHMARK(BM_OpenStores)->Unit(benchmark::kMillisecond);

// Merging every source again (Reload: clear and merge through the filter hook).
void BM_Merge(benchmark::State& state) {
  auto set = OpenSet(TheStores().news, static_cast<int>(state.range(0)));
  set->OnMergeFilter = [](TDBXRecord&, bool& accept) { accept = true; };
  for (auto _ : state) set->Reload();
  state.counters["messages"] = set->MessageCount();
}
BENCHMARK(BM_Merge)->Arg(2)->Arg(4)->Arg(6)->Arg(8)->Arg(kStores)->Unit(benchmark::kMillisecond);

void BM_SortFlat(benchmark::State& state) {
  auto set = OpenSet(TheStores().news, static_cast<int>(state.range(0)));
  bool descending = false;
  for (auto _ : state) {
    set->Sort(ColumnSortKey(ocSubject), descending);
    descending = !descending;
  }
  state.counters["messages"] = set->MessageCount();
}
BENCHMARK(BM_SortFlat)->Arg(2)->Arg(kStores)->Unit(benchmark::kMillisecond);

void BM_SortThreaded(benchmark::State& state) {
  auto set = OpenSet(TheStores().news, kStores);
  set->Thread(true, nullptr);
  bool descending = false;
  for (auto _ : state) {
    set->Sort(ColumnSortKey(ocReceived), descending);
    descending = !descending;
  }
  state.counters["messages"] = set->MessageCount();
}
BENCHMARK(BM_SortThreaded)->Unit(benchmark::kMillisecond);

void BM_ThreadByReferences(benchmark::State& state) {
  auto set = OpenSet(TheStores().news, static_cast<int>(state.range(0)));
  for (auto _ : state) set->Thread(true, nullptr);
  state.counters["messages"] = set->MessageCount();
}
BENCHMARK(BM_ThreadByReferences)->Arg(2)->Arg(kStores)->Unit(benchmark::kMillisecond);

void BM_GroupBySubject(benchmark::State& state) {
  auto set = OpenSet(TheStores().mail, static_cast<int>(state.range(0)));
  if (set->Merged().Message(0)->InState(kMsgStateThreadByReferences)) {
    state.SkipWithError("the mail stores would be threaded by references");
    return;
  }
  for (auto _ : state) set->Thread(false, GroupBySubject);
  int replies = 0;
  for (TDBXRecord* r : set->Merged())
    if (static_cast<TCustomMessageRec*>(r)->ParentMessage()) ++replies;
  if (replies == 0) state.SkipWithError("nothing was grouped");
  state.counters["messages"] = set->MessageCount();
  state.counters["discussions"] = set->MessageCount() - replies;
}
BENCHMARK(BM_GroupBySubject)->Arg(2)->Arg(kStores)->Unit(benchmark::kMillisecond);

// One store's messages leave a threaded set of 100,000 and come back.
void BM_ExtractAndAddSource(benchmark::State& state) {
  auto set = OpenSet(TheStores().news, kStores);
  set->Thread(true, nullptr);
  for (auto _ : state) {
    std::unique_ptr<TMessageSource> s = set->Extract(set->Source(0));
    set->Add(std::move(s));
  }
  state.counters["messages"] = set->MessageCount();
}
BENCHMARK(BM_ExtractAndAddSource)->Unit(benchmark::kMillisecond);

// Keeps the real time per iteration of every run, to print the ratios to the opening time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
        names.push_back(r.benchmark_name());
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::vector<std::string> names;
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The opening of all the stores (100,000 messages) is the baseline of every step.
  auto open = reporter.times.find("BM_OpenStores");
  if (open != reporter.times.end() && open->second > 0)
    for (const std::string& name : reporter.names)
      if (name != open->first)
        std::printf("%s / open of the stores: %.2f\n", name.c_str(),
                    reporter.times[name] / open->second);
  benchmark::Shutdown();
  return 0;
}
