// Composing archive target names: 100,000 messages through a typical pattern, with and without
// the per-recipient paths and with subjects long enough to run the length loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/naming.h"
#include "archive/qvprofiles.h"
#include "store/dbxrecords.h"

namespace {

using namespace corvana;

constexpr int kNames = 100000;

std::vector<std::unique_ptr<TOEMessageRec>> MakeMessages(int count, size_t subjectLength) {
  std::vector<std::unique_ptr<TOEMessageRec>> out;
  for (int i = 0; i < count; ++i) {
    auto m = std::make_unique<TOEMessageRec>();
    std::string n = std::to_string(i);
    m->Data.Account = "Account " + std::to_string(i % 3);
    m->Data.Subject = "Re: Meeting notes: " + n + "?";
    while (m->Data.Subject.size() < subjectLength) m->Data.Subject += " and more words";
    m->Data.SortSubject = m->Data.Subject.substr(4);
    m->Data.SenderName = "Sender " + n;
    m->Data.SenderAddress = "sender" + n + "@example.com";
    m->Data.ReceiverNames = "Ann;Bob " + n;
    m->Data.ReceiverAddresses = "ann@example.com;bob" + n + "@example.com";
    m->Data.ReceivedTime = 126000000000000000ull + static_cast<uint64_t>(i) * 600000000ull;
    m->Data.SentTime = m->Data.ReceivedTime - 1200000000ull;
    out.push_back(std::move(m));
  }
  return out;
}

void Run(benchmark::State& state, const std::string& pattern, size_t subjectLength) {
  auto messages = MakeMessages(1000, subjectLength);
  TQVProfileData options;
  options.DatesWithTime = true;
  TNamingContext ctx;
  ctx.Profile = &options;
  ctx.FolderName = "Inbox - Projects";
  ctx.Identity = "Main Identity";
  ctx.ResolveDisplayName = [](const std::string& name, const std::string&) { return name; };
  const std::string root = "D:\\Mail Archive\\";
  std::vector<std::string> paths;
  size_t produced = 0;
  for (auto _ : state) {
    for (int i = 0; i < kNames; ++i) {
      ctx.Message = messages[static_cast<size_t>(i) % messages.size()].get();
      ComposeTargetNames(ctx, root, pattern, paths);
      produced += paths.size();
      benchmark::DoNotOptimize(paths.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kNames);
  state.counters["paths"] = benchmark::Counter(static_cast<double>(produced),
                                               benchmark::Counter::kIsRate);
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

}  // namespace

BENCHMARK_MAIN();
