/*
 * Checks how line-separated extension lists decide which file names pass, and how such a list is
 * edited before it becomes filter text. The filter tests hand raw text straight to the matching
 * functions, while the list tests load text into a TExtensionList, toggle sets of extensions in it
 * and read back its order, marks and text. Each test is a table or short sequence of inputs with
 * the exact result expected.
 */
#include "archive/extfilters.h"

#include <gtest/gtest.h>

#include "archive/qvprofiles.h"

namespace corvana {
namespace {

// An empty include text lets every name through, yet a blank line inside a non-empty one stands
// for names without an extension. Only the last extension counts, so "setup.exe.txt" passes an
// exclude of "exe".
TEST(ExtensionFilters, IncludeAndExcludeTestsOnFileNames) {
  struct {
    const char* include;
    const char* exclude;
    const char* file;
    bool passes;
  } cases[] = {
      {"jpg", "", "photo.JPG", true},
      {"jpg", "", "doc.pdf", false},
      {"", "exe", "setup.EXE", false},
      {"", "exe", "setup.exe.txt", true},
      {"", "exe", "readme", true},
      {"", "", "anything.bin", true},
      {"JPG\r\ngif", "", "a.gif", true},      // the list is compared lower-cased
      {"jpg\r\ngif", "gif", "a.gif", false},  // both lists in force
      {".jpg", "", "photo.jpg", false},       // a typed dot is kept and never matches
      {" jpg", "", "photo.jpg", false},       // lines are not trimmed
      {"jpg", "", "noext", false},            // the empty extension ...
      {"jpg\r\n\r\npng", "", "noext", true},  // ... is listed by an empty line only
      {"jpg", "", "dir.jpg\\noext", false},   // a dot of a folder is no extension
      {"gz", "", "x.tar.gz", true},
      {"jpg\npng\rgif", "", "a.png", true},  // any line break separates
  };
  for (const auto& c : cases) {
    TQVProfileData d;
    d.IncludeExtensions = c.include;
    d.ExcludeExtensions = c.exclude;
    EXPECT_EQ(PassesExtensionFilters(d, c.file), c.passes)
        << "include '" << c.include << "' exclude '" << c.exclude << "' file " << c.file;
  }
  EXPECT_TRUE(ExtensionListed("a\r\nb\r\n", "x.b"));
  EXPECT_FALSE(ExtensionListed("a\r\nb\r\n", "x"));  // a break at the end adds no empty line
}

// Joins the items in list order, so one string comparison checks order, case and red marks
// together; an empty list gives "".
std::string Marked(const TExtensionList& l) {
  std::string s;
  for (const auto& item : l.Items()) {
    if (!s.empty()) s += ",";
    s += item.Text + (item.Red ? "*" : "");
  }
  return s;
}

// If at least one typed entry is missing, the missing ones are added in red; if all are present,
// all are removed. From "exe", " Doc ; EXE," adds only Doc, giving "Doc*,exe", and "doc;exe" then
// empties the list.
TEST(ExtensionFilters, ToggleAddsMissingOrRemovesAllWithRedMarks) {
  const char* images = kQuickExtensionSets[2].Extensions;
  ASSERT_STREQ(kQuickExtensionSets[2].Caption, "Images");
  struct Step {
    const char* text;
    const char* result;  // items in list order, "*" = red
  };
  struct {
    const char* what;
    const char* start;
    std::vector<Step> steps;
  } cases[] = {
      {"images twice", "", {{images, "bmp*,gif*,jpeg*,jpg*,pic*,png*,psd*"}, {images, ""}}},
      {"images with jpg present", "jpg", {{images, "bmp*,gif*,jpeg*,jpg,pic*,png*,psd*"}}},
      {"typed entries keep their case, compare without it",
       "exe",
       {{" Doc ; EXE,\r\ndoc", "Doc*,exe"}, {"doc;exe", ""}}},
      {"a second toggle clears the earlier marks",
       "",
       {{"zip", "zip*"}, {"rar", "rar*,zip"}, {"mov", "mov*,rar,zip"}}},
      {"removing only what is present", "avi\r\nmov\r\nmpg", {{"mov,avi", "mpg"}}},
      {"empty entries decide nothing", "exe", {{"exe,,", ""}, {",;", ""}}},
  };
  for (const auto& c : cases) {
    TExtensionList l;
    l.SetText(c.start);
    // The steps share one list, so each expected result builds on the one before.
    for (const Step& s : c.steps) {
      ToggleExtensions(l, s.text);
      EXPECT_EQ(Marked(l), s.result) << c.what << ": " << s.text;
    }
  }
}

TEST(ExtensionFilters, DialogListsLoadSortedAndStoreTrimmedLines) {
  TExtensionList l;
  l.SetText("png\r\nGIF\r\njpg");
  EXPECT_EQ(Marked(l), "GIF,jpg,png");
  EXPECT_EQ(l.Text(), "GIF\r\njpg\r\npng");
  ToggleExtensions(l, "bmp");
  EXPECT_EQ(l.Text(), "bmp\r\nGIF\r\njpg\r\npng");
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Text(), "");
}

}  // namespace
}  // namespace corvana
