/*
 * Checks the state behind the profile choice dialog without showing a window. Request builds the
 * input, TProfileChoice is constructed from it, setters stand in for the user's clicks, and
 * Confirm or Cancel yields the TChooseProfileResult. The use-default box drives much of the rest:
 * it hides the list, makes OK available without a selection, and clears apply-to-all when
 * unchecked. The last test covers FitCaptionEnd, which shortens a caption from the front until a
 * caller's predicate accepts it.
 */
#include "archive/profilechoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvana {
namespace {

// The IDs 7, 3 and 12 differ from the list positions 0, 1 and 2, so a mix-up of index and ID makes
// a test fail.
TChooseProfileRequest Request(bool applyToAllEnabled, bool useDefaultChecked, bool rebuild = true) {
  TChooseProfileRequest r;
  r.Caption = "Archiving profile for Inbox";
  r.ApplyToAllEnabled = applyToAllEnabled;
  r.UseDefaultChecked = useDefaultChecked;
  r.AutoRebuildIndex = rebuild;
  r.Profiles = {{7, "By sender"}, {3, "Monthly"}, {12, "Zip"}};
  return r;
}

TEST(ProfileChoiceTest, StartsFromTheRequest) {
  struct Case {
    bool applyEnabled, useDefault, rebuild;
  };
  for (Case c : std::vector<Case>{
           {false, false, true}, {true, false, false}, {false, true, true}, {true, true, false}}) {
    SCOPED_TRACE(testing::Message() << c.applyEnabled << c.useDefault << c.rebuild);
    TProfileChoice m(Request(c.applyEnabled, c.useDefault, c.rebuild));
    EXPECT_EQ(m.Caption(), "Archiving profile for Inbox");
    ASSERT_EQ(m.Items().size(), 3u);
    EXPECT_EQ(m.Items()[0].Name, "By sender");
    EXPECT_EQ(m.Items()[2].ID, 12);
    EXPECT_EQ(m.UseDefault(), c.useDefault);
    // The use-default box can be changed only if the request checked it, and apply-to-all starts
    // with the same value even where its own box is disabled.
    EXPECT_EQ(m.UseDefaultEnabled(), c.useDefault);
    EXPECT_EQ(m.ApplyToAll(), c.useDefault);
    EXPECT_EQ(m.ApplyToAllEnabled(), c.applyEnabled);
    EXPECT_FALSE(m.SetAsDefault());
    EXPECT_EQ(m.RebuildIndex(), c.rebuild);
    EXPECT_EQ(m.Selected(), -1);
    EXPECT_EQ(m.ProfileChoiceVisible(), !c.useDefault);
    EXPECT_EQ(m.OKEnabled(), c.useDefault);
  }
}

TEST(ProfileChoiceTest, UseDefaultTogglesTheChoiceAndClearsApplyToAll) {
  TProfileChoice m(Request(true, true));
  m.SetUseDefault(false);
  EXPECT_TRUE(m.ProfileChoiceVisible());
  EXPECT_FALSE(m.ApplyToAll());
  // The list is visible again but nothing is selected yet, so there is no answer to confirm.
  EXPECT_FALSE(m.OKEnabled());
  m.SetApplyToAll(true);  // still enabled: the chosen profile for every folder
  m.SetUseDefault(true);
  EXPECT_FALSE(m.ProfileChoiceVisible());
  EXPECT_TRUE(m.ApplyToAll());  // checking does not touch it
  EXPECT_TRUE(m.OKEnabled());

  // Disabled boxes do not change.
  TProfileChoice fixed(Request(false, false));
  fixed.SetUseDefault(true);
  fixed.SetApplyToAll(true);
  EXPECT_FALSE(fixed.UseDefault());
  EXPECT_FALSE(fixed.ApplyToAll());
  EXPECT_TRUE(fixed.ProfileChoiceVisible());
}

TEST(ProfileChoiceTest, SelectionEnablesOK) {
  TProfileChoice m(Request(false, false));
  m.Select(1);
  EXPECT_TRUE(m.OKEnabled());
  // The list has positions 0 to 2. An index outside it clears the selection and does not keep the
  // earlier one.
  m.Select(3);  // beyond the list
  EXPECT_EQ(m.Selected(), -1);
  EXPECT_FALSE(m.OKEnabled());
  // SelectID looks up the position: ID 12 is the third entry, index 2. An unknown ID clears the
  // selection.
  m.SelectID(12);
  EXPECT_EQ(m.Selected(), 2);
  m.SelectID(99);
  EXPECT_EQ(m.Selected(), -1);
}

// The answer for each state of the dialog.
TEST(ProfileChoiceTest, AnswerOnOK) {
  struct Case {
    const char* name;
    bool applyEnabled, requestDefault;  // the request
    bool useDefault, applyToAll, setAsDefault, rebuild;
    int select;  // index, -1 none
    // expected
    bool ok, error;
    int32_t id;
    bool resUseDefault, resSetAsDefault, resNoQuestions;
  };
  // Values follow the field order of Case. In "selected, for all folders" index 2 gives ID 12, and
  // apply-to-all comes back as NoQuestions. With default profiles in use, ProfileID is -1 and
  // set-as-default is dropped, even if a list entry is selected.
  const std::vector<Case> cases = {
      {"selected profile", false, false, false, false, false, true, 1, true, false, 3, false, false,
       false},
      {"selected, set as default", false, false, false, false, true, false, 0, true, false, 7,
       false, true, false},
      {"selected, for all folders", true, false, false, true, true, true, 2, true, false, 12, false,
       true, true},
      {"default profiles for all", true, true, true, true, false, true, -1, true, false, -1, true,
       false, true},
      {"default, set-as-default ignored", true, true, true, false, true, false, 1, true, false, -1,
       true, false, false},
      {"default unchecked, nothing selected", true, true, false, false, true, true, -1, false, true,
       -1, false, false, false},
      {"nothing at all", false, false, false, false, false, true, -1, false, true, -1, false, false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TProfileChoice m(Request(c.applyEnabled, c.requestDefault));
    // Goes before SetApplyToAll, because unchecking use-default clears apply-to-all and would
    // overwrite a value set earlier.
    m.SetUseDefault(c.useDefault);
    m.SetApplyToAll(c.applyToAll);
    m.SetSetAsDefault(c.setAsDefault);
    m.SetRebuildIndex(c.rebuild);
    m.Select(c.select);
    std::vector<std::string> errors;
    TChooseProfileResult r = m.Confirm([&](const std::string& e) { errors.push_back(e); });
    EXPECT_EQ(r.OK, c.ok);
    EXPECT_EQ(r.ProfileID, c.id);
    if (c.error) {
      EXPECT_EQ(errors, std::vector<std::string>{"Internal error in profile settings"});
      // After an error only OK, ProfileID and the message are specified, so the other result
      // fields are not compared.
      continue;
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(r.UseDefaultProfiles, c.resUseDefault);
    EXPECT_EQ(r.SetAsDefault, c.resSetAsDefault);
    EXPECT_EQ(r.NoQuestions, c.resNoQuestions);
    EXPECT_EQ(r.AutoRebuildIndex, c.rebuild);
  }
}

TEST(ProfileChoiceTest, CancelChoosesNothing) {
  TChooseProfileResult r = TProfileChoice::Cancel();
  EXPECT_FALSE(r.OK);
  EXPECT_EQ(r.ProfileID, -1);
}

TEST(ProfileChoiceTest, LongCaptionsKeepTheirEnd) {
  // Builds a predicate that accepts up to n bytes, in place of measuring text on screen.
  auto within = [](size_t n) { return [n](const std::string& s) { return s.size() <= n; }; };
  EXPECT_EQ(FitCaptionEnd("Archiving profile for Inbox", within(40)),
            "Archiving profile for Inbox");
  // The dots count towards the limit: three plus the nine of "for Inbox" make exactly 12.
  EXPECT_EQ(FitCaptionEnd("Archiving profile for Inbox", within(12)), "...for Inbox");
  // Even the bare dots exceed two bytes, yet they are returned as the shortest possible result.
  EXPECT_EQ(FitCaptionEnd("Archiving profile for Inbox", within(2)), "...");
  // Characters, not bytes, are dropped: never half of "é".
  std::vector<std::string> tried;
  // Records each candidate to pin down the order: the whole text first, then one more leading
  // character dropped per try. The accented letter takes two bytes and goes in one step, until
  // "...z" fits with four bytes.
  std::string shown = FitCaptionEnd("ab\xC3\xA9z", [&](const std::string& s) {
    tried.push_back(s);
    return s.size() <= 4;
  });
  EXPECT_EQ(shown, "...z");
  EXPECT_EQ(tried,
            (std::vector<std::string>{"ab\xC3\xA9z", "...b\xC3\xA9z", "...\xC3\xA9z", "...z"}));
}

}  // namespace
}  // namespace corvana
