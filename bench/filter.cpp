// A text search over 100,000 messages (10 stores of 10,000): the list read again through a
// filter whose only condition is a word of the bodies, against the plain reload of the same
// stores measured in the same run. One message in ten has a base64 body; the word is in one
// message in a hundred, half of those base64. Prints messages/s of both and their ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "contacts/msgfilter.h"
#include "content/maildecode.h"
#include "dbxwriter.h"
#include "store/sources.h"

namespace fs = std::filesystem;
namespace g = corvana::gen;
using namespace corvana;

namespace {

// Message numbers run through all stores, from 0 to 99,999. The expected number of hits in main
// depends on the product of the first two constants.
constexpr int kStores = 10;
constexpr int kPerStore = 10000;
constexpr int kRuns = 3;

// Three bytes form 24 bits, which are cut into four indexes of six bits. One or two bytes left
// over are filled with zero bits and padded: "Man" gives TWFu, "Ma" gives TWE= and "M" gives TQ==.
// Empty input gives just a line break.
std::string Base64(const std::string& in) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0, line = 0;
  // Adding to i rather than subtracting from the size keeps inputs shorter than three bytes from
  // wrapping around the unsigned arithmetic.
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
    // 76 is 19 groups of four, so a break falls between groups and never inside one.
    if ((line += 4) >= 76) {
      out += "\r\n";
      line = 0;
    }
  }
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out + "\r\n";
}

std::vector<std::string> WriteStores(const fs::path& dir) {
  std::vector<std::string> files;
  const std::string filler =
      "Dear colleague, the minutes of the last meeting are below. Please read them before "
      "Thursday and send your remarks to the secretary. Kind regards, the committee.\r\n";
  int n = 0;
  for (int s = 0; s < kStores; ++s) {
    std::vector<g::Message> messages;
    for (int i = 0; i < kPerStore; ++i, ++n) {
      std::string body = filler + filler;
      // A multiple of 100 is also a multiple of 10, so each message that gets the word has a
      // base64 body, and the filter must decode it to find a match.
      if (n % 100 == 0) body += "The secret word is pineapple.\r\n";
      const bool b64 = n % 10 == 0;
      g::Message m;
      m.subject = "Minutes " + std::to_string(n);
      m.sortSubject = *m.subject;
      m.senderName = "Person " + std::to_string(n % 97);
      m.senderAddress = "person" + std::to_string(n % 97) + "@example.com";
      m.receiverAddresses = "list@example.com";
      m.flags = 1;
      // Days stop at 28, so the date is valid in every month, February included.
      m.receivedTime = g::FileTimeFromUtc(2020, 1 + n % 12, 1 + n % 28, n % 24);
      // Both branches put an empty line between the headers and the body; only the base64 one adds
      // a header first.
      m.text = "From: " + *m.senderAddress + "\r\nTo: list@example.com\r\nSubject: " + *m.subject +
               "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n" +
               (b64 ? "Content-Transfer-Encoding: base64\r\n\r\n" + Base64(body) : "\r\n" + body);
      messages.push_back(std::move(m));
    }
    const std::string file = (dir / ("Store" + std::to_string(s) + ".dbx")).string();
    g::WriteFileBytes(file, g::BuildMessageStore(messages, {}));
    files.push_back(file);
  }
  return files;
}

// Seconds for the best of kRuns reloads of the set (CloseAll, OpenAll, Reload).
double TimeReload(TMessageSources& set) {
  // The minimum is kept because other load on the machine can only lengthen a run. The start value
  // is larger than any real time.
  double best = 1e30;
  for (int r = 0; r < kRuns; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    set.CloseAll();
    set.OpenAll();
    set.Reload();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  // The process number in the name keeps simultaneous runs out of each other's stores.
  const fs::path dir =
      fs::temp_directory_path() / ("corvana_bench_filter_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::vector<std::string> files = WriteStores(dir);
  const double total = static_cast<double>(kStores) * kPerStore;

  TMessageSources set;
  for (const std::string& f : files) {
    auto s = std::make_unique<TMessageSource>();
    s->SetFileName(f);
    set.Add(std::move(s));
  }
  set.OpenAll();

  // The plain time has to be taken first: the hooks set further down stay on the sources, and
  // later reloads go through them.
  const double plain = TimeReload(set);
  const int plainCount = set.MessageCount();

  TFilterFields fields;
  fields.EasyVisible = false;
  // The bodies have the word in lower case, so the expected count is reached only if the search
  // ignores case.
  fields.Text = "Pineapple";
  auto filter = std::make_shared<const TMessageFilter>(
      fields, std::make_shared<const TContactSnapshot>(), 1252);
  // All ten hooks share one read-only filter. They take effect when TimeReload reads the list
  // again.
  for (int i = 0; i < set.Count(); ++i) set.Source(i)->SetOnFilterRecord(MakeFilterHook(filter));
  const double filtered = TimeReload(set);
  const int found = set.MessageCount();

  std::printf("messages: %.0f in %d stores (best of %d runs each)\n", total, kStores, kRuns);
  std::printf("plain reload:    %8.3f s  %10.0f messages/s  (%d listed)\n", plain, total / plain,
              plainCount);
  std::printf("text filter:     %8.3f s  %10.0f messages/s  (%d found)\n", filtered,
              total / filtered, found);
  std::printf("ratio filter / plain time: %.1f\n", filtered / plain);
  fs::remove_all(dir);
  // The word is in messages 0, 100 and so on up to 99,900, which makes 1,000. Any other count
  // gives exit status 1, so a fast but wrong search does not pass.
  return found == static_cast<int>(total / 100) ? 0 : 1;
}
