// The contact scan over a big store (100,000 generated messages by default;
// CORVANA_BENCH_MESSAGES changes the count), beside a plain read of the same store's records
// (open and touch every record's address fields). A third of the messages carry the received
// state bit, a third the written-by-me bit and a third neither, so two thirds are classed by
// reading the start of their text; the blocks read per such message are counted and printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "contacts/contactscan.h"
#include "dbxwriter.h"
#include "store/dbxlists.h"
#include "store/dbxrecords.h"
#include "store/sources.h"

namespace {

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

// Builds one store of generated messages on first use, then times two benchmarks over it: a plain
// walk through its records, and a contact scan whose sightings are applied to an address book.
// Store() hands both the same file and leaves its address in g_created, so that main can delete
// the directory afterwards. The scan passes its counters to main through g_last, and RatioReporter
// notes the benchmark times, so main must run the benchmarks before it prints the ratio and the
// counters.
struct StoreFile {
  fs::path dir;
  std::string path;
  uint32_t messages = 0;
};
// Stays null when no benchmark asked for the store, for instance under a filter that matches
// neither; main then has nothing to remove.
StoreFile* g_created = nullptr;

StoreFile& Store() {
  static StoreFile s = [] {
    StoreFile f;
    const char* env = std::getenv("CORVANA_BENCH_MESSAGES");
    f.messages = env ? uint32_t(std::strtoul(env, nullptr, 10)) : 100000;
    f.dir = fs::temp_directory_path() / ("corvana-bench-contacts-" + std::to_string(::getpid()));
    fs::create_directories(f.dir);
    f.path = (f.dir / "Inbox.dbx").string();
    g::GenerateOptions go;
    go.count = f.messages;
    go.seed = 7;
    go.minSize = 500;
    go.maxSize = 6000;
    auto msgs = g::GenerateMessages(go);
    for (size_t i = 0; i < msgs.size(); ++i) {
      uint32_t flags = msgs[i].flags.value_or(0);
      if (i % 3 == 0) flags |= 1u << 17;      // received
      else if (i % 3 == 1) flags |= 1u << 0;  // written by me
      msgs[i].flags = flags;
    }
    g::WriteFileBytes(f.path, g::BuildMessageStore(msgs, {}));
    std::fprintf(stderr, "store: %u messages (%s)\n", f.messages, f.path.c_str());
    return f;
  }();
  g_created = &s;
  return s;
}

// Counts the progress reports; everything else goes nowhere.
class NullSink : public TNullJobSink {
public:
  void Progress(const TJobProgress&) override { ++Reports; }
  int64_t Reports = 0;
};

TContactScanResult g_last;

void BM_ReadRecords(benchmark::State& state) {
  // Called ahead of the loop, so that building the store on the first call is not timed.
  StoreFile& s = Store();
  for (auto _ : state) {
    TMessageSource source;
    source.SetFileName(s.path);
    source.Open();
    size_t bytes = 0;
    for (int i = 0; i < source.MessageCount(); ++i) {
      const TCustomMessageRec* m = source.GetMessage(i);
      bytes += m->Data.SenderAddress.size() + m->Data.ReceiverAddresses.size();
    }
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["messages/s"] =
      benchmark::Counter(double(s.messages), benchmark::Counter::kIsIterationInvariantRate);
}

// The job (with its counting copy of the book) and applying its sightings to a book.
void BM_ContactScan(benchmark::State& state) {
  StoreFile& s = Store();
  for (auto _ : state) {
    NullSink sink;
    TContactScanInput in;
    in.StoreFile = s.path;
    in.CountingBook = std::make_unique<TAddressBook>();
    TContactScanResult r = ScanContacts(std::move(in), sink);
    // A fresh book per iteration, so that the sightings meet the same empty start each time.
    TAddressBook book;
    ApplyContactSightings(book, r.Sightings);
    benchmark::DoNotOptimize(book.Count());
    g_last = std::move(r);
    // Only the counters are needed later; the sightings would otherwise stay in memory until the
    // next scan or the end of the program.
    g_last.Sightings.clear();
  }
  state.counters["messages/s"] =
      benchmark::Counter(double(s.messages), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactScan)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows are passed over; with repetitions the last one wins, as the map keeps a
    // single time per name.
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto find = [&](const std::string& prefix) {
    for (const auto& [name, t] : reporter.times)
      if (name.rfind(prefix, 0) == 0) return t;
    return 0.0;
  };
  const double read = find("BM_ReadRecords"), scan = find("BM_ContactScan");
  if (read > 0 && scan > 0) std::printf("contact scan / record read: %.2f\n", scan / read);
  if (g_last.MessagesScanned > 0) {
    std::printf("messages scanned: %lld, read to classify: %lld\n",
                static_cast<long long>(g_last.MessagesScanned),
                static_cast<long long>(g_last.MessagesRead));
    if (g_last.MessagesRead > 0)
      std::printf(
          "blocks read per message classified by its text: %.2f average, %d at most "
          "(limit %d)\n",
          double(g_last.BlocksRead) / double(g_last.MessagesRead), g_last.MaxBlocksRead,
          kClassifyBlocks);
  }
  benchmark::Shutdown();
  std::error_code ec;
  if (g_created) fs::remove_all(g_created->dir, ec);
  return 0;
}
