// Parsing and extracting messages: one large message with 20 MB of base64 attachments, and
// many small ones. Bytes processed are the message bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "content/mime.h"
#include "content/mimedecl.h"
#include "content/mimesaver.h"

namespace {

using namespace corvana;

// Characters come straight from the generator, six bits each, without encoding any real data; a
// fixed seed gives the same text in every run. The length is a multiple of four, so no padding is
// needed: 1,500,000 bytes make 500,000 groups, or 2,000,000 characters.
std::string Base64Lines(size_t bytes, uint32_t seed) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(seed);
  std::string s;
  size_t chars = bytes / 3 * 4;
  // Counts two bytes for each full line of 76 and two for the final break, which is exactly what
  // the loop adds, so the string does not grow while it is filled.
  s.reserve(chars + chars / 76 * 2 + 2);
  for (size_t i = 0; i < chars; ++i) {
    s += kAlphabet[rng() & 63];
    if (i % 76 == 75) s += "\r\n";
  }
  s += "\r\n";
  return s;
}

// The declared boundary starts with four dashes, and a delimiter line puts two more in front,
// hence the six below. Only the last delimiter also ends in two dashes, which closes the
// multipart.
std::string LargeMessage() {
  std::string m =
      "From: a@example.com\r\nTo: b@example.com\r\nSubject: large\r\n"
      "Date: Tue, 4 Mar 2003 09:05:08 +0100\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"----=_NextPart_000_0001\"\r\n\r\n"
      "This is a multi-part message in MIME format.\r\n\r\n"
      "------=_NextPart_000_0001\r\nContent-Type: text/plain\r\n\r\nSee the attachments.\r\n\r\n";
  for (int i = 0; i < 10; ++i) {
    m += "------=_NextPart_000_0001\r\nContent-Type: application/octet-stream; name=\"file" +
         std::to_string(i) +
         ".bin\"\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"file" +
         std::to_string(i) + ".bin\"\r\n\r\n";
    // The part number is the seed, so the ten attachments differ in content but have the same
    // length.
    m += Base64Lines(1500 * 1000, static_cast<uint32_t>(i));
  }
  m += "------=_NextPart_000_0001--\r\n";
  return m;
}

// Small as it is, the message needs several decoders: an encoded-word subject (the underscore
// stands for a space), a quoted-printable body where =E9 is a Latin-1 letter, and a choice between
// plain text and HTML.
std::string SmallMessage(int i) {
  return "From: sender" + std::to_string(i) +
         "@example.com\r\nTo: b@example.com\r\n"
         "Subject: =?iso-8859-1?Q?message_" +
         std::to_string(i) +
         "?=\r\n"
         "Date: Tue, 4 Mar 2003 09:05:08 +0100\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/alternative; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Hello =E9 world, this is a short message body.\r\n\r\n"
         "--b\r\nContent-Type: text/html\r\n\r\n<p>Hello world, this is a short message body.</p>\r\n\r\n"
         "--b--\r\n";
}

// Decodes every part that is not a container.
struct TLeavesPolicy : TDefaultMimeSavePolicy {
  // An attached message/rfc822 counts as a container beside the multiparts, so it is refused here;
  // other subtypes of message are decoded.
  bool DecodePart(const TMimeMsg& p) override {
    return p.MimeType != mtMultipart && !(p.MimeType == mtMessage && p.MimeSubType == stRfc822);
  }
};

// The saver gets only a pointer to the policy. It is a temporary that ends with its statement, so
// the local policy outlives it.
void SaveLeaves(const TMimeMsg& m, const std::string& fileName, TSaveType saveType,
                TMimeSaveOptions options = {}) {
  TLeavesPolicy policy;
  TMimeSaver(options, &policy).SaveAs(m, fileName, saveType);
}

std::string ScratchDir() {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/bench-content-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  return tmpl;
}

