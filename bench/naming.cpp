// Composing archive target names: 100,000 messages through a typical pattern, with and without
// the per-recipient paths and with subjects long enough to run the length loop; and numbering
// 10,000 files of one name against writing as many distinct names.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/naming.h"
#include "archive/qvprofiles.h"
#include "platform/fsio.h"
#include "store/dbxrecords.h"

namespace {

using namespace corvana;

// Messages named per iteration. A pattern that yields several paths for one message still counts
// it once here.
constexpr int kNames = 100000;

// Builds count records owned by unique_ptr, so growing the vector moves the pointers and leaves
// the records' addresses alone. subjectLength is a minimum: 0 keeps the short subject, while 400
// turns the 21 characters of message 0 into 411, by 26 additions of 15.
std::vector<std::unique_ptr<TOEMessageRec>> MakeMessages(int count, size_t subjectLength) {
  std::vector<std::unique_ptr<TOEMessageRec>> out;
  for (int i = 0; i < count; ++i) {
    auto m = std::make_unique<TOEMessageRec>();
    std::string n = std::to_string(i);
    m->Data.Account = "Account " + std::to_string(i % 3);
    m->Data.Subject = "Re: Meeting notes: " + n + "?";
    while (m->Data.Subject.size() < subjectLength) m->Data.Subject += " and more words";
    // Cuts the four characters of "Re: " after the subject was lengthened, so both subjects share
    // the same long tail.
    m->Data.SortSubject = m->Data.Subject.substr(4);
    m->Data.SenderName = "Sender " + n;
    m->Data.SenderAddress = "sender" + n + "@example.com";
    m->Data.ReceiverNames = "Ann;Bob " + n;
    m->Data.ReceiverAddresses = "ann@example.com;bob" + n + "@example.com";
    // The cast makes the product 64-bit: as an int it would overflow from i = 4 on
    // (2,400,000,000).
    m->Data.ReceivedTime = 126000000000000000ull + static_cast<uint64_t>(i) * 600000000ull;
    m->Data.SentTime = m->Data.ReceivedTime - 1200000000ull;
    out.push_back(std::move(m));
  }
  return out;
}

// Messages and context are built before the timed loop, so only the composing is measured. ctx
// keeps plain pointers to options and the records, which therefore have to outlive it.
void Run(benchmark::State& state, const std::string& pattern, size_t subjectLength) {
  auto messages = MakeMessages(1000, subjectLength);
  TQVProfileData options;
  options.DatesWithTime = true;
  TNamingContext ctx;
  ctx.Profile = &options;
  ctx.FolderName = "Inbox - Projects";
  ctx.Identity = "Main Identity";
  // Gives the name back unchanged, so no lookup cost enters the figures.
  ctx.ResolveDisplayName = [](const std::string& name, const std::string&) { return name; };
  const std::string root = "/home/user/Mail Archive/";
  std::vector<std::string> paths;
  size_t produced = 0;
  for (auto _ : state) {
    for (int i = 0; i < kNames; ++i) {
      // The 1,000 records are cycled 100 times per iteration; i = 1000 is message 0 again.
      ctx.Message = messages[static_cast<size_t>(i) % messages.size()].get();
      ComposeTargetNames(ctx, root, pattern, paths);
      produced += paths.size();
      benchmark::DoNotOptimize(paths.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
  // kIsRate divides the sum by the elapsed time: the counter shows paths per second, not a total.
  state.counters["paths"] =
      benchmark::Counter(static_cast<double>(produced), benchmark::Counter::kIsRate);
}

void BM_ComposeTypical(benchmark::State& state) {
  Run(state, "%Account\\%Folder name\\%Received - %From (name) - %Subject.eml", 0);
}
void BM_ComposePerRecipient(benchmark::State& state) {
  Run(state, "%To (names)\\%Received - %Subject.eml", 0);
}
void BM_ComposeLengthLoop(benchmark::State& state) {
  Run(state, "%Account\\%Folder name\\%Received - %Subject.eml", 400);
}

BENCHMARK(BM_ComposeTypical)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposePerRecipient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeLengthLoop)->Unit(benchmark::kMillisecond);

// Numbering 10,000 files of one name ("Save again existing files") against writing 10,000
// distinct names, through one writer in the same run: the ratio stays near 1 when the numbers
// given are remembered (it grows with the count when every number is tried again).
void BM_NumberingSameNamedFiles(benchmark::State& state) {
  constexpr int kFiles = 10000;
  const std::string dir = std::filesystem::temp_directory_path().string() +
                          "/corvana-bench-numbering-" + std::to_string(::getpid()) + "/";
  double same = 0, distinct = 0;
  for (auto _ : state) {
    // Files left from an earlier pass would already occupy names and shift the numbering.
    std::filesystem::remove_all(dir);
    {
      // Each half has its own writer, so nothing one remembers helps the other. The clock is read
      // before the writer is destroyed, which keeps its destruction out of the time.
      TArchiveWriter writer(dir);
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kFiles; ++i) {
        // The same path is asked for every time; writing the result is what makes the next call
        // need another name.
        std::string name = NextFreeNumberedName(dir + "same/2004_01_05 - Report.eml", &writer);
        if (writer.WriteNew(name, "x") != 0) state.SkipWithError("write failed");
      }
      same += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    {
      TArchiveWriter writer(dir);
      auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kFiles; ++i) {
        // Distinct names go through the same search call, so its basic cost is in both sums and
        // cancels out of the ratio.
        std::string name = NextFreeNumberedName(
            dir + "distinct/2004_01_05 - Report " + std::to_string(i) + ".eml", &writer);
        if (writer.WriteNew(name, "x") != 0) state.SkipWithError("write failed");
      }
      distinct += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // same is a running sum, equal to this iteration's time because the registration fixes a
    // single iteration.
    state.SetIterationTime(same);
  }
  std::filesystem::remove_all(dir);
  state.counters["same_name_s"] = same / static_cast<double>(state.iterations());
  state.counters["distinct_names_s"] = distinct / static_cast<double>(state.iterations());
  // With 0.6 s against 0.5 s this gives 1.2; the tiny divisor avoids dividing by zero.
  state.counters["ratio_same_to_distinct"] = same / (distinct > 0 ? distinct : 1e-9);
}
BENCHMARK(BM_NumberingSameNamedFiles)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
