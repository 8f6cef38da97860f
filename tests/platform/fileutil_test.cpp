/*
 * Checks the packing of DOS dates, the setting and reading of file dates, and wildcard searches on
 * a small folder tree. The tree lives in a temporary folder named after the process ID and is
 * removed at the end. File dates go through the same two-second steps as DOS dates.
 */
#include "platform/fileutil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace corvana;

TEST(FileUtil, DosDateTime) {
  // 2004-03-15 13:45:58 (seconds field 29) -> 58.499 s
  uint32_t d = (24u << 25) | (3u << 21) | (15u << 16) | (13u << 11) | (45u << 5) | 29u;
  // The year field counts from 1980, so 24 gives 2004, and the seconds field counts pairs, so 29
  // gives 58.
  DateTimeParts p = DecodeDateTime(DosDateTimeToDateTime(d));
  EXPECT_EQ(p.year, 2004);
  EXPECT_EQ(p.month, 3);
  EXPECT_EQ(p.day, 15);
  EXPECT_EQ(p.hour, 13);
  EXPECT_EQ(p.minute, 45);
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.msec, 499);
  EXPECT_EQ(DateTimeToDosDateTime(DosDateTimeToDateTime(d)), d);
}

TEST(FileUtil, FileDatesAndFindFiles) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("fileutil-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.txt") << "a";
  std::ofstream(dir / "sub" / "b.txt") << "bb";
  std::ofstream(dir / "c.eml") << "c";

  std::string file = (dir / "a.txt").string();
  TDateTime when = EncodeDateTime(2003, 7, 1, 10, 20, 31);
  ASSERT_EQ(SetFileDateTime(file, when), 0);
  TDateTime back = 0;
  ASSERT_EQ(GetFileDateTime(file, back), 0);
  // Second 31 falls in pair 15, which reads back as 30.499.
  EXPECT_NEAR(back, EncodeDateTime(2003, 7, 1, 10, 20, 30, 499), 1e-9);
  EXPECT_NE(GetFileDateTime((dir / "missing").string(), back), 0);

  TKRTSearchRecArray found;
  FindFiles(dir.string() + "/*.txt", false, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "a.txt");
  EXPECT_EQ(found[0].Size, 1);
  FindFiles(dir.string() + "/*", true, found);
  EXPECT_EQ(found.size(), 4u);  // a.txt, c.eml, sub, sub/b.txt
  // The array still holds four entries here, so a search without matches must empty it.
  FindFiles(dir.string() + "/*.none", true, found);
  EXPECT_TRUE(found.empty());
  fs::remove_all(dir);
}
