/*
 * Checks how command-line words become keys and values: a dash starts a key, the words after it
 * are its values, and words before the first key go under the empty key.
 */
#include "shell/runparams.h"

#include <gtest/gtest.h>

#include "platform/error.h"

using namespace corvana;

TEST(RunParams, KeysValuesAndCase) {
  TRunParams p({"-P", "Mail", "-p", "mail", "-ASF", "-fps", " Set 1 "}, "/opt/corvana/corvana");
  EXPECT_EQ(p.KeyCount(), 4);  // "", p, asf, fps
  EXPECT_TRUE(p.HasParam("p"));
  EXPECT_EQ(p.ParamValue("P", 0), "Mail");
  // Values are compared without regard to case as well: "mail" repeats "Mail", so the second -p
  // adds nothing and the first spelling stays.
  EXPECT_EQ(p.Values("p")->size(), 1u);
  EXPECT_EQ(p.ParamValue("asf", 0), "");
  EXPECT_EQ(p.ParamValue("fps", 0), "Set 1");
  EXPECT_THROW(p.ParamValue("x", 0), Exception);
  try {
    p.ParamText("x");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Parameter does not exist");
  }
}

TEST(RunParams, BareValuesAndSingleDash) {
  TRunParams p({"-", "/home/u/Inbox.dbx"}, "/opt/corvana/corvana");
  EXPECT_EQ(p.KeyCount(), 1);
  EXPECT_EQ(p.ParamValue("", 0), "/home/u/Inbox.dbx");
  TRunParams q({"a", "b", "-i"}, "/x/corvana");
  EXPECT_EQ(q.ParamText(""), "a\r\nb");
  EXPECT_EQ(q.ParamValue("i", 0), "");
}

TEST(RunParams, WordsOfTheProgramPathAreSkipped) {
  TRunParams p({"/opt/Program", "-a"}, "/opt/Program Files/corvana");
  EXPECT_EQ(p.ParamValue("", 0), "");
  EXPECT_TRUE(p.HasParam("a"));
}
