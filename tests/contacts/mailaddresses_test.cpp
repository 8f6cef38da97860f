// Normalisation, naming, grouping, lookups and user operations of the address book.
#include "contacts/mailaddresses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "platform/codepage.h"

using namespace corvana;

namespace {

TAddressBookEntries Entries(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  TAddressBookEntries out;
  for (const auto& [n, a] : pairs) out.push_back(TAddressBookEntry{n, a, 0, 0});
  return out;
}

std::vector<std::string> AddressesOf(const TContact* c) {
  std::vector<std::string> out;
  for (const auto& e : c->Entries()) out.push_back(e.Address);
  return out;
}

}  // namespace

TEST(AddressNormalization, Table) {
  struct Case {
    const char* in;
    const char* address;
    const char* name;
  } cases[] = {
      {"<John.Smith@Example.COM>", "john.smith@example.com", "<John.Smith@Example.COM>"},
      {"  'bob@x.org'  ", "bob@x.org", "bob@x.org"},
      // Inside a quoted local part an escaped quotation mark survives, the others go.
      {"\"john\\\"q\\\"\"@x.com", "john\"q\"@x.com", "john\"q\"@x.com"},
      {"< a@b.c >", "a@b.c", "< a@b.c >"},
      {"<>", "", "<>"},
      {"<", "<", "<"},
      {"'", "", ""},
      {"  \"Smith, John\"  ", "smith, john", "Smith, John"},
      {"\"'Ann'\"", "ann", "Ann"},
      {"O\\'Brien", "o'brien", "O'Brien"},
      {"trailing\\", "trailing", "trailing"},
      {"\\\\server", "\\server", "\\server"},
      {"\t\r\n", "", ""},
      // Letters of the ANSI code page (1252) are lower-cased as well.
      {"\xC9MILE@X.FR", "\xE9mile@x.fr", "\xC9MILE@X.FR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeAddress(c.in), c.address) << c.in;
    EXPECT_EQ(NormalizeName(c.in), c.name) << c.in;
  }
  EXPECT_TRUE(LooksLikeName("a b"));
  EXPECT_TRUE(LooksLikeName("a.b"));
  EXPECT_TRUE(LooksLikeName("a_b"));
  EXPECT_TRUE(LooksLikeName("a@b"));
  EXPECT_FALSE(LooksLikeName("John"));
  EXPECT_FALSE(LooksLikeName(""));
}

TEST(AddressNormalization, CaseFollowsTheCodePage) {
  SetAnsiCodePage(1251);
  EXPECT_EQ(contacttext::LowerCase("\xC0\xC1 ABC"), "\xE0\xE1 abc");  // Cyrillic А Б
  EXPECT_EQ(contacttext::UpperCase("\xE0\xE1"), "\xC0\xC1");
  SetAnsiCodePage(1252);
  EXPECT_EQ(contacttext::LowerCase("\x8A\x9F\xD7"), "\x9A\xFF\xD7");  // Š Ÿ, × is no letter
}

TEST(BestName, PickRule) {
  struct Case {
    TAddressBookEntries entries;
    const char* expected;
  } cases[] = {
      {{}, ""},
      // Names only: an entry without a name gives no name, whatever its address.
      {Entries({{"", "john.smith@x.com"}}), ""},
      {Entries({{"john@x.com", "john@x.com"}, {"John SMITH (work)", "john@x.com"}}), "John Smith"},
      // A single word loses to the longer local part of an address-like name.
      {Entries({{"bob", "bob@x.com"}, {"robert.jones@x.com", "robert.jones@x.com"}}),
       "Robert Jones"},
      {Entries({{"Bob", "b@x"}, {"robert.jones", "r@x"}}), "robert.jones"},
      // Later entries win ties; a single word stays what the first pick found.
      {Entries({{"Anna", "a@x"}, {"Bert", "b@x"}}), "Bert"},
      // The bonus of a space (+3) must be matched by the length of a later name.
      {Entries({{"Ann Lee", "a@x"}, {"Benjamin", "b@x"}}), "Ann Lee"},
      {Entries({{"Ann Lee", "a@x"}, {"Christopher", "c@x"}}), "Christopher"},
      {Entries({{"jdoe", "j@x"}, {"jdoe@x.com", "j@x"}}), "jdoe"},
      {Entries({{"mary_ann@x.com", "m@x"}}), "Mary Ann"},
      {Entries({{"jean-PAUL sartre", "j@x"}}), "Jean-Paul Sartre"},
      {Entries({{"(x) Tom Hardy", "t@x"}}), "Tom Hardy"},
      {Entries({{"Tom (x", "t@x"}}), "Tom (x"},
  };
  for (const auto& c : cases) EXPECT_EQ(BestName(c.entries), c.expected) << c.expected;
}

// The display name is kept up to date entry by entry; it must always equal the name chosen
// from all entries at once.
TEST(BestName, DisplayNameFollowsEntries) {
  const char* names[] = {
      "",   "bob",           "Bob Lee", "b.lee",     "bob@x.com", "robert_lee@y.org",
      "Al", "Albert Leeway", "x@y",     "Lee (home)"};
  std::mt19937 rng(7);
  TContact c;
  for (int step = 0; step < 2000; ++step) {
    if (!c.Entries().empty() && rng() % 4 == 0) {
      c.DeleteEntry(static_cast<int>(rng() % c.Entries().size()));
    } else {
      c.AddEntry(names[rng() % 10], "a" + std::to_string(rng() % 3) + "@x", 0, 0);
    }
    ASSERT_EQ(c.DisplayName(), BestName(c.Entries())) << step;
  }
}

TEST(Contact, EntriesAndDerivedValues) {
  TContact c;
  EXPECT_TRUE(c.AddEntry(" \"John Smith\" ", "<John@X.com>", efReceivedSender, 10));
  EXPECT_FALSE(c.AddEntry("John Smith", "john@x.com", efSentRecipient, 5));  // folded
  EXPECT_FALSE(c.AddEntry("John Smith", "JOHN@x.com", 0, 20));
  ASSERT_EQ(c.Entries().size(), 1u);
  EXPECT_EQ(c.Entries()[0].Address, "john@x.com");
  EXPECT_EQ(c.Entries()[0].Flags, efReceivedSender | efSentRecipient);
  EXPECT_EQ(c.Entries()[0].LastDate, 20);
  EXPECT_TRUE(c.AddEntry("john smith", "john@x.com", 0, 20));  // names compared exactly
  EXPECT_TRUE(c.AddEntry("J. Smith", "js@y.org", efNewsSender, 3));
  EXPECT_EQ(c.AddressCount(), 2);
  EXPECT_EQ(c.NameCount(), 2);
  EXPECT_EQ(c.AllFlags(), efReceivedSender | efSentRecipient | efNewsSender);
  EXPECT_EQ(c.FlagsOfAddress("<JOHN@x.com>"), efReceivedSender | efSentRecipient);
  EXPECT_EQ(c.NamesText(), "J. Smith\r\nJohn Smith\r\n");
  EXPECT_EQ(c.AddressesText(), "john@x.com\r\njs@y.org\r\n");
  EXPECT_EQ(c.AddressesOfName("JOHN SMITH"), "john@x.com\r\n");
  EXPECT_EQ(c.NamesOfAddress("js@y.org"), "J. Smith\r\n");
  // Equal dates: the later entry is the last used one.
  EXPECT_EQ(c.LastUsedEntry().Name, "john smith");
  EXPECT_EQ(TContact().LastUsedEntry().Address, "");

  c.Exclude("<A@b.c>");
  c.Exclude("a@b.c");
  c.Exclude("d@e.f");
  EXPECT_EQ(c.ExcludedText(), "a@b.c\r\nd@e.f");
  EXPECT_TRUE(c.IsExcluded(" A@B.C "));
  c.AddEntry("", "A@B.C", 0, 0);  // a new entry lifts its exclusion
  EXPECT_EQ(c.ExcludedText(), "d@e.f");

  c.SetContactName("  The Smiths ");
  EXPECT_EQ(c.DisplayName(), "The Smiths");
  c.ClearFlags();
  EXPECT_EQ(c.AllFlags(), 0);
  c.DeleteEntry(0);
  EXPECT_EQ(c.Entries()[0].Name, "john smith");
  EXPECT_THROW(c.DeleteEntry(3), EAddressBookError);
  EXPECT_THROW(c.DeleteEntry(-1), EAddressBookError);
  try {
    c.AddContact(nullptr);
    FAIL();
  } catch (const EAddressBookError& e) {
    EXPECT_STREQ(e.what(), "Contact cannot be nil in AddContact");
  }
}

TEST(AddressBook, GroupsByNameAndAddress) {
  TAddressBook book;
  book.AddAddress("John Smith", "js@home.org", efReceivedSender, 1);
  book.AddAddress("\"John Smith\"", "<JS@Work.com>", efSentRecipient, 2);
  ASSERT_EQ(book.Count(), 1);
  EXPECT_EQ(book.Contact(0)->AddressCount(), 2);
  EXPECT_EQ(book.FindByName("john smith"), book.Contact(0));
  EXPECT_EQ(book.FindByAddress("js@work.com"), book.Contact(0));
  // A single word is no name to group by.
  book.AddAddress("John", "john@other.net", 0, 3);
  EXPECT_EQ(book.Count(), 2);
  // Seen again: same entry, later date kept, flags OR-ed.
  book.AddAddress("John Smith", "JS@HOME.ORG", efSentSender, 0.5);
  ASSERT_EQ(book.Count(), 2);
  const auto& e = book.Contact(0)->Entries()[0];
  EXPECT_EQ(e.LastDate, 1);
  EXPECT_EQ(e.Flags, efReceivedSender | efSentSender);
  // A pair without an address is not recorded.
  book.AddAddress("Nobody Known", "  ", 0, 0);
  EXPECT_EQ(book.Count(), 2);
  EXPECT_FALSE(book.IndexDirty());
}

TEST(AddressBook, AbsorbsContactsAPairLinks) {
  TAddressBook book;
  book.AddAddress("jsmith", "a1@x.com", 0, 0);      // single word: own contact
  book.AddAddress("John Smith", "a2@y.com", 0, 0);  // another contact
  ASSERT_EQ(book.Count(), 2);
  TContact* first = book.Contact(0);
  first->Hidden = true;
  // Address of the first, name of the second: the second is absorbed into the first.
  book.AddAddress("John Smith", "a1@x.com", 0, 0);
  ASSERT_EQ(book.Count(), 1);
  EXPECT_EQ(book.Contact(0), first);
  EXPECT_TRUE(first->Hidden);
  EXPECT_EQ(AddressesOf(first), (std::vector<std::string>{"a1@x.com", "a1@x.com", "a2@y.com"}));
  EXPECT_FALSE(book.IndexDirty());
  EXPECT_EQ(book.FindByAddress("a2@y.com"), first);
  EXPECT_EQ(book.FindByDisplayName("john smith"), first);

  // Through the display name alone: "MARY JONES (home)" is shown as "Mary Jones".
  book.AddAddress("Mary Jones", "m1@x.com", 0, 0);
  book.AddAddress("MARY JONES (home)", "m2@x.com", 0, 0);
  EXPECT_EQ(book.Count(), 2);
  book.AddAddress("mj", "m3@x.com", 0, 0);
  TContact* mj = book.FindByAddress("m3@x.com");
  mj->SetContactName("MJ");
  book.Reindex();
  book.AddAddress("MARY JONES (work)", "m3@x.com", 0, 0);
  ASSERT_EQ(book.Count(), 2);
  EXPECT_EQ(book.FindByAddress("m1@x.com"), mj);
  EXPECT_EQ(mj->DisplayName(), "MJ");  // the receiving contact keeps its name
  EXPECT_EQ(mj->AddressCount(), 3);
}

TEST(AddressBook, ExcludedAddressesStayApart) {
  TAddressBook book;
  book.AddAddress("John Smith", "a1@x.com", 0, 0);
  book.AddAddress("John Smith", "a2@x.com", 0, 0);
  ASSERT_EQ(book.Count(), 1);
  // Remove a2 from the contact as the contact page does: a new contact, mutual exclusion.
  TContact* s = book.Contact(0);
  TContact* n = book.NewContact();
  book.MoveAddress(s, n, "a2@x.com");
  s->Exclude("a2@x.com");
  n->Exclude("a1@x.com");
  book.Reindex();
  for (int round = 0; round < 2; ++round) {
    // Neither the address, the name nor the shared display name joins them again.
    book.AddAddress("John Smith", "a2@x.com", 0, 0);
    book.AddAddress("John Smith", "a1@x.com", 0, 0);
    book.AddAddress("Smith, John", "a2@x.com", 0, 0);
    ASSERT_EQ(book.Count(), 2);
    EXPECT_EQ(AddressesOf(book.FindByAddress("a1@x.com")).size(), 1u);
    EXPECT_EQ(book.FindByAddress("a2@x.com")->AddressCount(), 1);
    // The same on a book that is not indexed.
    book.NewContact();
    book.RemoveContact(book.Contact(2));
    ASSERT_TRUE(book.IndexDirty());
  }
}

TEST(AddressBook, LookupsOnCleanAndDirtyBook) {
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", 0, 0);
  book.AddAddress("Bo Ek", "bo@y.com", 0, 0);
  TContact* ann = book.Contact(0);
  TContact* bo = book.Contact(1);
  ASSERT_FALSE(book.IndexDirty());
  EXPECT_EQ(book.FindByAddress(" <ANN@X.COM> "), ann);
  EXPECT_EQ(book.FindByName("ann lee"), ann);  // the index ignores case
  EXPECT_EQ(book.FindByDisplayName("BO EK"), bo);
  EXPECT_EQ(book.FindByDisplayName(" Bo Ek"), nullptr);
  EXPECT_EQ(book.FindByName("Nobody"), nullptr);

  bo->SetContactName("Boss");  // renaming leaves the indexes behind: the book is dirty
  ASSERT_TRUE(book.IndexDirty());
  EXPECT_EQ(book.FindByAddress("ANN@x.com"), ann);
  EXPECT_EQ(book.FindByName("Ann Lee"), ann);
  EXPECT_EQ(book.FindByName("ann lee"), nullptr);  // without the index, names are exact
  EXPECT_EQ(book.FindByDisplayName("boss"), bo);
  EXPECT_EQ(book.FindByDisplayName("Bo Ek"), nullptr);
  book.Reindex();
  EXPECT_FALSE(book.IndexDirty());
  EXPECT_EQ(book.FindByDisplayName("BOSS"), bo);
  EXPECT_EQ(book.FindByDisplayName("Bo Ek"), nullptr);
  // Empty names and addresses identify nobody, indexed or not.
  book.Contact(0)->AddEntry("", "", 0, 0);
  book.NewContact();  // no entries: an empty display name
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(book.FindByName(""), nullptr);
    EXPECT_EQ(book.FindByAddress(""), nullptr);
    EXPECT_EQ(book.FindByDisplayName(""), nullptr);
    book.Reindex();
  }
}

