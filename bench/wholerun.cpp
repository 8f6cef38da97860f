// What a whole run costs: the corvana program run as a user runs it (start to exit, a process
// of its own), beside plain programs doing the same file work, side by side in one run, every
// process pinned to the same cores (CORVANA_BENCH_CORES, default "2,3") and the page cache warm.
// Prints one line per figure: its value, and the goal it is held to.
//
//  - archive "Mail files" of a generated store folder (CORVANA_BENCH_ARCHIVE_MESSAGES, default
//    20,000 messages of about 9 kB in 50 folders: about 186 MB) with "corvana -headless -a",
//    against "cp -r" of the files it wrote and against a C loop that creates, writes and closes
//    the same files (goals 1.3 and 1.5);
//  - the incremental re-run (adds nothing) against reading every file of the archive once
//    (goal 1.5);
//  - the archive run's peak resident memory beyond that of the same run over a 20-message
//    store, per message of the big store (goal 1.2 KB);
//  - the window's resident memory with a 100,000-message folder shown, per message, and the
//    longest the UI thread was blocked while it opened (goals 1.5 KB and 30 ms; measured by
//    bench_gui_window, run as a process of its own, when it was built);
//  - threading that folder by references against opening its store (goal 1.0);
//  - "corvana -recover" of a healthy 20,000-message store (the valid mails ignored) against a
//    plain read of the file in 16 KB reads (goal 4);
//  - "corvana --version" and a headless run that opens nothing, against a program that only
//    starts QtCore (bench_qtcore_hello; goal 1.5).
// Each figure is the median of CORVANA_BENCH_REPEAT runs (default 3; 20 for the start-ups);
// CORVANA_BENCH_ONLY names the parts to measure (archive, window, thread, recovery, startup).
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "benchstores.h"
#include "dbxwriter.h"
#include "store/dbx.h"
#include "store/sources.h"

namespace {

using namespace corvana;
namespace fs = std::filesystem;
using bench::EnvInt;
using bench::Since;
using bench::TClock;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

cpu_set_t g_cores;

void ParseCores() {
  CPU_ZERO(&g_cores);
  const char* env = std::getenv("CORVANA_BENCH_CORES");
  std::string list = env && *env ? env : "2,3";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t comma = list.find(',', pos);
    if (comma == std::string::npos) comma = list.size();
    const std::string item = list.substr(pos, comma - pos);
    const size_t dash = item.find('-');
    const int a = std::atoi(item.c_str());
    const int b = dash == std::string::npos ? a : std::atoi(item.c_str() + dash + 1);
    for (int c = a; c <= b; ++c) CPU_SET(c, &g_cores);
    pos = comma + 1;
  }
}

// A process's wall time from its start to its exit, its exit status and its peak resident
// size in bytes.
struct TProcess {
  double Seconds = 0;
  int Status = -1;
  double PeakBytes = 0;
  std::string Output;
};

// Runs body in a child process pinned to the cores; its output (stdout) is kept when asked.
TProcess RunChild(const std::function<void()>& body, bool keepOutput = false,
                  bool keepErrors = false) {
  int fds[2] = {-1, -1};
  if (keepOutput && ::pipe(fds) != 0) return {};
  const auto start = TClock::now();
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::sched_setaffinity(0, sizeof g_cores, &g_cores);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(keepOutput ? fds[1] : null, 1);
    if (!keepErrors) ::dup2(null, 2);
    if (keepOutput) ::close(fds[0]);
    body();
    ::_exit(0);
  }
  TProcess p;
  if (keepOutput) {
    ::close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) p.Output.append(buf, size_t(n));
    ::close(fds[0]);
  }
  int status = 0;
  struct rusage ru {};
  if (::wait4(pid, &status, 0, &ru) < 0) return p;
  p.Seconds = Since(start);
  p.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  p.PeakBytes = double(ru.ru_maxrss) * 1024.0;
  return p;
}

TProcess RunProgram(const std::vector<std::string>& args, bool keepOutput = false) {
  return RunChild(
      [&] {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
      },
      keepOutput);
}

