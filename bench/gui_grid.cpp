// The message grid of the window on a big folder (the store of bench_selection): selecting it
// up to the first paint of the grid widget, against opening the store alone in the same run
// (ratio_to_open; goals 2 with "Organize in Discussions", 1.2 without), and scrolling the whole
// grid page by page, painting each page (ratio_to_open of the whole scroll, and ms per page).
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <chrono>
#include <memory>

#include "gui/outlookgrid.h"
#include "selectionstore.h"

using namespace corvana;
using namespace corvana::bench;
using namespace corvana::gui;

namespace {

// The widget over a grid model, the size of a list pane.
struct TGridWidget {
  TMessageSources Sources;
  TGridModel Grid{Sources};
  TOutlookGrid View;
  QImage Canvas{900, 600, QImage::Format_ARGB32_Premultiplied};
  TGridWidget() {
    View.resize(900, 600);
    View.SetModel(&Grid);
    Grid.OnChanged = [this] { View.Reload(); };
    View.show();
  }
  void Paint() { View.render(&Canvas); }
};

void RunSelectToPaint(benchmark::State& state, bool organize) {
  const StoreFile& s = Store();
  TDiscussionOptions discussions;
  discussions.SetOrganizeInDiscussions(organize);
  double openTotal = 0, selectTotal = 0;
  int painted = 0;
  for (auto _ : state) {
    openTotal += OpenAlone(s);
    auto w = std::make_unique<TGridWidget>();
    auto start = std::chrono::steady_clock::now();
    Select(w->Sources, w->Grid, discussions, s);
    w->View.Reload();
    w->Paint();
    const double seconds = Seconds(start);
    selectTotal += seconds;
    state.SetIterationTime(seconds);
    painted = w->View.PaintedCells();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  if (painted == 0) state.SkipWithError("nothing was painted");
  const double n = double(state.iterations());
  state.counters["open_ms"] = openTotal / n * 1e3;
  state.counters["ratio_to_open"] = selectTotal / (openTotal > 0 ? openTotal : 1e-9);
  state.counters["cells_painted"] = painted;
}

void BM_SelectToFirstPaintWithDiscussions(benchmark::State& state) {
  RunSelectToPaint(state, true);
}
void BM_SelectToFirstPaintFlat(benchmark::State& state) { RunSelectToPaint(state, false); }

// Every page of the grid painted once, top to bottom (threads expanded, as after a selection).
void BM_ScrollWholeGrid(benchmark::State& state) {
  const StoreFile& s = Store();
  TDiscussionOptions discussions;
  TGridWidget w;
  Select(w.Sources, w.Grid, discussions, s);
  w.View.Reload();
  QScrollBar* bar = w.View.verticalScrollBar();
  double openTotal = 0, scrollTotal = 0;
  int pages = 0;
  for (auto _ : state) {
    openTotal += OpenAlone(s);
    pages = 0;
    auto start = std::chrono::steady_clock::now();
    for (int v = bar->minimum();; v += std::max(1, bar->pageStep())) {
      bar->setValue(std::min(v, bar->maximum()));
      w.Paint();
      ++pages;
      if (v >= bar->maximum()) break;
    }
    const double seconds = Seconds(start);
    scrollTotal += seconds;
    state.SetIterationTime(seconds);
  }
  const double n = double(state.iterations());
  state.counters["pages"] = pages;
  state.counters["ms_per_page"] = scrollTotal / n / std::max(1, pages) * 1e3;
  state.counters["ratio_to_open"] = scrollTotal / (openTotal > 0 ? openTotal : 1e-9);
}

BENCHMARK(BM_SelectToFirstPaintWithDiscussions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_SelectToFirstPaintFlat)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ScrollWholeGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveSelectionStore();
  return 0;
}