TEST(AddressBook, ResolveDisplayName) {
  TAddressBook book;
  book.AddAddress("john smith", "js@x.com", 0, 0);
  book.AddAddress("Ann Lee", "ann@x.com", 0, 0);
  book.Contact(1)->SetContactName("Annie");
  book.Reindex();
  EXPECT_EQ(book.ResolveDisplayName("Whoever", " JS@x.com "), "John Smith");  // address first
  EXPECT_EQ(book.ResolveDisplayName(" ANN LEE ", "new@x.com"), "Annie");      // then name
  EXPECT_EQ(book.ResolveDisplayName("  Stranger ", "s@x.com"), "Stranger");
  EXPECT_EQ(book.ResolveDisplayName("", "s@x.com"), "");
  book.AddAddress("", "anon@x.com", 0, 0);  // a contact with an empty name
  EXPECT_EQ(book.ResolveDisplayName("", "other@x.com"), "");
}

TEST(AddressBook, MergeContacts) {
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", efSentSender, 1);
  book.AddAddress("Bo Ek", "bo@y.com", 0, 2);
  TContact* ann = book.Contact(0);
  TContact* bo = book.Contact(1);
  ann->Hidden = true;
  bo->SetContactName("Bo");
  book.MergeContacts(ann, ann);
  EXPECT_EQ(book.Count(), 2);
  book.Reindex();
  book.MergeContacts(ann, bo);
  ASSERT_EQ(book.Count(), 1);
  EXPECT_TRUE(book.IndexDirty());
  EXPECT_FALSE(ann->Hidden);  // hidden only when both were
  EXPECT_EQ(ann->ContactName(), "Bo");
  EXPECT_EQ(ann->AddressCount(), 2);
  EXPECT_EQ(book.FindByAddress("bo@y.com"), ann);
  try {
    book.MergeContacts(ann, nullptr);
    FAIL();
  } catch (const EAddressBookError& e) {
    EXPECT_STREQ(e.what(), "Cannot merge nil contacts !");
  }
}

