// The contact file "AddressBook.adb": the written layout, round trips, older record versions
// and damaged files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "contacts/mailaddresses.h"

using namespace corvana;
namespace fs = std::filesystem;

namespace {

// Byte image of a contact file, built field by field.
struct Image {
  std::string bytes;
  Image& i32(int32_t v) {
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
    return *this;
  }
  Image& str(const std::string& s) {
    i32(static_cast<int32_t>(s.size()));
    bytes += s;
    return *this;
  }
  Image& date(double d) {
    char b[8];
    std::memcpy(b, &d, 8);  // the test machines are little-endian, as the file is
    bytes.append(b, 8);
    return *this;
  }
  Image& byte(uint8_t v) {
    bytes.push_back(static_cast<char>(v));
    return *this;
  }
};

class AddressBookFile : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("corvana-adb-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name = "AddressBook.adb") const { return (dir_ / name).string(); }
  void Write(const std::string& bytes, const char* name = "AddressBook.adb") const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string Read(const char* name = "AddressBook.adb") const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

void ExpectSameBook(const TAddressBook& a, const TAddressBook& b, bool excludedReversed) {
  ASSERT_EQ(a.Count(), b.Count());
  for (int i = 0; i < a.Count(); ++i) {
    const TContact* x = a.Contact(i);
    const TContact* y = b.Contact(i);
    EXPECT_EQ(x->ContactName(), y->ContactName());
    EXPECT_EQ(x->Hidden, y->Hidden);
    ASSERT_EQ(x->Entries().size(), y->Entries().size());
    for (size_t k = 0; k < x->Entries().size(); ++k) {
      const auto& e = x->Entries()[k];
      const auto& f = y->Entries()[k];
      EXPECT_EQ(e.Name, f.Name);
      EXPECT_EQ(e.Address, f.Address);
      EXPECT_EQ(std::memcmp(&e.LastDate, &f.LastDate, 8), 0);
      EXPECT_EQ(e.Flags, f.Flags);
    }
    auto ex = x->Excluded();
    if (excludedReversed) std::reverse(ex.begin(), ex.end());
    EXPECT_EQ(ex, y->Excluded());
  }
}

}  // namespace

TEST_F(AddressBookFile, WritesVersionSixRecords) {
  TAddressBook book;
  TContact* c = book.NewContact();
  c->AddEntry("Ann Lee", "ann@x.com", efSentSender | efReceivedRecipient, 45000.25);
  c->Exclude("a@b.c");
  c->Exclude("d@e.f");
  c->SetContactName("Annie");
  c->Hidden = true;
  book.NewContact();
  book.SaveToFile(Path());
  Image expected;
  expected.i32(1)
      .i32(6)
      .str("Annie")
      .i32(1)
      .str("Ann Lee")
      .str("ann@x.com")
      .date(45000.25)
      .byte(0x18)
      .i32(2)
      .str("a@b.c")
      .str("d@e.f")
      .byte(1)
      .i32(6)
      .str("")
      .i32(0)
      .i32(0)
      .byte(0);
  EXPECT_EQ(Read(), expected.bytes);
  // Nothing but the book is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AddressBookFile, RoundTripKeepsEverything) {
  TAddressBook book;
  book.AddAddress("John \\\"Q\\\" Smith", "js@x.com", efReceivedSender, 44927.5123456789);
  book.AddAddress("John \\\"Q\\\" Smith", "js@y.com", efSentRecipient, -1.5);
  book.AddAddress("caf\xE9 \xC9t\xE9", "cafe@x.fr", 0xFF, NAN);
  book.AddAddress("Tab\\\\Back", "tb@x.com", 0, 1e300);
  book.Contact(2)->Exclude("one@x.com");
  book.Contact(2)->Exclude("two@x.com");
  book.Contact(2)->Exclude("three@x.com");
  book.Contact(1)->SetContactName("  named  ");
  book.Contact(1)->Hidden = true;
  ASSERT_EQ(book.Count(), 3);
  ASSERT_EQ(book.Contact(0)->Entries()[0].Name, "John \"Q\" Smith");
  ASSERT_EQ(book.Contact(2)->Entries()[0].Name, "Tab\\Back");
  book.SaveToFile(Path());

  TAddressBook once;
  once.LoadFromFile(Path());
  EXPECT_TRUE(once.IndexDirty());
  ExpectSameBook(book, once, true);  // every load reverses the excluded addresses
  EXPECT_EQ(once.Contact(2)->ExcludedText(), "three@x.com\r\ntwo@x.com\r\none@x.com");
  once.SaveToFile(Path());
  TAddressBook twice;
  twice.LoadFromFile(Path());
  ExpectSameBook(book, twice, false);
  // A file saved over keeps the book whole.
  twice.SaveToFile(Path());
  TAddressBook thrice;
  thrice.LoadFromFile(Path());
  ExpectSameBook(once, thrice, false);
  thrice.Reindex();
  EXPECT_EQ(thrice.ResolveDisplayName("", "js@y.com"), "John \"q\" Smith");
}

TEST_F(AddressBookFile, ReadsOlderRecordVersions) {
  Image img;
  img.i32(77);  // the file version is ignored
  // Version 1: names and addresses; the contact name is computed once, at load.
  img.i32(1).i32(2).str("bob").str("bob@x.com").str("robert.jones@x.com").str("ROBERT.JONES@x.com");
  // Version 2: contact name, names and addresses.
  img.i32(2).str("Two").i32(1).str("T Wo").str("two@x.com");
  // Version 3: with excluded addresses; a repeated pair is folded, addresses lower-cased.
  img.i32(3)
      .str("")
      .i32(2)
      .str("Three")
      .str("3@X.com")
      .str("Three")
      .str("3@x.COM")
      .i32(2)
      .str("x1@y")
      .str("x2@y");
  // Version 4: entry dates.
  img.i32(4).str("").i32(1).str("Four").str("4@x").date(123.5).i32(0);
  // Version 5: and the hidden state.
  img.i32(5).str("Five").i32(1).str("F").str("5@x").date(5.5).i32(1).str("x@y").byte(1);
  // An unknown version without entries still loads.
  img.i32(9).str("Nine").i32(0).i32(0).byte(0);
  Write(img.bytes);

  TAddressBook book;
  book.LoadFromFile(Path());
  ASSERT_EQ(book.Count(), 6);
  const TContact* v1 = book.Contact(0);
  EXPECT_EQ(v1->ContactName(), "Robert Jones");
  EXPECT_EQ(v1->Entries()[1].Address, "robert.jones@x.com");
  EXPECT_EQ(v1->Entries()[1].LastDate, 0);
  EXPECT_EQ(v1->Entries()[1].Flags, 0);
  EXPECT_TRUE(v1->Excluded().empty());
  EXPECT_FALSE(v1->Hidden);
  EXPECT_EQ(book.Contact(1)->ContactName(), "Two");
  EXPECT_EQ(book.Contact(1)->Entries()[0].Name, "T Wo");
  const TContact* v3 = book.Contact(2);
  ASSERT_EQ(v3->Entries().size(), 1u);
  EXPECT_EQ(v3->Entries()[0].Address, "3@x.com");
  EXPECT_EQ(v3->Excluded(), (std::vector<std::string>{"x2@y", "x1@y"}));
  EXPECT_EQ(book.Contact(3)->Entries()[0].LastDate, 123.5);
  EXPECT_FALSE(book.Contact(3)->Hidden);
  EXPECT_TRUE(book.Contact(4)->Hidden);
  EXPECT_EQ(book.Contact(4)->ExcludedText(), "x@y");
  EXPECT_EQ(book.Contact(5)->ContactName(), "Nine");

  // The computed name of a version-1 record stays, whatever is added later.
  book.Contact(0)->AddEntry("Zebulon Zachary Longname", "z@x.com", 0, 0);
  EXPECT_EQ(book.Contact(0)->DisplayName(), "Robert Jones");
  book.SaveToFile(Path());
  std::string saved = Read();
  EXPECT_EQ(saved.substr(4, 4), std::string("\x06\0\0\0", 4));
  TAddressBook again;
  again.LoadFromFile(Path());
  EXPECT_EQ(again.Contact(0)->ContactName(), "Robert Jones");
}

TEST_F(AddressBookFile, DamagedFilesFailClearly) {
  Image good;
  good.i32(1).i32(6).str("A").i32(1).str("Ann").str("a@x").date(1).byte(1).i32(0).byte(0);
  const size_t firstRecordEnd = good.bytes.size();
  good.i32(6).str("B").i32(1).str("Bo").str("b@x").date(2).byte(2).i32(1).str("q@r").byte(0);

  // Cut anywhere: a read error, and the records read before the cut stay in the book.
  for (size_t cut = 0; cut < good.bytes.size(); ++cut) {
    Write(good.bytes.substr(0, cut));
    TAddressBook book;
    if (cut == 4 || cut == firstRecordEnd) {  // whole records only: a valid book
      book.LoadFromFile(Path());
      EXPECT_EQ(book.Count(), cut == 4 ? 0 : 1);
      continue;
    }
    try {
      book.LoadFromFile(Path());
      ADD_FAILURE() << "cut at " << cut;
    } catch (const EAddressBookReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
    EXPECT_TRUE(book.IndexDirty());
    EXPECT_EQ(book.Count(), cut >= firstRecordEnd ? 1 : 0) << cut;
  }

  struct Case {
    Image image;
    const char* error;
  } cases[] = {
      // Lengths and counts beyond the data, or negative: no allocation, a read error.
      {Image().i32(1).i32(6).i32(0x7FFFFFF0), "Stream read error"},
      {Image().i32(1).i32(6).str("").i32(0x7FFFFFFF), "Stream read error"},
      {Image().i32(1).i32(6).str("").i32(0).i32(0x40000000).str("a"), "Stream read error"},
      {Image().i32(1).i32(6).i32(-5), "Stream read error"},
      {Image().i32(1).i32(6).str("").i32(-1).i32(0).byte(0), "Stream read error"},
      {Image().i32(1).i32(3).str("").i32(0).i32(-2), "Stream read error"},
      // An unknown version with entries.
      {Image().i32(1).i32(7).str("").i32(1).str("n").str("a"), "Unknown Contact version (7)"},
      {Image().i32(1).i32(-3).i32(1).str("n").str("a"), "Unknown Contact version (-3)"},
      // A record below the first version is refused even when it holds nothing.
      {Image().i32(1).i32(0).i32(0), "Unknown Contact version (0)"},
      {Image().i32(1).i32(-7).i32(0), "Unknown Contact version (-7)"},
  };
  for (const auto& c : cases) {
    Write(c.image.bytes);
    TAddressBook book;
    try {
      book.LoadFromFile(Path());
      ADD_FAILURE() << c.error;
    } catch (const EAddressBookError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(book.Count(), 0);
  }

  TAddressBook book;
  EXPECT_THROW(book.LoadFromFile(Path("missing.adb")), EAddressBookError);
  TContact contact;
  try {
    contact.LoadFromStream(nullptr);
    ADD_FAILURE();
  } catch (const EAddressBookError& e) {
    EXPECT_STREQ(e.what(), "Cannot read a contact from a nil stream !");
  }
  try {
    contact.SaveToStream(nullptr);
    ADD_FAILURE();
  } catch (const EAddressBookError& e) {
    EXPECT_STREQ(e.what(), "Cannot save a contact to a nil stream !");
  }
}

// A large file that is not a contact file (zeros, junk) is refused at its first record, before
// the rest is read, instead of being read as millions of empty records. After good records,
// the same junk is refused at the first bad record and the good ones stay in the book.
TEST_F(AddressBookFile, LargeJunkIsRefusedQuickly) {
  Image good;
  good.i32(1).i32(6).str("A").i32(1).str("Ann").str("a@x").date(1).byte(1).i32(0).byte(0);
  struct Case {
    std::string head;
    uintmax_t size;
    int contacts;
  } cases[] = {
      {"", 200u << 20, 0},
      {std::string("\x01\0\0\0\xff\xff\xff\xff", 8), 200u << 20, 0},
      {good.bytes, 8u << 20, 1},
  };
  for (const Case& c : cases) {
    Write(c.head);
    fs::resize_file(Path(), c.size);  // the rest reads as zeros
    TAddressBook book;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(book.LoadFromFile(Path()), EAddressBookError);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    if (c.contacts == 0) {
      EXPECT_LT(ms, 300);
    }
    EXPECT_EQ(book.Count(), c.contacts);
  }
}

TEST_F(AddressBookFile, FailedSaveKeepsThePreviousBook) {
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", 0, 0);
  book.SaveToFile(Path());
  const std::string before = Read();
  // The target cannot be replaced (it is a folder holding a file): the save fails and leaves
  // neither a half-written book nor a temporary file behind.
  fs::create_directories(dir_ / "blocked.adb");
  Write("x", "blocked.adb/keep");
  book.AddAddress("Bo Ek", "bo@x.com", 0, 0);
  EXPECT_THROW(book.SaveToFile(Path("blocked.adb")), EAddressBookError);
  EXPECT_THROW(book.SaveToFile(Path("no-such-folder/AddressBook.adb")), EAddressBookError);
  EXPECT_EQ(Read(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
  // A path is a path of this file system: a backslash in it is a character of the name (a
  // data folder named a\b is that folder, not a/b).
  fs::create_directories(dir_ / "a\\b");
  fs::create_directories(dir_ / "a" / "b");
  book.SaveToFile((dir_ / "a\\b").string() + "/AddressBook.adb");
  EXPECT_FALSE(fs::exists(dir_ / "a" / "b" / "AddressBook.adb"));
  TAddressBook loaded;
  loaded.LoadFromFile((dir_ / "a\\b").string() + "/AddressBook.adb");
  EXPECT_EQ(loaded.Count(), 2);
}

TEST_F(AddressBookFile, ABookReachedThroughALinkStaysWhereTheLinkPoints) {
  fs::create_directories(dir_ / "shared");
  TAddressBook book;
  book.AddAddress("Ann Lee", "ann@x.com", 0, 0);
  book.SaveToFile(Path("shared/AddressBook.adb"));
  fs::create_symlink("shared/AddressBook.adb", Path());
  book.AddAddress("Bo Ek", "bo@x.com", 0, 0);
  book.SaveToFile(Path());
  EXPECT_TRUE(fs::is_symlink(Path()));
  TAddressBook loaded;
  loaded.LoadFromFile(Path("shared/AddressBook.adb"));
  EXPECT_EQ(loaded.Count(), 2);
}
