#pragma once
// The big mail folder of the selection benchmarks: a generated store of 100,000 messages
// (CORVANA_BENCH_MESSAGES changes the count) with discussions of reply chains whose subjects
// carry "Re:", "RE:", "Fwd:" and "FW:" prefixes and case variants, and topics that come back
// months later. Made once per process in a temporary folder (RemoveSelectionStore removes it).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dbxwriter.h"
#include "shell/discussions.h"
#include "store/dbx.h"
#include "store/gridmodel.h"
#include "store/sources.h"

namespace corvana::bench {

namespace fs = std::filesystem;
namespace g = corvana::gen;

struct StoreFile {
  fs::path dir;
  std::string path;
  uint32_t messages = 0;
};

inline StoreFile* g_created = nullptr;

// The prefix a reply's subject shows, chosen by its position (a few forwards among replies).
inline std::string ReplyPrefix(uint32_t i) {
  static const char* const kPrefixes[] = {
      "Re: ", "RE: ", "Re: ", "Fwd: ", "Re: Re: ", "FW: ", "re: ", "Re: "};
  return kPrefixes[i % (sizeof kPrefixes / sizeof kPrefixes[0])];
}

inline StoreFile& Store() {
  static StoreFile s = [] {
    StoreFile f;
    const char* env = std::getenv("CORVANA_BENCH_MESSAGES");
    f.messages = env ? uint32_t(std::strtoul(env, nullptr, 10)) : 100000;
    f.dir = fs::temp_directory_path() / ("corvana-bench-selection-" + std::to_string(::getpid()));
    fs::create_directories(f.dir);
    f.path = (f.dir / "Inbox.dbx").string();
    g::GenerateOptions go;
    go.count = f.messages;
    go.seed = 7;
    go.minSize = 300;
    go.maxSize = 900;
    go.threadLength = 6;
    go.intervalSeconds = 1800;
    go.subjectPrefix = "Topic";
    std::vector<g::Message> msgs = g::GenerateMessages(go);
    // A mail folder: subject threading (no reference bit), subjects of replies with the usual
    // prefixes, a topic coming back every 2,500 discussions (about nine months later), and
    // now and then a sort subject in another case.
    uint32_t grouped = 0;
    for (uint32_t i = 0; i < msgs.size(); ++i) {
      g::Message& m = msgs[i];
      m.flags = m.flags.value_or(0) & ~g::kMsgFlagThreadByRefs;
      const uint32_t discussion = i / go.threadLength;
      std::string topic = "Topic " + std::to_string(discussion % 2500 + 1) + " about the plans";
      if (i % 17 == 3)
        topic = "TOPIC " + std::to_string(discussion % 2500 + 1) + " ABOUT THE PLANS";
      const bool reply = i % go.threadLength != 0;
      m.subject = reply ? ReplyPrefix(i) + topic : topic;
      m.sortSubject = topic;
      grouped += reply;
    }
    g::StoreOptions o;
    o.folderName = "Inbox";
    o.specialFolder = 1;
    o.sortColumn = 3;  // received
    o.sortAscending = 0;
    g::WriteFileBytes(f.path, g::BuildMessageStore(msgs, o));
    std::fprintf(stderr, "store: %u messages, %u replies (%s)\n", f.messages, grouped,
                 f.path.c_str());
    return f;
  }();
  g_created = &s;
  return s;
}

// Selecting the folder: the steps of the main window's folder selection for one folder, with
// the grid linked to the set (one repaint for the whole selection, its sort following the
// store's), and then the cells of the first rows the grid paints.
inline constexpr int kPaintedRows = 40;

inline int Select(TMessageSources& sources, TGridModel& grid, const TDiscussionOptions& discussions,
                  const StoreFile& s) {
  sources.BeginUpdate();
  grid.BeginPaintLock();
  grid.SetFollowStoreSort(true);
  sources.Clear();
  sources.OnMergeFilter = nullptr;
  auto source = std::make_unique<TMessageSource>();
  source->SetFileName(s.path);
  source->Open();
  sources.Add(std::move(source));
  sources.Sort(skReceivedTime, true);
  discussions.ThreadMessages(sources);
  grid.LoadColumns();
  sources.EndUpdate();  // the grid refreshes: the store's sort again, threads collapsed
  grid.ExpandAll();
  grid.EndPaintLock();
  // The first paint: every cell of the first visible rows.
  int cells = 0;
  for (int v = 0; v < grid.VisibleRowCount() && v < kPaintedRows; ++v)
    for (int c = 0; c < grid.ColumnCount(); ++c) {
      TGridCellView cell = grid.Cell(grid.VisibleRow(v), c, v == 0);
      benchmark::DoNotOptimize(cell);
      ++cells;
    }
  return cells;
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Opening the store alone, as the baseline (releasing it afterwards is not counted).
inline double OpenAlone(const StoreFile& s) {
  TMessageParser p;
  auto start = std::chrono::steady_clock::now();
  p.Open(s.path);
  benchmark::DoNotOptimize(p.Messages().Count());
  return Seconds(start);
}

inline void RemoveSelectionStore() {
  std::error_code ec;
  if (g_created) fs::remove_all(g_created->dir, ec);
}

}  // namespace corvana::bench