TEST(AddressBook, MoveAddress) {
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", efSentSender, 4);
  book.AddAddress("Ann", "ANN@x.com", efReceivedSender, 5);
  book.AddAddress("Ann Lee", "lee@y.com", 0, 0);
  book.AddAddress("Bo Ek", "bo@y.com", 0, 0);
  ASSERT_EQ(book.Count(), 2);
  TContact* ann = book.Contact(0);
  TContact* bo = book.Contact(1);
  bo->Exclude("ann@x.com");
  book.Reindex();
  book.MoveAddress(ann, bo, "<Ann@X.com>");
  EXPECT_TRUE(book.IndexDirty());
  ASSERT_EQ(book.Count(), 2);
  EXPECT_EQ(AddressesOf(ann), (std::vector<std::string>{"lee@y.com"}));
  ASSERT_EQ(bo->Entries().size(), 3u);
  EXPECT_EQ(bo->Entries()[1].Name, "Ann Lee");
  EXPECT_EQ(bo->Entries()[1].Flags, efSentSender);
  EXPECT_EQ(bo->Entries()[2].LastDate, 5);
  EXPECT_FALSE(bo->IsExcluded("ann@x.com"));
  // Moving a contact's last address removes the contact.
  book.MoveAddress(ann, bo, "lee@y.com");
  ASSERT_EQ(book.Count(), 1);
  EXPECT_EQ(book.Contact(0), bo);
  // Within one contact nothing moves (and nothing is lost).
  book.MoveAddress(bo, bo, "bo@y.com");
  EXPECT_EQ(bo->Entries().size(), 4u);
}

