// Sorting by keys computed once per message against a plain field-by-field comparison, the
// subject keys of discussions against the text keys they stand for, and the batch date
// conversion against the single one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "store/dbx.h"

using namespace corvana;

namespace {

// ---- the reference comparison: one field per key, as the message list documents it ----------

enum class Kind { Unsigned, Text, StateBit, Nothing };

// Just one of the two functions is set, depending on kind, and neither for Nothing. Calling an
// empty std::function throws, so kind has to be looked at first, as ReferenceLess() does.
struct KeyRow {
  int key;
  Kind kind;
  std::function<uint64_t(const TCustomMessageRec&)> number;
  std::function<const std::string&(const TCustomMessageRec&)> text;
};

// Signed fields are ordered as unsigned numbers: -1 becomes 4294967295 and sorts after every
// positive value.
uint64_t U32(int32_t v) { return static_cast<uint32_t>(v); }

// Rows 0 to 27 stand at the position equal to their key, and the replies test picks keys 8 and 18
// by position. A new row must keep that order; the row for -1 therefore comes last.
std::vector<KeyRow> KeyTable() {
  using M = const TCustomMessageRec&;
  auto num = [](int key, std::function<uint64_t(M)> f) {
    return KeyRow{key, Kind::Unsigned, std::move(f), nullptr};
  };
  // The text lambdas in the table spell out a reference as their return type. Without it they
  // would return a copy, and the function object would hand on a reference to a string already
  // destroyed.
  auto txt = [](int key, std::function<const std::string&(M)> f) {
    return KeyRow{key, Kind::Text, nullptr, std::move(f)};
  };
  auto bit = [](int key, int b) {
    // InState gives true or false, which becomes 1 or 0, so messages without the state come first
    // in ascending order.
    return KeyRow{key, Kind::StateBit, [b](M m) -> uint64_t { return m.InState(b); }, nullptr};
  };
  // Keys without a field leave the comparison at 0, so the sent time alone decides.
  auto none = [](int key) { return KeyRow{key, Kind::Nothing, nullptr, nullptr}; };
  return {
      num(0, [](M m) { return U32(m.Data.Index); }),
      num(1, [](M m) -> uint64_t { return m.Data.Flags; }),
      num(2, [](M m) -> uint64_t { return m.Data.SentTime; }),
      num(3, [](M m) { return U32(m.Data.Lines); }),
      num(4, [](M m) { return U32(m.Data.BodyOffset); }),
      txt(5, [](M m) -> const std::string& { return m.Data.SortSubject; }),
      num(6, [](M m) -> uint64_t { return m.Data.Time6; }),
      txt(7, [](M m) -> const std::string& { return m.Data.MessageId; }),
      txt(8, [](M m) -> const std::string& { return m.Data.Subject; }),
      txt(9, [](M m) -> const std::string& { return m.Data.Text9; }),
      txt(10, [](M m) -> const std::string& { return m.Data.ReferenceIds; }),
      txt(11, [](M m) -> const std::string& { return m.Data.Text11; }),
      txt(12, [](M m) -> const std::string& { return m.Data.Text12; }),
      txt(13, [](M m) -> const std::string& { return m.Data.SenderName; }),
      txt(14, [](M m) -> const std::string& { return m.Data.SenderAddress; }),
      none(15),
      num(16, [](M m) { return U32(m.Data.Priority); }),
      num(17, [](M m) { return U32(m.Data.Size); }),
      num(18, [](M m) -> uint64_t { return m.Data.ReceivedTime; }),
      txt(19, [](M m) -> const std::string& { return m.Data.ReceiverNames; }),
      txt(20, [](M m) -> const std::string& { return m.Data.ReceiverAddresses; }),
      txt(21, [](M m) -> const std::string& { return m.Data.Account; }),
      bit(22, kMsgStateAttachment),
      bit(23, kMsgStateFlagged),
      bit(24, kMsgStateOffline),
      bit(25, kMsgStateWatched),
      bit(26, kMsgStateIgnored),
      none(27),
      none(-1),
  };
}

// The key's result, negated when descending; ties broken by SentTime ascending.
bool ReferenceLess(const KeyRow& row, bool descending, const TCustomMessageRec* x,
                   const TCustomMessageRec* y) {
  int r = 0;
  switch (row.kind) {
    case Kind::Unsigned:
    case Kind::StateBit: {
      uint64_t a = row.number(*x), b = row.number(*y);
      // Compared and not subtracted, because the difference of two unsigned 64-bit numbers need
      // not fit into an int.
      r = a < b ? -1 : (a > b ? 1 : 0);
      break;
    }
    case Kind::Text: r = AnsiCompareText(row.text(*x), row.text(*y)); break;
    case Kind::Nothing: break;
  }
  // The sign changes before the tie is broken, so equal keys stay in ascending order of sent time
  // in both directions.
  if (descending) r = -r;
  // Messages equal in key and time give 0 and so false both ways. That keeps this a valid ordering
  // and leaves such pairs to the stability of the sort.
  if (r == 0) r = x->Data.SentTime < y->Data.SentTime ? -1 : (x->Data.SentTime > y->Data.SentTime);
  return r < 0;
}

// A list made to tie: few distinct values per field, texts that differ only in case or in
// characters beyond ASCII, empty texts, numbers with the top bit set, equal sent times.
std::vector<std::unique_ptr<TOEMessageRec>> MakeMessages(int count, uint32_t seed) {
  static const char* const kTexts[] = {"",          "a",         "A",     "b",        "abc",
                                       "ABC",       "abc1",      "Re: x", "re: X",    "\xC0lpha",
                                       "\xE0LPHA",  "\xD7times", "\xF7",  "\x8A\x9A", "zeta zeta",
                                       "Zeta Zeta", "a b",       "a\tb",  "\xFF",     "\x9F"};
  constexpr int kTextCount = sizeof kTexts / sizeof kTexts[0];
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  auto text = [&] { return std::string(kTexts[pick(kTextCount)]); };
  const uint64_t base = 127200000000000000ULL;
  std::vector<std::unique_ptr<TOEMessageRec>> out;
  for (int i = 0; i < count; ++i) {
    auto m = std::make_unique<TOEMessageRec>();
    TMsgData& d = m->Data;
    d.Index = pick(3) == 0 ? -1 - pick(3) : pick(5);
    d.Flags = pick(2) ? 0x80000000u + pick(3) : pick(3);
    d.SentTime = base + 10000000ULL * static_cast<uint64_t>(pick(6));
    d.Lines = pick(4) - 1;
    d.BodyOffset = pick(3) == 0 ? INT32_MIN : pick(4);
    d.Time6 = pick(2) ? ~0ULL - pick(2) : pick(3);
    d.Priority = pick(5);
    d.Size = pick(4) * 1000 - 1;
    d.ReceivedTime = base + 10000000ULL * static_cast<uint64_t>(pick(4));
    d.SortSubject = text();
    d.MessageId = text();
    d.Subject = text();
    d.Text9 = text();
    d.ReferenceIds = text();
    d.Text11 = text();
    d.Text12 = text();
    d.SenderName = text();
    d.SenderAddress = text();
    d.ReceiverNames = text();
    d.ReceiverAddresses = text();
    d.Account = text();
    m->MessageState = rng() & ((1u << 3) | (1u << 6) | (1u << 10) | (1u << 16) | (1u << 17));
    out.push_back(std::move(m));
  }
  return out;
}

// The pointers are borrowed, so the vector of unique_ptr must outlive them and any list made from
// them.
std::vector<TCustomMessageRec*> Raw(const std::vector<std::unique_ptr<TOEMessageRec>>& v) {
  std::vector<TCustomMessageRec*> out;
  for (const auto& m : v) out.push_back(m.get());
  return out;
}

// The downcast holds because the lists in these tests are filled with message records and nothing
// else.
std::vector<TCustomMessageRec*> Items(const TMessageList& list) {
  std::vector<TCustomMessageRec*> out;
  for (TDBXRecord* r : list) out.push_back(static_cast<TCustomMessageRec*>(r));
  return out;
}

}  // namespace

