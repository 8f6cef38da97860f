// Loads arbitrary bytes as an address book, uses it, saves it and loads it again: the second
// load must give the same book (with the excluded addresses in reverse order, as every load
// reverses them).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "contacts/mailaddresses.h"

using namespace corvana;

namespace {

const std::string& Folder() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/corvana-fuzz-adb-XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d) std::abort();
    return std::string(d);
  }();
  return dir;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "address book mismatch: %s\n", what);
    std::abort();
  }
}

void Compare(const TAddressBook& a, const TAddressBook& b) {
  Check(a.Count() == b.Count(), "count");
  for (int i = 0; i < a.Count(); ++i) {
    const TContact* x = a.Contact(i);
    const TContact* y = b.Contact(i);
    Check(x->ContactName() == y->ContactName(), "contact name");
    Check(x->Hidden == y->Hidden, "hidden");
    Check(x->Entries().size() == y->Entries().size(), "entry count");
    for (size_t k = 0; k < x->Entries().size(); ++k) {
      const auto& e = x->Entries()[k];
      const auto& f = y->Entries()[k];
      Check(e.Name == f.Name && e.Address == f.Address && e.Flags == f.Flags, "entry");
      Check(std::memcmp(&e.LastDate, &f.LastDate, sizeof e.LastDate) == 0, "date");
    }
    const auto& ex = x->Excluded();
    const auto& ey = y->Excluded();
    Check(ex.size() == ey.size(), "excluded count");
    for (size_t k = 0; k < ex.size(); ++k) Check(ex[k] == ey[ey.size() - 1 - k], "excluded");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/AddressBook.adb";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  TAddressBook book;
  try {
    book.LoadFromFile(path);
  } catch (const EAddressBookError&) {
    // A damaged book keeps the contacts read before the damage.
  }
  // Use what was read: index it, look up every name and address, group a few more pairs.
  book.Reindex();
  for (int i = 0; i < book.Count() && i < 64; ++i) {
    const TContact* c = book.Contact(i);
    for (const auto& e : c->Entries()) {
      book.ResolveDisplayName(e.Name, e.Address);
      book.FindByDisplayName(e.Name);
    }
    (void)c->NamesText();
    (void)c->AddressesText();
    (void)c->LastUsedEntry();
  }
  std::vector<TContactListItem> items;
  book.FillContactList(items, nullptr, cloShowHidden | cloSuspiciousOnly, 0.0, nullptr, "a, b",
                       false);
  // Saved and loaded as it is now.
  book.SaveToFile(path);
  TAddressBook again;
  again.LoadFromFile(path);
  Compare(book, again);
  if (book.Count() > 0) {
    const TContact* c = book.Contact(0);
    if (!c->Entries().empty())
      book.AddAddress(c->Entries()[0].Name + " x", c->Entries()[0].Address, 1, 2);
    book.AddAddress("New Person", "new@x.com", 0, 0);
  }
  return 0;
}