TEST(AddressBook, ClearAndUnflag) {
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", efSentSender, 0);
  book.UnflagAll();
  EXPECT_EQ(book.Contact(0)->AllFlags(), 0);
  book.Clear();
  EXPECT_EQ(book.Count(), 0);
  EXPECT_TRUE(book.IndexDirty());
  EXPECT_EQ(book.FindByAddress("ann@x.com"), nullptr);
  book.AddAddress("Ann Lee", "ann@x.com", 0, 0);  // grouping works on a dirty book too
  book.AddAddress("Ann Lee", "lee@x.com", 0, 0);
  EXPECT_EQ(book.Count(), 1);
}

// Many adds with exclusions and absorptions on an indexed book: every index answer is a live
// contact that holds the key (AddressSanitizer checks that no destroyed contact is reached),
// and a rebuilt index gives the same answers.
TEST(AddressBook, IndexStaysConsistentUnderRandomAdds) {
  const char* names[] = {"",   "ann",   "Ann Lee", "ann.lee",   "Lee, Ann", "Bo Ek",
                         "bo", "B. Ek", "x@y.z",   "Carl Dahl", "carl"};
  std::mt19937 rng(11);
  TAddressBook book;
  for (int i = 0; i < 3000; ++i) {
    std::string addr = "u" + std::to_string(rng() % 40) + "@d" + std::to_string(rng() % 3);
    book.AddAddress(names[rng() % 11], addr, static_cast<uint8_t>(1u << (rng() % 6)), i);
    if (rng() % 50 == 0 && book.Count() > 0) {
      // As the contact page does: a contact excludes addresses it does not hold.
      TContact* c = book.Contact(static_cast<int>(rng() % book.Count()));
      std::string x = "u" + std::to_string(rng() % 40) + "@d0";
      if (c->FlagsOfAddress(x) == 0 && c->NamesOfAddress(x).empty()) c->Exclude(x);
      book.Reindex();
    }
    ASSERT_FALSE(book.IndexDirty());
  }
  std::set<std::string> addresses;
  for (int i = 0; i < book.Count(); ++i)
    for (const auto& e : book.Contact(i)->Entries()) addresses.insert(e.Address);
  std::vector<TContact*> incremental;
  for (const auto& a : addresses) {
    TContact* c = book.FindByAddress(a);
    ASSERT_NE(c, nullptr);
    auto held = AddressesOf(c);
    EXPECT_NE(std::find(held.begin(), held.end(), a), held.end()) << a;
    incremental.push_back(c);
  }
  book.NewContact();
  book.RemoveContact(book.Contact(book.Count() - 1));
  size_t k = 0;
  for (const auto& a : addresses) EXPECT_EQ(book.FindByAddress(a), incremental[k++]) << a;
  book.Reindex();
  k = 0;
  for (const auto& a : addresses) EXPECT_EQ(book.FindByAddress(a), incremental[k++]) << a;
}

