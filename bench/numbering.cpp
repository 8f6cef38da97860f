// Numbered copies of same-named files: saving N different attachments that all carry the name
// "report.pdf" (they become report.pdf, report_001.pdf, ...) against saving N attachments of N
// different names, in one writer (one run). The ratio shows whether finding the next free
// number stays linear; the second pass saves the same attachments again into the same folder
// and finds each one already there.
//
// CORVANA_BENCH_NUMBERED_FILES (default 10000) attachments.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "content/mime.h"
#include "content/mimesaver.h"
#include "platform/fsio.h"

namespace {

using namespace corvana;
namespace fs = std::filesystem;

int Count() {
  const char* v = std::getenv("CORVANA_BENCH_NUMBERED_FILES");
  int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : 10000;
}

// A message with one base64 attachment of that name and content.
std::string Message(const std::string& name, int k) {
  return "From: a@example.com\r\nSubject: report " + std::to_string(k) +
         "\r\nDate: Tue, 4 Mar 2003 09:05:08 +0100\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: text/plain\r\n\r\nsee attached\r\n--b\r\n"
         "Content-Type: application/pdf; name=\"" +
         name +
         "\"\r\n"
         "Content-Disposition: attachment; filename=\"" +
         name +
         "\"\r\n\r\n"
         "%PDF " +
         std::to_string(k) + "\r\n--b--\r\n";
}

double SaveAll(const std::string& folder, bool sameName, TArchiveWriter& writer) {
  const int n = Count();
  auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < n; ++k) {
    TMimeMsg m(Message(sameName ? "report.pdf" : "report" + std::to_string(k) + ".pdf", k));
    TMimeSaver({.CompareContents = true}, nullptr, &writer)
        .SaveAs(m, folder + "/mail.eml", stAttachmentsOnly);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_NumberedNames(benchmark::State& state) {
  char tmpl[] = "/tmp/corvana-bench-numbering-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string dir = tmpl;
  double same = 0, distinct = 0, again = 0;
  for (auto _ : state) {
    fs::remove_all(dir + "/same");
    fs::remove_all(dir + "/distinct");
    {
      TArchiveWriter w(dir);
      distinct = SaveAll(dir + "/distinct", false, w);
    }
    {
      TArchiveWriter w(dir);
      same = SaveAll(dir + "/same", true, w);
    }
    {
      TArchiveWriter w(dir);
      again = SaveAll(dir + "/same", true, w);
    }
  }
  fs::remove_all(dir);
  state.counters["files"] = Count();
  state.counters["distinct_s"] = distinct;
  state.counters["same_name_s"] = same;
  state.counters["same_again_s"] = again;
  state.counters["ratio_same_to_distinct"] = distinct > 0 ? same / distinct : 0;
}
BENCHMARK(BM_NumberedNames)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