TEST(SortKeys, EveryKeyAndDirectionOrdersAsTheFieldComparison) {
  auto owned = MakeMessages(400, 11);
  const std::vector<TCustomMessageRec*> original = Raw(owned);
  for (const KeyRow& row : KeyTable()) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE("key " + std::to_string(row.key) + (descending ? " descending" : ""));
      std::vector<TCustomMessageRec*> expected = original;
      // Messages that tie in key and sent time keep their original order here, so the equality
      // check below also requires SortMessages() to be stable.
      std::stable_sort(expected.begin(), expected.end(),
                       [&](const TCustomMessageRec* x, const TCustomMessageRec* y) {
                         return ReferenceLess(row, descending, x, y);
                       });
      std::vector<TCustomMessageRec*> sorted = original;
      SortMessages(sorted, row.key, descending);
      EXPECT_EQ(sorted, expected);

      // The list of a store, sorted in place; and a list already in order stays as it is.
      TMessageList list;
      // The records belong to the unique_ptrs in owned; a list that owned them as well would
      // delete them a second time.
      list.OwnsRecords = false;
      for (TCustomMessageRec* m : original) list.Add(m);
      SortMessages(list, row.key, descending);
      EXPECT_EQ(Items(list), expected);
      // This second pass starts from a sorted list and must leave ties where they are.
      SortMessages(list, row.key, descending);
      EXPECT_EQ(Items(list), expected);

      // The comparison of two messages agrees with the reference.
      for (size_t i = 0; i + 1 < original.size(); i += 7)
        EXPECT_EQ(CompareMessages(*original[i], *original[i + 1], row.key, descending) < 0,
                  ReferenceLess(row, descending, original[i], original[i + 1]));
    }
  }
}

