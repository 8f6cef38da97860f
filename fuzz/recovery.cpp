// The recovery scanner over arbitrary bytes written as a store file. The first input byte picks
// the options (bit 0: leave out what the index lists, bit 1: deleted mode); the rest is the
// file. Every result is read in full and all of them are saved. Checks: nothing raises or loops;
// the results are listed (each has a header field, key order); every saved file holds the text
// that reading its result gives; nothing is written outside the scratch folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error.h"
#include "platform/job.h"
#include "scratch.h"
#include "store/recovery.h"

namespace {

using namespace corvana;

fuzzing::TScratch g_scratch;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_scratch.Make("recovery");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  g_scratch.Empty();
  const std::string store = g_scratch.Folder + "/store.dbx";
  {
    std::ofstream out(store, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  TRecoveryOptions options;
  options.FileName = store;
  options.IgnoreValid = (data[0] & 1) != 0;
  options.DeletedMode = (data[0] & 2) != 0;
  TNullJobSink sink;
  const TRecoveryResult result = RunRecoveryScan(options, sink);
  if (!result.Error.empty() || result.Cancelled) std::abort();  // a readable file, no cancel
  for (size_t i = 0; i < result.Messages.size(); ++i) {
    if (!result.Messages[i].AnyFlag()) std::abort();
    if (i > 0 && RecoveredKeyLess(result.Messages[i], result.Messages[i - 1])) std::abort();
  }

  std::vector<std::string> texts;
  for (const TRecoveredMessage& m : result.Messages) {
    try {
      texts.push_back(ReadRecoveredText(store, m));
    } catch (const corvana::Exception&) {
      texts.emplace_back();
    }
  }

  const std::string folder = g_scratch.Folder + "/saved";
  const TRecoverySaveResult saved = SaveRecovered(store, result.Messages, folder, sink);
  if (saved.Saved + saved.Skipped != static_cast<int64_t>(result.Messages.size())) std::abort();
  if (saved.Files.size() != static_cast<size_t>(saved.Saved)) std::abort();
  // The files are written in result order, skipping the results that have no text.
  size_t f = 0;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (f >= saved.Files.size() || ReadFile(saved.Files[f]) != text) std::abort();
    ++f;
  }
  if (f != saved.Files.size()) std::abort();
  if (!g_scratch.NothingEscaped()) std::abort();  // a file escaped the scratch folder
  return 0;
}
