// The recovery scan over one big store (CORVANA_BENCH_RECOVERY_MESSAGES, default 20000
// messages of about 9 kB: about 186 MB with the store's own bytes), the file in the page cache:
//  - BM_ScanAllKnown: the scan with the valid mails ignored (every message is known from the
//    index, so nothing is found) against a plain read of the same file in 16 KB reads, both in
//    the same run. Counters: the scan's MB/s, its ratio to the plain read (goal: at most 8), and
//    the same for the whole job (reading the index included).
//  - BM_RecoverAllAndSave: the scan of every message (not ignoring the valid ones) and the save
//    of each as a .eml file, against the archive run with a "Mail files" profile over the same
//    store, alternating. Counters: both times and their ratio (goal: at most 1.5).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "store/recovery.h"
#include "store/sources.h"

namespace {

using namespace corvana;
namespace fs = std::filesystem;
using bench::EnvInt;
using bench::Since;
using bench::TClock;

// The store and its folder list, made once.
struct BigStore {
  fs::path dir, store, file;
  int messages = 0;
  int64_t size = 0;

  BigStore() {
    messages = EnvInt("CORVANA_BENCH_RECOVERY_MESSAGES", 20000);
    dir = fs::temp_directory_path() / ("corvana-bench-recovery-" + std::to_string(::getpid()));
    store = dir / "store";
    fs::create_directories(store);
    std::vector<gen::Message> msgs;
    msgs.reserve(static_cast<size_t>(messages));
    for (int i = 0; i < messages; ++i) {
      std::string raw = "From: Sender " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) +
                        "@example.com>\r\nTo: Bob <bob@example.com>\r\n"
                        "Subject: Report " +
                        std::to_string(i) +
                        "\r\n"
                        "Date: Mon, 5 Jan 2004 12:" +
                        std::to_string(10 + i % 50) +
                        ":00 +0000\r\nContent-Type: text/plain\r\n\r\n";
      const std::string line = "Line of the message body number " + std::to_string(i) +
                               ", with words enough to fill a typical mail of old.\r\n";
      while (raw.size() < 8540) raw += line;
      gen::Message m = gen::MessageFromRaw(raw);
      m.flags = 1u | gen::kMsgFlagRead;
      msgs.push_back(std::move(m));
    }
    gen::StoreOptions so;
    so.folderName = "Big";
    const std::string bytes = gen::BuildMessageStore(msgs, so);
    size = static_cast<int64_t>(bytes.size());
    file = store / "Big.dbx";
    gen::WriteFileBytes(file.string(), bytes);

    std::vector<gen::Folder> list;
    list.push_back(bench::LocalFolders());
    list.push_back(bench::MailFolder(2, "Big", "Big.dbx", messages));
    bench::WriteFolderList(store, list);
  }
  ~BigStore() { fs::remove_all(dir); }
};

BigStore& Store() {
  static BigStore s;
  return s;
}

// Reads the whole file in 16 KB reads; seconds (negative on failure).
double PlainReadSeconds(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::unique_ptr<char[]> buffer(new char[16384]);
  volatile char sink = 0;
  const auto start = TClock::now();
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), 16384);
    if (n <= 0) break;
    sink = static_cast<char>(sink + buffer[static_cast<size_t>(n) - 1]);
  }
  const double seconds = Since(start);
  ::close(fd);
  return seconds;
}

void BM_ScanAllKnown(benchmark::State& state) {
  BigStore& s = Store();
  PlainReadSeconds(s.file);  // into the page cache
  bench::TBenchHost host;
  double plain = 0, scan = 0, job = 0;
  int64_t found = -1, known = 0;
  for (auto _ : state) {
    plain += PlainReadSeconds(s.file);
    TRecoveryOptions o;
    o.FileName = s.file.string();
    o.IgnoreValid = true;
    const auto start = TClock::now();
    const TRecoveryResult r = RunRecoveryScan(o, host);
    const double seconds = Since(start);
    state.SetIterationTime(seconds);
    job += seconds;
    scan += r.ScanSeconds;
    found = static_cast<int64_t>(r.Messages.size());
    known = r.KnownOffsets;
    if (!r.Error.empty() || !r.IndexError.empty())
      state.SkipWithError((r.Error + r.IndexError).c_str());
  }
  const double n = static_cast<double>(state.iterations());
  const double mb = static_cast<double>(s.size) / 1e6;
  state.counters["file_MB"] = mb;
  state.counters["plain_read_MB/s"] = mb * n / plain;
  state.counters["scan_MB/s"] = mb * n / scan;
  state.counters["scan_ratio_to_read"] = scan / plain;
  state.counters["job_MB/s"] = mb * n / job;
  state.counters["job_ratio_to_read"] = job / plain;
  state.counters["found"] = static_cast<double>(found);
  state.counters["known_blocks"] = static_cast<double>(known);
}
BENCHMARK(BM_ScanAllKnown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecoverAllAndSave(benchmark::State& state) {
  BigStore& s = Store();
  const fs::path archive = s.dir / "archive";
  const fs::path recovered = s.dir / "recovered";

  bench::TMailFilesRun run(s.dir, s.store, archive);
  TJobRunner runner;

  double archiveTotal = 0, recoverTotal = 0, scanTotal = 0;
  int64_t saved = 0, written = 0;
  for (auto _ : state) {
    fs::remove_all(archive);
    fs::remove_all(recovered);
    // The archive run and the recovery alternate, so both meet the same state of the machine.
    auto start = TClock::now();
    auto job = run.NewJob();
    runner.Start(
        "bench", [job](IJobSink& sink) { job->Run(sink); }, run.Host);
    runner.Wait();
    archiveTotal += Since(start);
    written = job->Result().FilesWritten;

    start = TClock::now();
    TRecoveryOptions o;
    o.FileName = s.file.string();
    o.IgnoreValid = false;
    TRecoveryResult r;
    TRecoverySaveResult w;
    runner.Start(
        "recover",
        [&](IJobSink& sink) {
          r = RunRecoveryScan(o, sink);
          w = SaveRecovered(o.FileName, r.Messages, recovered.string(), sink);
        },
        run.Host);
    runner.Wait();
    const double seconds = Since(start);
    recoverTotal += seconds;
    scanTotal += r.TotalSeconds;
    state.SetIterationTime(seconds);
    saved = w.Saved;
    if (saved != s.messages || written != s.messages) {
      const std::string why = "saved " + std::to_string(saved) + ", archived " +
                              std::to_string(written) + " of " + std::to_string(s.messages);
      state.SkipWithError(why.c_str());
    }
  }
  fs::remove_all(archive);
  fs::remove_all(recovered);
  const double n = static_cast<double>(state.iterations());
  state.counters["archive_s"] = archiveTotal / n;
  state.counters["recover_s"] = recoverTotal / n;
  state.counters["recover_scan_s"] = scanTotal / n;
  state.counters["ratio_to_archive"] = recoverTotal / archiveTotal;
  state.counters["saved"] = static_cast<double>(saved);
}
BENCHMARK(BM_RecoverAllAndSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
