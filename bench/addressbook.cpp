// AddAddress on an indexed book, as the contact scan does it: 20,000 and 200,000 name/address
// pairs. With logarithmic lookups the larger run takes about 10 to 12 times as long.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "contacts/mailaddresses.h"

using namespace corvana;

namespace {

struct Pair {
  std::string name, address;
};

std::string Word(uint64_t k, int syllables) {
  static const char* parts[] = {"ka",  "lo", "mi", "ren", "so", "ta", "vin", "el",
                                "dor", "an", "be", "ric", "ul", "ma", "no",  "zes"};
  std::string w;
  for (int i = 0; i < syllables; ++i) {
    w += parts[k % 16];
    k /= 16;
  }
  return w;
}

// People known under a few spellings of their name and one to three addresses; some appear
// often, most rarely, as in a real mail store.
std::vector<Pair> MakePairs(size_t n) {
  std::mt19937_64 rng(12345);
  const size_t people = n / 4 + 1;
  std::vector<Pair> pairs;
  pairs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    uint64_t r = rng();
    size_t p = (r % 3 == 0) ? (r >> 8) % (people / 20 + 1) : (r >> 8) % people;
    // Every person has a name and addresses of their own.
    std::string first = Word(p % 4096, 3), last = Word((p * 2654435761u) % (1u << 20), 5);
    std::string domain = Word(p % 97, 2) + ".com";
    std::string address;
    switch ((r >> 40) % 3) {
      case 0: address = first + "." + last + "@" + domain; break;
      case 1: address = first + last + "@mail" + std::to_string(p % 13) + ".net"; break;
      default: address = "<" + last + "@" + domain + ">"; break;
    }
    std::string name;
    switch ((r >> 48) % 5) {
      case 0: name = first + " " + last; break;
      case 1: name = "\"" + last + ", " + first + "\""; break;
      case 2: name = first; break;
      case 3: name = address; break;
      default: name = ""; break;
    }
    if (!name.empty())
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    pairs.push_back({std::move(name), std::move(address)});
  }
  return pairs;
}

void BM_AddAddressIndexed(benchmark::State& state) {
  const auto pairs = MakePairs(static_cast<size_t>(state.range(0)));
  int contacts = 0;
  for (auto _ : state) {
    auto book = std::make_unique<TAddressBook>();
    double date = 40000;
    for (const auto& p : pairs) book->AddAddress(p.name, p.address, efReceivedSender, date += 0.01);
    contacts = book->Count();
    benchmark::DoNotOptimize(contacts);
    state.PauseTiming();  // freeing the book is not part of the scan
    book.reset();
    state.ResumeTiming();
  }
  state.counters["contacts"] = contacts;
  state.SetComplexityN(state.range(0));
}
// The same number of runs for both sizes, so that both pay (once) for fresh memory pages and
// then reuse freed memory alike.
BENCHMARK(BM_AddAddressIndexed)
    ->Arg(20000)
    ->Arg(200000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();
