// Selecting a big mail folder: a generated store of 100,000 messages (CORVANA_BENCH_MESSAGES
// changes the count) with discussions of reply chains whose subjects carry "Re:", "RE:",
// "Fwd:" and "FW:" prefixes and case variants, and topics that come back months later.
//
// Every iteration first opens the store alone (the parser reads header, tree and every record:
// the baseline), then selects its folder as the main window does, up to its first paint less
// the pixels: a message source opened on the file (which sorts by the store's own sort
// column), added to the set, the set sorted by received date, newest first, and threaded with
// the discussion options ("Organize in Discussions" on or off); the grid linked to the set
// refreshes (the store's sort again, threads collapsed, then all expanded as the main window
// shows them) and the cells of its first 40 rows are computed. The counter ratio_to_open is
// the selection's time over the opening time of the same run (goals: 2 with discussions, 1.2
// without).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "selectionstore.h"
#include "shell/discussions.h"
#include "store/dbx.h"
#include "store/gridmodel.h"
#include "store/sources.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;
using namespace corvana::bench;

namespace {

void RunSelection(benchmark::State& state, bool organize) {
  const StoreFile& s = Store();
  TDiscussionOptions discussions;
  discussions.SetOrganizeInDiscussions(organize);
  double openTotal = 0, selectTotal = 0;
  int top = 0, all = 0, cells = 0;
  for (auto _ : state) {
    openTotal += OpenAlone(s);
    TMessageSources sources;
    TGridModel grid(sources);
    auto start = std::chrono::steady_clock::now();
    cells = Select(sources, grid, discussions, s);
    double seconds = Seconds(start);
    selectTotal += seconds;
    state.SetIterationTime(seconds);
    all = sources.MessageCount();
    top = sources.Merged().Count() - [&] {
      int replies = 0;
      for (TDBXRecord* r : sources.Merged())
        if (static_cast<TCustomMessageRec*>(r)->ParentMessage()) ++replies;
      return replies;
    }();
    // Releasing the set is not part of the selection.
    state.PauseTiming();
    sources.Clear();
    state.ResumeTiming();
  }
  if (all != int(s.messages)) state.SkipWithError("wrong message count");
  if (organize && top >= all) state.SkipWithError("nothing was grouped");
  if (!organize && top != all) state.SkipWithError("the list is not flat");
  if (cells == 0) state.SkipWithError("no cell was painted");
  const double n = double(state.iterations());
  state.counters["open_ms"] = openTotal / n * 1e3;
  state.counters["ratio_to_open"] = selectTotal / (openTotal > 0 ? openTotal : 1e-9);
  state.counters["discussions"] = top;
  state.counters["messages"] = all;
  state.counters["cells"] = cells;
}

void BM_SelectFolderWithDiscussions(benchmark::State& state) { RunSelection(state, true); }
void BM_SelectFolderFlat(benchmark::State& state) { RunSelection(state, false); }

BENCHMARK(BM_SelectFolderWithDiscussions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SelectFolderFlat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveSelectionStore();
  return 0;
}