TEST(SortKeys, RepliesAreSortedNewestReceivedFirstAtEveryLevel) {
  auto owned = MakeMessages(60, 5);
  std::vector<TCustomMessageRec*> all = Raw(owned);
  // Roots 0..5; every other message hangs under an earlier one (chains and fans).
  std::vector<TCustomMessageRec*> roots(all.begin(), all.begin() + 6);
  // The multiplication scatters the parents, and the remainder by i keeps the parent's index below
  // i. A message can therefore never become its own ancestor.
  for (size_t i = 6; i < all.size(); ++i) all[i]->SetParentMessage(all[(i * 2654435761u >> 7) % i]);
  const KeyRow received = KeyTable()[18];
  TMessageList list;
  list.OwnsRecords = false;
  for (TCustomMessageRec* m : roots) list.Add(m);
  // The roots are sorted by key 8 ascending, yet the replies are expected by key 18 descending:
  // their order does not follow the key asked for.
  SortMessages(list, 8, false);

  std::vector<TCustomMessageRec*> expectedRoots = roots;
  std::stable_sort(expectedRoots.begin(), expectedRoots.end(),
                   [&](auto* x, auto* y) { return ReferenceLess(KeyTable()[8], false, x, y); });
  EXPECT_EQ(Items(list), expectedRoots);
  int checked = 0;
  for (TCustomMessageRec* m : all) {
    const auto& kids = m->Children();
    if (kids.size() < 2) continue;
    // A parent's parent with a single reply keeps that reply's own replies unsorted: every
    // list checked here is reached through parents that all have two replies or more.
    bool reached = true;
    // Climbs from m to its root; a single ancestor with fewer than two replies rules the list out.
    for (const TCustomMessageRec* p = m; p->ParentMessage(); p = p->ParentMessage())
      if (p->ParentMessage()->Children().size() < 2) reached = false;
    if (!reached) continue;
    EXPECT_TRUE(std::is_sorted(kids.begin(), kids.end(), [&](auto* x, auto* y) {
      return ReferenceLess(received, true, x, y);
    }));
    ++checked;
  }
  // Without this the test would pass even if the random tree had left no list to check.
  EXPECT_GT(checked, 3);
  // Links are undone before the records are destroyed at the end of the test. Parents have lower
  // indexes than their replies, so going backwards detaches a message after its own replies.
  for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->SetParentMessage(nullptr);
}

