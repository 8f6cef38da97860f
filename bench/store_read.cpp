// Reading a big message store: opening it (header, index tree, every record) and reading every
// message text, beside the time of simply reading the file once. The store (100,000 generated
// messages by default; CORVANA_BENCH_MESSAGES changes the count) is written once into a
// temporary folder and removed at the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dbxwriter.h"
#include "store/dbx.h"

namespace {

namespace fs = std::filesystem;
namespace g = corvana::gen;

struct StoreFile {
  fs::path dir;
  std::string path;
  uint64_t size = 0;
  uint64_t textBytes = 0;
  uint32_t messages = 0;
};

StoreFile* g_created = nullptr;

StoreFile& Store() {
  static StoreFile s = [] {
    StoreFile f;
    const char* env = std::getenv("CORVANA_BENCH_MESSAGES");
    f.messages = env ? uint32_t(std::strtoul(env, nullptr, 10)) : 100000;
    f.dir = fs::temp_directory_path() / ("corvana-bench-store-" + std::to_string(::getpid()));
    fs::create_directories(f.dir);
    f.path = (f.dir / "Inbox.dbx").string();
    g::GenerateOptions go;
    go.count = f.messages;
    go.seed = 42;
    go.minSize = 500;
    go.maxSize = 2500;
    go.threadLength = 5;
    go.attachmentEvery = 50;
    go.attachmentSize = 6000;
    const auto msgs = g::GenerateMessages(go);
    for (const auto& m : msgs) f.textBytes += m.text.size();
    g::StoreOptions o;
    o.folderName = "Inbox";
    o.specialFolder = 1;
    const std::string bytes = g::BuildMessageStore(msgs, o);
    f.size = bytes.size();
    g::WriteFileBytes(f.path, bytes);
    std::fprintf(stderr, "store: %u messages, %.1f MB file, %.1f MB of text (%s)\n", f.messages,
                 double(f.size) / 1e6, double(f.textBytes) / 1e6, f.path.c_str());
    return f;
  }();
  g_created = &s;
  return s;
}

// The plain read: the whole file once through a 1 MB buffer (cat FILE > /dev/null).
void BM_PlainFileRead(benchmark::State& state) {
  const StoreFile& s = Store();
  std::vector<char> buf(1 << 20);
  uint64_t total = 0;
  for (auto _ : state) {
    const int fd = ::open(s.path.c_str(), O_RDONLY);
    if (fd < 0) {
      state.SkipWithError("cannot open the store");
      return;
    }
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += uint64_t(n);
    ::close(fd);
  }
  benchmark::DoNotOptimize(total);
  state.counters["MB/s"] =
      benchmark::Counter(double(s.size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Opening: header, tree and every record (the message list as the grid shows it).
void BM_OpenStore(benchmark::State& state) {
  const StoreFile& s = Store();
  for (auto _ : state) {
    corvana::TMessageParser p;
    p.Open(s.path);
    if (uint32_t(p.Messages().Count()) != s.messages) state.SkipWithError("wrong message count");
  }
  state.counters["records/s"] =
      benchmark::Counter(double(s.messages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(double(s.size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Opening and reading every message text from its block chain.
void BM_OpenAndReadEveryMessage(benchmark::State& state) {
  const StoreFile& s = Store();
  std::string text;
  for (auto _ : state) {
    corvana::TMessageParser p;
    p.Open(s.path);
    uint64_t bytes = 0;
    for (corvana::TDBXRecord* r : p.Messages()) {
      static_cast<corvana::TCustomMessageRec*>(r)->GetContent(text);
      bytes += text.size();
    }
    if (bytes != s.textBytes) state.SkipWithError("wrong text size");
  }
  state.counters["records/s"] =
      benchmark::Counter(double(s.messages), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB/s"] =
      benchmark::Counter(double(s.size) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["text MB/s"] =
      benchmark::Counter(double(s.textBytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PlainFileRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenAndReadEveryMessage)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps the real time per iteration of every run, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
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
  const double plain = find("BM_PlainFileRead"), open = find("BM_OpenStore"),
               all = find("BM_OpenAndReadEveryMessage");
  if (plain > 0) {
    if (open > 0) std::printf("open / plain read: %.2f\n", open / plain);
    if (all > 0) std::printf("open and read every message / plain read: %.2f\n", all / plain);
  }
  benchmark::Shutdown();
  std::error_code ec;
  if (g_created) fs::remove_all(g_created->dir, ec);
  return 0;
}