void BM_ParseLarge(benchmark::State& state) {
  // Built once, outside the timed loop; each iteration parses the same unchanged text.
  const std::string text = LargeMessage();
  for (auto _ : state) {
    TMimeMsg m(text);
    benchmark::DoNotOptimize(m.PartCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseLarge)->Unit(benchmark::kMillisecond);

void BM_ExtractLarge(benchmark::State& state) {
  const std::string text = LargeMessage();
  const std::string dir = ScratchDir();
  for (auto _ : state) {
    TMimeMsg m(text);
    SaveLeaves(m, dir + "/Mail.eml", stTextPreferredWithAttachments);
    state.PauseTiming();
    // The directory is emptied untimed and made again under the same name, since the next
    // iteration saves to the same path. Without this, later iterations would find the files of
    // earlier ones.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  // The rate counts the encoded message text, not the smaller decoded files that are written.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ExtractLarge)->Unit(benchmark::kMillisecond);

void BM_ParseSmall(benchmark::State& state) {
  std::vector<std::string> texts;
  int64_t bytes = 0;
  for (int i = 0; i < 1000; ++i) {
    texts.push_back(SmallMessage(i));
    bytes += static_cast<int64_t>(texts.back().size());
  }
  for (auto _ : state) {
    for (const auto& t : texts) {
      TMimeMsg m(t);
      // Reading a field gives each parsed message a result that is used, so the work cannot be
      // optimized away.
      benchmark::DoNotOptimize(m.FieldValue("Subject", false));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_ParseSmall)->Unit(benchmark::kMillisecond);

void BM_ExtractSmall(benchmark::State& state) {
  std::vector<std::string> texts;
  int64_t bytes = 0;
  for (int i = 0; i < 200; ++i) {
    texts.push_back(SmallMessage(i));
    bytes += static_cast<int64_t>(texts.back().size());
  }
  const std::string dir = ScratchDir();
  for (auto _ : state) {
    // Numbering starts again in each iteration, giving m0.eml to m199.eml. The names are distinct
    // within an iteration, and the directory is emptied before they are used again.
    int i = 0;
    for (const auto& t : texts) {
      TMimeMsg m(t);
      SaveLeaves(m, dir + "/m" + std::to_string(i++) + ".eml", stWebPreferred,
                 {.AddMailInfo = true});
    }
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 200);
}
BENCHMARK(BM_ExtractSmall)->Unit(benchmark::kMillisecond);

// Many multiparts with boundaries of their own, one after another: the delimiter searches of each
// stay within its own body.
void BM_ParseManyMultiparts(benchmark::State& state) {
  std::string t = "Content-Type: multipart/mixed; boundary=top\r\n\r\n";
  // Each inner multipart has one part and no closing delimiter of its own; it ends where the next
  // --top line begins. A search for its missing end that ran on to the end of the text would make
  // the time grow with the square of the count.
  for (int i = 0; i < state.range(0); ++i)
    t += "--top\r\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
         std::to_string(i) + "\r\nX: y\r\n\r\nz\r\n";
  t += "--top--\r\n";
  for (auto _ : state) {
    TMimeMsg m(t);
    benchmark::DoNotOptimize(m.PartCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(t.size()));
  state.SetComplexityN(state.range(0));
}
// Without a stated order, Complexity() fits the curve that suits the three sizes best, so growth
// worse than linear shows in the report.
BENCHMARK(BM_ParseManyMultiparts)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A 10 MB message of a million empty parts, parsed and saved in a child process of its own: the
// peak memory the message takes (resident set high-water mark above the child's start), for the
// raw save (type 2) and the web page with attachments (type 7). Reported as counters.
int64_t StatusKb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int64_t kb = 0;
  // The key must include its colon, because the number is read right behind it: from "VmRSS:
  // 1234 kB" atoll skips the blanks and stops at the unit, giving 1234. A missing key gives 0.
  size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0) kb = std::atoll(line + n);
  std::fclose(f);
  return kb;
}

void BM_MillionEmptyPartsPeak(benchmark::State& state) {
  const int saveType = static_cast<int>(state.range(0));
  const std::string dir = ScratchDir();
  double peakMb = 0, sizeMb = 0;
  for (auto _ : state) {
    // The child sends its two figures back through this pipe, as its memory is separate from the
    // parent's after the fork.
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      std::string text =
          "From: a@example.com\r\nSubject: parts\r\nDate: Tue, 4 Mar 2003 09:05:08 +0100\r\n"
          "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=bndryx\r\n\r\n";
      // Each delimiter line is 10 bytes, so the text comes to about 10,000,000 bytes, or 9.5 MB in
      // the units used below.
      for (int i = 0; i < 1000000; ++i) text += "--bndryx\r\n";
      text += "--bndryx--\r\n";
      text.shrink_to_fit();
      const double size = static_cast<double>(text.size()) / 1048576.0;
      // Memory freed so far goes back to the system and the high-water mark starts again from
      // here (both are inherited from the parent otherwise): what follows is the message's own.
      ::malloc_trim(0);
      // Writing 5 resets VmHWM to the present resident size. If the file cannot be opened, the
      // mark still includes the peak from building the text.
      if (FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", c);
        std::fclose(c);
      }
      // Taken while the text is already resident, so the difference from the later peak leaves the
      // text out; its size is added back afterwards.
      const int64_t base = StatusKb("VmRSS:");
      {
        // Moving hands over the text's buffer, so that no second copy held here adds to the peak.
        // The message is gone before VmHWM is read, which does no harm because the mark does not
        // fall.
        TMimeMsg m(std::move(text));
        SaveLeaves(m, dir + "/Mail.eml", *SaveTypeFromNumber(saveType));
      }
      // The peak counts the message text itself too.
      double r[2] = {static_cast<double>(StatusKb("VmHWM:") - base) / 1024.0 + size, size};
      // _exit ends the child without running destructors or flushing output buffers inherited from
      // the parent, which would otherwise act twice.
      if (::write(fds[1], r, sizeof r) != static_cast<ssize_t>(sizeof r)) ::_exit(1);
      ::_exit(0);
    }
    ::close(fds[1]);
    double r[2] = {0, 0};
    // The parent has closed its own write end, so a child that dies early makes this read return 0
    // instead of blocking. Both figures then stay 0 and the run is marked as failed.
    if (::read(fds[0], r, sizeof r) != static_cast<ssize_t>(sizeof r))
      state.SkipWithError("child failed");
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    peakMb = r[0];
    sizeMb = r[1];
    state.PauseTiming();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.counters["peak_MB"] = peakMb;
  // For a text of about 9.5 MB this gives about 70 MB. The budget is shown beside the peak for
  // comparison; exceeding it does not fail the run.
  state.counters["budget_MB"] = 4 * sizeMb + 32;
  std::printf("million empty parts, save type %d: peak %.1f MB (budget %.1f MB)\n", saveType,
              peakMb, 4 * sizeMb + 32);
}
// One iteration is fixed because each one forks and builds the whole text again. That work is
// inside the measured time too, so the memory counters are the result to read.
BENCHMARK(BM_MillionEmptyPartsPeak)->Arg(2)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