TEST(AddressBook, FillContactListOptions) {
  TAddressBook book;
  book.AddAddress("John Smith", "js@x.com", efReceivedSender, 0);  // 0: two addresses
  book.AddAddress("John Smith", "john@y.com", 0, 0);
  book.AddAddress("Tom Jones", "tj@x.com", efNewsSender, 0);  // 1: two names
  book.AddAddress("Tom Jones (home)", "tj@x.com", 0, 0);
  book.AddAddress("", "anon@x.com", efSentRecipient, 0);  // 2: shown as ""
  book.AddAddress("Solo", "solo@x.com", 0, 0);            // 3: one word
  book.AddAddress("Hid Den", "hd@x.com", 0, 0);           // 4: hidden
  book.Contact(4)->Hidden = true;
  ASSERT_EQ(book.Count(), 5);

  auto list = [&](TContactListOptions options, std::string_view filter = "",
                  const std::vector<TMessageAddresses>* messages = nullptr,
                  const TContactCallback& cb = nullptr, bool recurse = false) {
    std::vector<TContactListItem> items;
    book.FillContactList(items, messages, options, 0.0, cb, filter, recurse);
    std::vector<int> out;
    for (const auto& it : items)
      for (int i = 0; i < book.Count(); ++i)
        if (book.Contact(i) == it.Contact) {
          out.push_back(i);
          EXPECT_EQ(it.DisplayName, it.Contact->DisplayName());
        }
    return out;
  };
  using V = std::vector<int>;
  struct Case {
    TContactListOptions options;
    const char* filter;
    V expected;
  } cases[] = {
      {0, "", V{0, 1, 2, 3}},
      {cloShowHidden, "", V{0, 1, 2, 3, 4}},
      {cloShowHidden | cloHideNonHidden, "", V{4}},
      {cloGroupedOnly, "", V{0, 1}},
      {cloGroupedOnly | cloMultipleAddressesOnly, "", V{0}},
      {cloSuspiciousOnly, "", V{2, 3}},
      {0, "smith, JONES", V{0, 1}},
      {0, "y.com", V{0}},
      {0, " , ,, ", V{0, 1, 2, 3}},
      {cloSuspiciousOnly, "solo", V{3}},
  };
  for (const auto& c : cases) EXPECT_EQ(list(c.options, c.filter), c.expected) << c.filter;

  // The correspondence callback of the contact page: news-only contacts disappear.
  TContactCallback corresponded = [](const TContact& c) {
    return (c.AllFlags() & efCorrespondedMask) ? 1.0 : -1.0;
  };
  EXPECT_EQ(list(0, "", nullptr, corresponded), (V{0, 2}));

  // Only the contacts of the current messages (found by address, else by name).
  std::vector<TMessageAddresses> messages(1);
  messages[0].SenderName = "Someone";
  messages[0].SenderAddress = "john@y.com";
  messages[0].ReceiverNames = "Tom Jones;Solo";
  messages[0].ReceiverAddresses = "new@z.com";  // counts differ: no recipient counts
  TMessageAddresses reply;
  reply.SenderName = "Tom Jones";
  reply.SenderAddress = "other@z.com";
  messages[0].Children.push_back(reply);
  EXPECT_EQ(list(0, "", &messages), (V{0}));
  EXPECT_EQ(list(0, "", &messages, nullptr, true), (V{0, 1}));
  messages[0].ReceiverAddresses = "a@z.com;solo@x.com";
  EXPECT_EQ(list(0, "", &messages), (V{0, 1, 3}));
}

