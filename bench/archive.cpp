// The archive run with a "Mail files" profile (save type 2, layout "%Folder name\", naming
// "%Received - %Subject") over a generated store folder, against "cp -r" of an equal tree: the
// same message texts in as many files under as many folders, written by the benchmark first and
// copied by cp as a subprocess in the same run.
//
// CORVANA_BENCH_ARCHIVE_MESSAGES (default 20000) messages of about 10 kB each (about 200 MB),
// spread over CORVANA_BENCH_ARCHIVE_FOLDERS (default 50) folders. Counters: messages/s, bytes/s
// (of message text), the ratio of the run's time to cp's (goal: at most 1.3), and the peak
// resident memory the run adds, per message of the store (goal: at most 2 KB: no message text is
// kept after it is written).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "archive/archivejob.h"
#include "archive/archiverun.h"
#include "archive/profilesets.h"
#include "archive/qvprofiles.h"
#include "benchstores.h"
#include "dbxwriter.h"
#include "mailfilesrun.h"
#include "store/foldertree.h"
#include "store/sources.h"

namespace {

using namespace corvana;
namespace fs = std::filesystem;
using bench::EnvInt;

// A "kB" line of /proc/self/status (VmRSS, VmHWM) in bytes; 0 where there is none.
double StatusBytes(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) * 1024.0;
  return 0;
}

// Starts a new peak of the resident size (the kernel's high-water mark is reset to now).
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs a program and waits for it; its exit status, or -1.
int RunProgram(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Body(int i) {
  std::string line = "Line of the message body number " + std::to_string(i) +
                     ", with words enough to fill a typical mail of old.\r\n";
  std::string body;
  while (body.size() < 10000) body += line;
  return body;
}

// The generated store folder, made once.
struct StoreFolder {
  fs::path dir, store;
  int messages = 0, folders = 0;
  int64_t bytes = 0;

  StoreFolder() {
    messages = EnvInt("CORVANA_BENCH_ARCHIVE_MESSAGES", 20000);
    folders = EnvInt("CORVANA_BENCH_ARCHIVE_FOLDERS", 50);
    dir = fs::temp_directory_path() / ("corvana-bench-archive-" + std::to_string(::getpid()));
    store = dir / "store";
    fs::create_directories(store);
    // The equal tree for cp: one folder per store folder, one file per message.
    const fs::path tree = dir / "tree";
    std::vector<gen::Folder> list;
    list.push_back(bench::LocalFolders());
    int next = 0;
    for (int f = 0; f < folders; ++f) {
      int count = messages / folders + (f < messages % folders ? 1 : 0);
      std::vector<gen::Message> msgs;
      fs::create_directories(tree / ("Folder " + std::to_string(f)));
      for (int k = 0; k < count; ++k, ++next) {
        std::string raw = "From: Sender " + std::to_string(next % 97) + " <s" +
                          std::to_string(next % 97) +
                          "@example.com>\r\nTo: Bob <bob@example.com>\r\n"
                          "Subject: Report " +
                          std::to_string(next) +
                          "\r\n"
                          "Date: Mon, 5 Jan 2004 12:" +
                          std::to_string(10 + next % 50) +
                          ":00 +0000\r\nContent-Type: text/plain\r\n\r\n" + Body(next);
        bytes += static_cast<int64_t>(raw.size());
        gen::Message m = gen::MessageFromRaw(raw);
        m.flags = 1u | gen::kMsgFlagRead;
        std::ofstream(
            tree / ("Folder " + std::to_string(f)) / ("Report " + std::to_string(next) + ".eml"),
            std::ios::binary)
            << raw;
        msgs.push_back(std::move(m));
      }
      std::string file = "Folder" + std::to_string(f) + ".dbx";
      gen::WriteFileBytes((store / file).string(),
                          gen::BuildMessageStore(msgs, gen::StoreOptions{}));
      list.push_back(bench::MailFolder(2 + f, "Folder " + std::to_string(f), file, count));
    }
    bench::WriteFolderList(store, list);
  }
  ~StoreFolder() { fs::remove_all(dir); }
};

StoreFolder& Store() {
  static StoreFolder s;
  return s;
}

// "cp -r" of the equal tree, as a subprocess; seconds (negative when cp failed).
double CopySeconds() {
  StoreFolder& s = Store();
  fs::path target = s.dir / "copy";
  fs::remove_all(target);
  auto start = std::chrono::steady_clock::now();
  int status = RunProgram({"cp", "-r", (s.dir / "tree").string(), target.string()});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fs::remove_all(target);
  return status == 0 ? seconds : -1;
}

void BM_CopyTreeWithCp(benchmark::State& state) {
  StoreFolder& s = Store();
  for (auto _ : state) {
    double seconds = CopySeconds();
    if (seconds < 0) state.SkipWithError("cp -r failed");
    state.SetIterationTime(seconds < 0 ? 0 : seconds);
  }
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(s.messages) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.SetBytesProcessed(s.bytes * state.iterations());
}
BENCHMARK(BM_CopyTreeWithCp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ArchiveRun(benchmark::State& state) {
  StoreFolder& s = Store();
  fs::path archive = s.dir / "archive";

  bench::TMailFilesRun run(s.dir, s.store, archive);
  TJobRunner runner;

  double total = 0, copyTotal = 0, peakAdded = 0;
  int64_t files = 0;
  for (auto _ : state) {
    fs::remove_all(archive);
    // cp and the run alternate, so both meet the same state of the machine.
    double copySeconds = CopySeconds();
    if (copySeconds < 0) state.SkipWithError("cp -r failed");
    copyTotal += copySeconds;
    const double residentBefore = StatusBytes("VmRSS");
    ResetPeakResident();
    auto start = std::chrono::steady_clock::now();
    auto job = run.NewJob();
    runner.Start(
        "bench", [job](IJobSink& sink) { job->Run(sink); }, run.Host);
    runner.Wait();
    const TArchiveResult& r = job->Result();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakAdded = std::max(peakAdded, StatusBytes("VmHWM") - residentBefore);
    state.SetIterationTime(seconds);
    total += seconds;
    files = r.FilesWritten;
    if (r.Failed) state.SkipWithError(r.Message.c_str());
    if (files != s.messages) {
      std::string why = "not every message was written: " + std::to_string(files) + " done " +
                        std::to_string(r.MessagesDone) + " skipped " +
                        std::to_string(r.Skipped.size()) +
                        (r.Skipped.empty() ? std::string() : r.Skipped[0]) + " " +
                        job->Changes().ArchiveErrors.substr(0, 300);
      state.SkipWithError(why.c_str());
    }
  }
  fs::remove_all(archive);
  const double iterations = static_cast<double>(state.iterations());
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(s.messages) * iterations, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(s.bytes * state.iterations());
  state.counters["files"] = static_cast<double>(files);
  state.counters["cp_r_s"] = copyTotal / iterations;
  state.counters["ratio_to_cp_r"] = total / (copyTotal > 0 ? copyTotal : 1e-9);
  state.counters["peak_bytes_per_message"] = peakAdded / static_cast<double>(s.messages);
}
BENCHMARK(BM_ArchiveRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