TEST(SortKeys, SubjectKeysOrderAsTheirTexts) {
  auto owned = MakeMessages(300, 23);
  std::vector<TCustomMessageRec*> messages = Raw(owned);
  // Subjects that are prefixes of one another meet the digits of the date stamp.
  static const char* const kSubjects[] = {"abc",  "ABC1", "abc2004", "abc 1", "",
                                          "2004", "\xC0", "\xE0",    "x\xFF", "X\x9F"};
  std::mt19937 rng(3);
  for (TCustomMessageRec* m : messages) {
    m->Data.SortSubject = kSubjects[rng() % 10];
    m->Data.SentTime = 126000000000000000ULL + 10000000ULL * 86400ULL * (rng() % 4000) +
                       10000000ULL * (rng() % 86400);
  }
  struct Plain {
    std::string key;
    TCustomMessageRec* message;
  };
  std::vector<Plain> expected;
  for (TCustomMessageRec* m : messages) {
    DateTimeParts p = DecodeDateTime(m->GetSentDate());
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", p.year, p.month, p.day, p.hour,
                  p.minute, p.second);
    expected.push_back({m->Data.SortSubject + stamp, m});
  }
  std::stable_sort(expected.begin(), expected.end(), [](const Plain& a, const Plain& b) {
    return AnsiCompareText(a.key, b.key) < 0;
  });
  TSubjectKeys keys(messages);
  ASSERT_EQ(keys.Keys.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const TSubjectKey& k = keys.Keys[i];
    EXPECT_EQ(k.Message, expected[i].message) << i;
    EXPECT_EQ(AnsiCompareText(k.Key, expected[i].key), 0) << i;
    EXPECT_EQ(AnsiCompareText(k.FoldedSubject(), k.Message->Data.SortSubject), 0);
    EXPECT_EQ(k.Sent, k.Message->GetSentDate());
    EXPECT_EQ(messages[k.Origin], k.Message);
  }
}

TEST(SortKeys, BatchDateConversionMatchesTheSingleOne) {
  const char* saved = std::getenv("TZ");
  const std::string savedZone = saved ? saved : "";
  // Zones with hour and half-hour changes, one with leap seconds, and plain UTC.
  for (const char* zone :
       {"UTC", "Europe/Berlin", "Australia/Lord_Howe", "America/St_Johns", "right/UTC"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    SCOPED_TRACE(zone);
    TFileTimeConverter converter;
    // Every 17 minutes 13 seconds over three years around several changes, the values just
    // around a whole hour, 0 and a value beyond what the conversion takes.
    std::vector<TFileTime> values = {0, 1, ~0ULL, 0x8000000000000000ULL};
    const uint64_t from = (11644473600ULL + 1230768000ULL) * 10000000ULL;  // 2009-01-01
    for (uint64_t s = 0; s < 3ULL * 366 * 86400; s += 1033)
      values.push_back(from + s * 10000000ULL);
    for (uint64_t h = 0; h < 200; ++h)
      for (int64_t d : {-1, 0, 1})
        values.push_back(from + (h * 3600 * 24 * 5 + 3600 + d) * 10000000ULL + 4999999);
    int differing = 0;
    for (TFileTime v : values)
      if (converter.Convert(v) != FileTimeToDateTime(v)) ++differing;
    EXPECT_EQ(differing, 0);
  }
  if (saved) ::setenv("TZ", savedZone.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}