// Contacts filed under one key leave it one by one (absorbed by the grouping rule): the index
// keeps answering with the earliest remaining one, as a search through the book would.
TEST(AddressBook, SharedKeysSurviveRemovals) {
  TAddressBook book;
  for (int i = 0; i < 30; ++i)
    book.NewContact()->AddEntry("Same Name", "s" + std::to_string(i) + "@x", 0, 0);
  // One large contact: its pairs and keys are looked up through hash maps.
  TContact* big = book.NewContact();
  for (int i = 0; i < 40; ++i)
    big->AddEntry("Big " + std::to_string(i % 7), "b" + std::to_string(i) + "@x", 0, 0);
  EXPECT_FALSE(big->AddEntry("Big 3", "B10@X", 1, 0));
  EXPECT_EQ(big->Entries().size(), 40u);
  book.Reindex();
  for (int i = 29; i > 0; --i) {
    book.AddAddress("Same Name", "s" + std::to_string(i) + "@x", 0, 0);
    TContact* expected = nullptr;
    for (int k = 0; k < book.Count() && !expected; ++k)
      if (book.Contact(k)->AddressesOfName("Same Name") != "") expected = book.Contact(k);
    ASSERT_EQ(book.FindByName("SAME NAME"), expected) << i;
    ASSERT_EQ(book.FindByDisplayName("same name"), expected) << i;
    ASSERT_FALSE(book.IndexDirty());
  }
  const int count = book.Count();
  EXPECT_LT(count, 31);
  book.AddAddress("Big 3", "b10@x", efSentSender, 0);
  book.AddAddress("Big 3", "b99@x", 0, 0);
  EXPECT_EQ(book.Count(), count);
  EXPECT_EQ(big->Entries().size(), 41u);
  EXPECT_EQ(book.FindByAddress("b99@x"), big);
}

// Contact grouping folds every letter of the International page: "ИВАН" and "Иван" are one
// name, also in a double-byte page (whose second bytes are never folded as ASCII).
TEST(AddressNormalization, NamesFoldBeyondLatin) {
  SetAnsiCodePage(1251);
  EXPECT_TRUE(contacttext::SameText("\xC8\xC2\xC0\xCD", "\xC8\xE2\xE0\xED"));  // ИВАН, Иван
  EXPECT_EQ(contacttext::UpperCase("\xB8"), "\xA8");                           // ё Ё
  SetAnsiCodePage(932);
  // Ｉ full-width capital and small; 表 (0x95 0x5C) and ソ (0x83 0x5C) keep their bytes.
  EXPECT_EQ(contacttext::LowerCase("\x82"
                                   "h\x95\\\x83\\A"),
            "\x82\x89\x95\\\x83\\a");
  EXPECT_TRUE(
      contacttext::SameText("\x82"
                            "h",
                            "\x82\x89"));
  EXPECT_EQ(NormalizeAddress("<A@Example.COM>"), "a@example.com");
  SetAnsiCodePage(1252);
}