// A child's peak resident size counts the memory of the process it was forked from; the peak
// of a program alone is taken through this program started afresh ("--peak FILE PROGRAM
// ARGS..."), small when it starts, which runs the program and writes its peak to FILE.
int PeakMain(int argc, char** argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[3], argv + 3);
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) < 0) return 127;
  std::ofstream(argv[2]) << ru.ru_maxrss;
  (void)argc;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}

std::string g_self;

// Runs a program as RunProgram does, its peak resident size taken alone.
TProcess RunMeasured(const std::vector<std::string>& args, const fs::path& peakFile) {
  std::vector<std::string> all = {g_self, "--peak", peakFile.string()};
  all.insert(all.end(), args.begin(), args.end());
  TProcess p = RunProgram(all);
  std::ifstream in(peakFile);
  double kb = -1;
  in >> kb;
  p.PeakBytes = kb * 1024.0;
  return p;
}

// Every regular file under root (paths relative to it), in a stable order.
std::vector<std::string> FilesUnder(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Reads every file once, in 64 KB reads (the child's work of the plain read).
void ReadFiles(const fs::path& root, const std::vector<std::string>& files) {
  static char buf[1 << 16];
  for (const std::string& f : files) {
    const int fd = ::open((root / f).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::_exit(3);
    while (::read(fd, buf, sizeof buf) > 0) {}
    ::close(fd);
  }
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the stores -----------------------------------------------------------------------------

std::string MailText(int i, size_t size) {
  std::string raw = "From: Sender " + std::to_string(i % 97) + " <s" + std::to_string(i % 97) +
                    "@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Report " +
                    std::to_string(i) +
                    "\r\nDate: Mon, 5 Jan 2004 12:" + std::to_string(10 + i % 50) +
                    ":00 +0000\r\nContent-Type: text/plain\r\n\r\n";
  const std::string line = "Line of the message body number " + std::to_string(i) +
                           ", with words enough to fill a typical mail of old.\r\n";
  while (raw.size() < size) raw += line;
  return raw;
}

// A folder list of `folders` mail folders sharing `messages` messages of about 9 kB.
void WriteStoreFolder(const fs::path& dir, int messages, int folders) {
  fs::create_directories(dir);
  std::vector<gen::Folder> list;
  list.push_back(bench::LocalFolders());
  int next = 0;
  for (int f = 0; f < folders; ++f) {
    const int count = messages / folders + (f < messages % folders ? 1 : 0);
    std::vector<gen::Message> msgs;
    for (int k = 0; k < count; ++k, ++next) {
      gen::Message m = gen::MessageFromRaw(MailText(next, 8540));
      m.flags = 1u | gen::kMsgFlagRead;
      msgs.push_back(std::move(m));
    }
    const std::string file = "Folder" + std::to_string(f) + ".dbx";
    gen::WriteFileBytes((dir / file).string(), gen::BuildMessageStore(msgs, gen::StoreOptions{}));
    list.push_back(bench::MailFolder(2 + f, "Folder " + std::to_string(f), file, count));
  }
  bench::WriteFolderList(dir, list);
}

// One mail folder of `messages` messages in reply chains of six, threaded by references, with
// its folder list (the window's big folder).
void WriteThreadedFolder(const fs::path& dir, uint32_t messages) {
  fs::create_directories(dir);
  gen::GenerateOptions go;
  go.count = messages;
  go.seed = 11;
  go.minSize = 300;
  go.maxSize = 900;
  go.threadLength = 6;
  go.intervalSeconds = 1800;
  go.extraFlags = 1u | gen::kMsgFlagRead;
  std::vector<gen::Message> msgs = gen::GenerateMessages(go);
  if (!msgs.empty()) msgs[0].flags = msgs[0].flags.value_or(0) | gen::kMsgFlagThreadByRefs;
  gen::StoreOptions o;
  o.folderName = "Inbox";
  o.specialFolder = 1;
  gen::WriteFileBytes((dir / "Inbox.dbx").string(), gen::BuildMessageStore(msgs, o));
  bench::WriteFolderList(
      dir, {bench::LocalFolders(), bench::MailFolder(2, "Inbox", "Inbox.dbx", int32_t(messages))});
}

// CORVANA_BENCH_ONLY: the parts measured (archive, window, thread, recovery, startup; comma
// separated); all without it.
bool Wanted(const char* part) {
  const char* only = std::getenv("CORVANA_BENCH_ONLY");
  if (!only || !*only) return true;
  const std::string list = "," + std::string(only) + ",";
  return list.find("," + std::string(part) + ",") != std::string::npos;
}

void Row(const char* figure, double value, const char* unit, double goal) {
  if (value < 0) {
    std::printf("%-66s no figure (the measure failed)\n", figure);
    return;
  }
  std::printf("%-66s %9.2f%-3s goal <= %.2f%s  %s\n", figure, value, unit, goal, unit,
              value <= goal ? "met" : "NOT MET");
  std::fflush(stdout);
}

// The value after "key " in a line of text; -1 when there is none.
double Field(const std::string& text, const std::string& key) {
  const size_t at = text.find(key + " ");
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size() + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--peak") return PeakMain(argc, argv);
  ParseCores();
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("QT_QPA_PLATFORM");
  g_self = fs::canonical("/proc/self/exe").string();
  const fs::path self = fs::path(g_self).parent_path();
  const std::string corvana = (self.parent_path() / "corvana").string();
  const std::string qtcore = (self / "bench_qtcore_hello").string();
  const std::string guiBench = (self / "bench_gui_window").string();
  if (!fs::exists(corvana)) {
    std::fprintf(stderr, "%s: no corvana program at %s\n", argv[0], corvana.c_str());
    return 1;
  }
  const int messages = EnvInt("CORVANA_BENCH_ARCHIVE_MESSAGES", 20000);
  const int repeat = EnvInt("CORVANA_BENCH_REPEAT", 3);
  const uint32_t windowMessages = uint32_t(EnvInt("CORVANA_BENCH_MESSAGES", 100000));
  const fs::path dir =
      fs::temp_directory_path() / ("corvana-bench-wholerun-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::fprintf(stderr, "writing the stores in %s\n", dir.c_str());
  WriteStoreFolder(dir / "big", messages, 50);
  WriteStoreFolder(dir / "small", 20, 1);
  WriteThreadedFolder(dir / "threaded", windowMessages);
  // The recovery store: the big folder's messages in one store.
  {
    std::vector<gen::Message> msgs;
    for (int i = 0; i < messages; ++i) {
      gen::Message m = gen::MessageFromRaw(MailText(i, 8540));
      m.flags = 1u | gen::kMsgFlagRead;
      msgs.push_back(std::move(m));
    }
    gen::StoreOptions so;
    so.folderName = "Big";
    gen::WriteFileBytes((dir / "Whole.dbx").string(), gen::BuildMessageStore(msgs, so));
  }
  // The page cache warm: every store read once.
  ReadFiles(dir, FilesUnder(dir));

  const auto archiveRun = [&](const std::string& stores, const fs::path& root) {
    return RunMeasured({corvana, "-headless", "-data", (dir / "data").string(), "-ff",
                        (dir / stores / "Folders.dbx").string(), "-asf", "-a", "-p", "Mail files",
                        "-root", root.string()},
                       dir / "peak");
  };

  // ---- archive, re-run, copies --------------------------------------------------------------
  if (Wanted("archive")) {
    std::vector<double> run, rerun, readOnce, cp, loop, safeLoop, peak, smallPeak;
    const fs::path archive = dir / "archive", copy = dir / "copy", loopRoot = dir / "loop";
    for (int r = 0; r < repeat; ++r) {
      fs::remove_all(archive);
      fs::remove_all(dir / "data");
      const TProcess a = archiveRun("big", archive);
      if (a.Status != 0) {
        std::fprintf(stderr, "the archive run ended with status %d\n", a.Status);
        return 1;
      }
      run.push_back(a.Seconds);
      peak.push_back(a.PeakBytes);
      const TProcess again = archiveRun("big", archive);
      if (again.Status != 0) {
        std::fprintf(stderr, "the re-run ended with status %d\n", again.Status);
        return 1;
      }
      rerun.push_back(again.Seconds);
      const std::vector<std::string> files = FilesUnder(archive);
      readOnce.push_back(RunChild([&] { ReadFiles(archive, files); }).Seconds);
      fs::remove_all(copy);
      cp.push_back(RunProgram({"cp", "-r", archive.string(), copy.string()}).Seconds);
      fs::remove_all(copy);
      // The C loop: the same files with the same contents, created, written and closed.
      std::vector<std::string> contents;
      std::vector<std::string> folders;
      for (const std::string& f : files) {
        contents.push_back(ReadAll(archive / f));
        const std::string parent = fs::path(f).parent_path().string();
        if (!parent.empty() && (folders.empty() || folders.back() != parent))
          folders.push_back(parent);
      }
      std::sort(folders.begin(), folders.end());
      folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
      fs::remove_all(loopRoot);
      loop.push_back(RunChild([&] {
                       ::mkdir(loopRoot.c_str(), 0755);
                       for (const std::string& d : folders) ::mkdir((loopRoot / d).c_str(), 0755);
                       for (size_t i = 0; i < files.size(); ++i) {
                         const int fd = ::open((loopRoot / files[i]).c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
                         if (fd < 0) ::_exit(3);
                         if (::write(fd, contents[i].data(), contents[i].size()) !=
                             ssize_t(contents[i].size()))
                           ::_exit(3);
                         ::close(fd);
                       }
                     }).Seconds);
      fs::remove_all(loopRoot);
      // The same with the calls the archive writer makes for a file that appears whole or
      // not at all, stamped with its mail date: an unnamed file, its text, its date, its name.
      safeLoop.push_back(
          RunChild([&] {
            ::mkdir(loopRoot.c_str(), 0755);
            for (const std::string& d : folders) ::mkdir((loopRoot / d).c_str(), 0755);
            const struct timespec times[2] = {{1073000000, 0}, {1073000000, 0}};
            char proc[64];
            for (size_t i = 0; i < files.size(); ++i) {
              const fs::path target = loopRoot / files[i];
              const int fd =
                  ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
              if (fd < 0) ::_exit(3);
              if (::write(fd, contents[i].data(), contents[i].size()) !=
                  ssize_t(contents[i].size()))
                ::_exit(3);
              ::futimens(fd, times);
              std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
              if (::linkat(AT_FDCWD, proc, AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0)
                ::_exit(3);
              ::close(fd);
            }
          }).Seconds);
      fs::remove_all(loopRoot);
      fs::remove_all(dir / "data");
      const fs::path smallArchive = dir / "small-archive";
      fs::remove_all(smallArchive);
      smallPeak.push_back(archiveRun("small", smallArchive).PeakBytes);
      fs::remove_all(smallArchive);
      std::fprintf(stderr,
                   "round %d: run %.3f s, re-run %.3f s, read %.3f s, cp %.3f s, loop %.3f s, "
                   "whole-file loop %.3f s, "
                   "%zu files\n",
                   r + 1, a.Seconds, again.Seconds, readOnce.back(), cp.back(), loop.back(),
                   safeLoop.back(), files.size());
    }
    fs::remove_all(archive);
    std::printf("%d messages in 50 folders; cores pinned: %s\n", messages,
                std::getenv("CORVANA_BENCH_CORES") ? std::getenv("CORVANA_BENCH_CORES") : "2,3");
    Row("archive \"Mail files\", whole program vs cp -r of the same files",
        Median(run) / Median(cp), "x", 1.3);
    Row("the same vs a C loop that creates, writes and closes the same files",
        Median(run) / Median(loop), "x", 1.5);
    std::printf(
        "  (the price of a file that appears whole, dated: a C loop of O_TMPFILE, write, "
        "futimens, linkat, close vs the plain C loop %.2fx; the program vs that loop "
        "%.2fx)\n",
        Median(safeLoop) / Median(loop), Median(run) / Median(safeLoop));
    Row("incremental re-run (adds nothing) vs reading every existing file once",
        Median(rerun) / Median(readOnce), "x", 1.5);
    Row("archive peak memory growth per message of the store (KB)",
        (Median(peak) - Median(smallPeak)) / messages / 1024.0, "KB", 1.2);
  }

  // ---- the window ---------------------------------------------------------------------------
  if (!Wanted("window")) {
  } else if (fs::exists(guiBench)) {
    std::vector<double> perMessage, blocked;
    for (int r = 0; r < repeat; ++r) {
      const TProcess g = RunChild(
          [&] {
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            const std::string folders = (dir / "threaded" / "Folders.dbx").string();
            const std::string data = (dir / ("gui-data-" + std::to_string(r))).string();
            ::execl(guiBench.c_str(), guiBench.c_str(), folders.c_str(), data.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
          },
          true);
      perMessage.push_back(Field(g.Output, "bytes_per_message"));
      blocked.push_back(Field(g.Output, "ui_blocked_ms"));
      if (g.Status != 0 || perMessage.back() < 0)
        std::fprintf(stderr, "bench_gui_window failed (%d): %s\n", g.Status, g.Output.c_str());
    }
    Row("window with 100,000 messages shown, per message (KB)", Median(perMessage) / 1024.0, "KB",
        1.5);
    Row("UI thread blocked while a 100,000-message folder opens (ms)", Median(blocked), "ms", 30);
  } else {
    std::printf("(the window figures need bench_gui_window: built with the windows only)\n");
  }

  // ---- threading by references --------------------------------------------------------------
  if (Wanted("thread")) {
    const std::string inbox = (dir / "threaded" / "Inbox.dbx").string();
    std::vector<double> open, thread;
    for (int r = 0; r < repeat; ++r) {
      TMessageSources sources;
      auto source = std::make_unique<TMessageSource>();
      source->SetFileName(inbox);
      auto start = TClock::now();
      source->Open();
      open.push_back(Since(start));
      sources.Add(std::move(source));
      start = TClock::now();
      sources.Thread(true, nullptr);
      thread.push_back(Since(start));
    }
    std::fprintf(stderr, "threading %.1f ms, opening %.1f ms\n", Median(thread) * 1000,
                 Median(open) * 1000);
    Row("thread by references, 100,000 messages, vs opening the stores",
        Median(thread) / Median(open), "x", 1.0);
  }

  // ---- recovery ------------------------------------------------------------------------------
  if (Wanted("recovery")) {
    const fs::path whole = dir / "Whole.dbx";
    std::vector<double> scan, plain;
    for (int r = 0; r < repeat; ++r) {
      const fs::path out = dir / "recovered";
      fs::remove_all(out);
      scan.push_back(RunProgram({corvana, "-data", (dir / "rdata").string(), "-recover",
                                 whole.string(), "-root", out.string()})
                         .Seconds);
      fs::remove_all(out);
      plain.push_back(RunChild([&] {
                        static char buf[16384];
                        const int fd = ::open(whole.c_str(), O_RDONLY | O_CLOEXEC);
                        while (::read(fd, buf, sizeof buf) > 0) {}
                        ::close(fd);
                      }).Seconds);
    }
    Row("recovery scan ignoring valid mails vs a plain read", Median(scan) / Median(plain), "x",
        4.0);
  }

  // ---- start-up -------------------------------------------------------------------------------
  if (!Wanted("startup")) {
  } else if (fs::exists(qtcore)) {
    std::vector<double> version, headless, bare;
    for (int r = 0; r < 20; ++r) {
      version.push_back(RunProgram({corvana, "--version"}).Seconds);
      headless.push_back(
          RunProgram({corvana, "-headless", "-data", (dir / "hdata").string()}).Seconds);
      bare.push_back(RunProgram({qtcore, "--version"}).Seconds);
    }
    Row("corvana --version vs a QtCore-only program", Median(version) / Median(bare), "x", 1.5);
    Row("a headless run (opens nothing) vs a QtCore-only program", Median(headless) / Median(bare),
        "x", 1.5);
  } else {
    std::printf("(the start-up figures need bench_qtcore_hello: built where QtCore is)\n");
  }
  fs::remove_all(dir);
  return 0;
}
