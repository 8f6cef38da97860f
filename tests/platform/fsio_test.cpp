#include "platform/fsio.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace corvana {
namespace {

namespace fs = std::filesystem;

// Runs f in a child process whose files may not grow past 64 KiB (a full disk, played by a
// file-size limit) and gives its exit status: f's value, 10 when the limit could not be set,
// -1 when the child was killed.
int WithFileSizeLimit(const std::function<int()>& f) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 64 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    _exit(f());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class FsioTest : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/corvana-fsio-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Read(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Names in a folder, hidden ones too.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> r;
    for (auto& e : fs::directory_iterator(folder)) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
  }
  std::string dir_;
};

TEST_F(FsioTest, WritesNewFilesWholeWithTheirDateAndNeverReplaces) {
  TArchiveWriter w(dir_ + "/root/");
  const std::string target = dir_ + "/root/a/b\\c/mail.eml";
  ASSERT_EQ(w.WriteNew(target, "first", 1000000000), 0);
  EXPECT_EQ(Read(target), "first");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
  mode_t um = ::umask(0);
  ::umask(um);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~um);
  // A backslash is a character of a folder name.
  EXPECT_TRUE(fs::is_directory(dir_ + "/root/a/b\\c"));

  EXPECT_EQ(w.WriteNew(target, "second"), EEXIST);
  EXPECT_EQ(Read(target), "first");
  EXPECT_EQ(w.FilesWritten(), 1);
  EXPECT_EQ(w.BytesWritten(), 5);
  // Nothing else is left in the folder.
  EXPECT_EQ(Names(dir_ + "/root/a/b\\c"), std::vector<std::string>{"mail.eml"});
}

TEST_F(FsioTest, NothingIsCreatedThroughALinkBelowTheRoot) {
  fs::create_directories(dir_ + "/root");
  fs::create_directories(dir_ + "/elsewhere");
  fs::create_directory_symlink(dir_ + "/elsewhere", dir_ + "/root/Inbox");
  // The root itself may be reached through a link.
  fs::create_directory_symlink(dir_ + "/root", dir_ + "/rootlink");
  TArchiveWriter w(dir_ + "/rootlink");
  EXPECT_EQ(w.WriteNew(dir_ + "/rootlink/Inbox/x.eml", "x"), ELOOP);
  EXPECT_EQ(w.WriteNew(dir_ + "/rootlink/Inbox/sub/x.eml", "x"), ELOOP);
  EXPECT_TRUE(fs::is_empty(dir_ + "/elsewhere"));
  EXPECT_EQ(w.WriteNew(dir_ + "/rootlink/Sent/x.eml", "x"), 0);
  EXPECT_TRUE(fs::exists(dir_ + "/root/Sent/x.eml"));
  // A link at the file's own name is an existing entry.
  fs::create_symlink(dir_ + "/elsewhere/target", dir_ + "/root/Sent/y.eml");
  EXPECT_EQ(w.WriteNew(dir_ + "/rootlink/Sent/y.eml", "y"), EEXIST);
  EXPECT_FALSE(fs::exists(dir_ + "/elsewhere/target"));
  // A file where a folder should be.
  EXPECT_EQ(w.WriteNew(dir_ + "/rootlink/Sent/x.eml/z.eml", "z"), ENOTDIR);
}

TEST_F(FsioTest, FifosAreNeverOpened) {
  const std::string fifo = dir_ + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(TArchiveWriter::OpenRegularForReading(fifo), -1);
  EXPECT_EQ(TArchiveWriter::EntryKind(fifo), ekOther);
  EXPECT_EQ(TArchiveWriter::ModTime(fifo), -1);
  uint64_t h = 0;
  int64_t size = 0;
  EXPECT_FALSE(TArchiveWriter::HashFile(fifo, h, size));
  TArchiveWriter w;
  EXPECT_EQ(w.WriteNew(fifo, "x"), EEXIST);
  fs::create_symlink(fifo, dir_ + "/link");
  EXPECT_EQ(TArchiveWriter::OpenRegularForReading(dir_ + "/link"), -1);
}

TEST_F(FsioTest, StreamedFilesAppearOnlyWhenCommitted) {
  TArchiveWriter w;
  const std::string target = dir_ + "/copy/Inbox.dbx";
  {
    TArchiveWriter::TNewFile f(w);
    ASSERT_EQ(f.Open(target, false), 0);
    ASSERT_EQ(f.Write("half"), 0);
  }  // abandoned
  EXPECT_TRUE(fs::is_empty(dir_ + "/copy"));

  {
    TArchiveWriter::TNewFile f(w);
    ASSERT_EQ(f.Open(target, false), 0);
    ASSERT_EQ(f.Write("old "), 0);
    ASSERT_EQ(f.Write("copy"), 0);
    ASSERT_EQ(f.Commit(1200000000), 0);
  }
  EXPECT_EQ(Read(target), "old copy");
  EXPECT_EQ(TArchiveWriter::ModTime(target), 1200000000);

  // Replacing: the old copy stays until the new one is complete.
  {
    TArchiveWriter::TNewFile f(w);
    ASSERT_EQ(f.Open(target, true), 0);
    ASSERT_EQ(f.Write("new"), 0);
    EXPECT_EQ(Read(target), "old copy");
    f.Discard();
  }
  EXPECT_EQ(Read(target), "old copy");
  EXPECT_EQ(Names(dir_ + "/copy"), std::vector<std::string>{"Inbox.dbx"});
  {
    TArchiveWriter::TNewFile f(w);
    ASSERT_EQ(f.Open(target, true), 0);
    ASSERT_EQ(f.Write("new copy"), 0);
    ASSERT_EQ(f.Commit(), 0);
  }
  EXPECT_EQ(Read(target), "new copy");
  EXPECT_EQ(Names(dir_ + "/copy"), std::vector<std::string>{"Inbox.dbx"});
  // Never over a link.
  fs::create_symlink(target, dir_ + "/copy/link.dbx");
  TArchiveWriter::TNewFile f(w);
  ASSERT_EQ(f.Open(dir_ + "/copy/link.dbx", true), 0);
  ASSERT_EQ(f.Write("x"), 0);
  EXPECT_EQ(f.Commit(), EEXIST);
  EXPECT_EQ(Read(target), "new copy");
  EXPECT_EQ(w.FilesWritten(), 2);
}

TEST_F(FsioTest, NumberingRemembersHowFarItGot) {
  TArchiveWriter w;
  int looks = 0;
  auto name = [&](int n) {
    ++looks;
    return dir_ + "/r" + std::to_string(n) + ".eml";
  };
  for (int i = 0; i < 200; ++i) {
    int n = w.NextFreeNumber("r", 0, name);
    ASSERT_EQ(n, i);
    ASSERT_EQ(w.WriteNew(name(n), "x"), 0);
  }
  // Each number was looked at about twice (once to find it free, once to write it), not i times.
  EXPECT_LT(looks, 200 * 3);
  // A file made by someone else is passed over.
  std::ofstream(dir_ + "/r200.eml") << "other";
  EXPECT_EQ(w.NextFreeNumber("r", 0, name), 201);
}

TEST_F(FsioTest, AFolderRemovedDuringTheRunIsMadeAgain) {
  TArchiveWriter w(dir_);
  ASSERT_EQ(w.WriteNew(dir_ + "/a/1.eml", "1"), 0);
  fs::remove_all(dir_ + "/a");
  EXPECT_EQ(w.WriteNew(dir_ + "/a/2.eml", "2"), 0);
  EXPECT_EQ(Read(dir_ + "/a/2.eml"), "2");
}

TEST_F(FsioTest, AFileSizeLimitGivesAnErrorAndLeavesNothing) {
  // The limit stands in for a full disk: the write fails with an error (the signal is ignored)
  // and neither the file nor a temporary file remains.
  EXPECT_EQ(WithFileSizeLimit([&] {
              TArchiveWriter w;
              std::string big(1 << 20, 'x');
              if (w.WriteNew(dir_ + "/big.eml", big) != EFBIG) return 11;
              TArchiveWriter::TNewFile f(w);
              if (f.Open(dir_ + "/copy.dbx", true) != 0) return 12;
              if (f.Write(big) != EFBIG) return 13;
              f.Discard();
              if (w.WriteNew(dir_ + "/small.eml", "ok") != 0) return 14;
              return 0;
            }),
            0);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"small.eml"});
}

// ---- the program's own files ----------------------------------------------------------------

TEST_F(FsioTest, ReplacingKeepsTheModeAndLeavesNoTemporaryFile) {
  const std::string file = dir_ + "/settings.ini";
  ASSERT_EQ(ReplaceFileContents(file, "one"), 0);  // made when missing
  EXPECT_EQ(Read(file), "one");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_EQ(ReplaceFileContents(file, "two, longer"), 0);
  EXPECT_EQ(Read(file), "two, longer");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The same content again: the file stays as it is (same file, no write); a content that
  // only begins the same, or is longer, replaces it.
  ASSERT_EQ(ReplaceFileContents(file, "two, longer"), 0);
  struct stat again {};
  ASSERT_EQ(::stat(file.c_str(), &again), 0);
  EXPECT_EQ(again.st_ino, st.st_ino);
  ASSERT_EQ(ReplaceFileContents(file, "two, longes"), 0);
  EXPECT_EQ(Read(file), "two, longes");
  ASSERT_EQ(ReplaceFileContents(file, "two, longest"), 0);
  EXPECT_EQ(Read(file), "two, longest");
  ASSERT_EQ(ReplaceFileContents(file, ""), 0);
  EXPECT_EQ(Read(file), "");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"settings.ini"});

  fs::create_directory(dir_ + "/folder");
  EXPECT_EQ(ReplaceFileContents(dir_ + "/folder", "x"), EISDIR);
  EXPECT_EQ(ReplaceFileContents(dir_ + "/missing/a.ini", "x"), ENOENT);
  // A device is written into, not replaced.
  EXPECT_EQ(ReplaceFileContents("/dev/null", "x"), 0);
}

TEST_F(FsioTest, ReplacingThroughALinkReplacesTheFileItNames) {
  fs::create_directory(dir_ + "/real");
  fs::create_directory(dir_ + "/conf");
  std::ofstream(dir_ + "/real/book.adb") << "old";
  // A relative link in another folder, and a link to that link.
  fs::create_symlink("../real/book.adb", dir_ + "/conf/book.adb");
  fs::create_symlink("conf/book.adb", dir_ + "/second");
  ASSERT_EQ(ReplaceFileContents(dir_ + "/conf/book.adb", "new"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ + "/conf/book.adb"));
  EXPECT_EQ(Read(dir_ + "/real/book.adb"), "new");
  ASSERT_EQ(ReplaceFileContents(dir_ + "/second", "newer"), 0);
  EXPECT_TRUE(fs::is_symlink(dir_ + "/second"));
  EXPECT_EQ(Read(dir_ + "/real/book.adb"), "newer");
  EXPECT_EQ(Names(dir_ + "/real"), std::vector<std::string>{"book.adb"});
  EXPECT_EQ(Names(dir_ + "/conf"), std::vector<std::string>{"book.adb"});
  // A link that names nothing yet: the file it names is made.
  fs::create_symlink("real/made.adb", dir_ + "/dangling");
  ASSERT_EQ(ReplaceFileContents(dir_ + "/dangling", "made"), 0);
  EXPECT_EQ(Read(dir_ + "/real/made.adb"), "made");
  // A loop of links is an error, not a hang.
  fs::create_symlink("loop2", dir_ + "/loop1");
  fs::create_symlink("loop1", dir_ + "/loop2");
  EXPECT_EQ(ReplaceFileContents(dir_ + "/loop1", "x"), ELOOP);
}

TEST_F(FsioTest, AFailedReplaceLeavesTheOldFileWhole) {
  const std::string file = dir_ + "/profiles.qvp";
  std::ofstream(file) << "old content";
  // A full disk.
  EXPECT_EQ(WithFileSizeLimit([&] {
              return ReplaceFileContents(file, std::string(1 << 20, 'x')) == EFBIG ? 0 : 11;
            }),
            0);
  EXPECT_EQ(Read(file), "old content");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"profiles.qvp"});

  // A folder that has become read-only (the superuser writes anyway).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
    EXPECT_EQ(ReplaceFileContents(file, "new"), EACCES);
    ::chmod(dir_.c_str(), 0755);
    EXPECT_EQ(Read(file), "old content");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"profiles.qvp"});
  }
}

TEST_F(FsioTest, NewFilesNeverReplaceAnything) {
  const std::string file = dir_ + "/report.html";
  ASSERT_EQ(WriteNewFile(file, "first", 1100000000), 0);
  EXPECT_EQ(Read(file), "first");
  EXPECT_EQ(FileModTime(file), 1100000000);
  fs::create_directory(dir_ + "/folder");
  fs::create_symlink("nowhere", dir_ + "/dangling");
  for (const char* name : {"/report.html", "/folder", "/dangling"})
    EXPECT_EQ(WriteNewFile(dir_ + name, "second"), EEXIST) << name;
  EXPECT_EQ(Read(file), "first");
  EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));  // the link was not followed
  EXPECT_EQ(WriteNewFile(dir_ + "/missing/a", "x"), ENOENT);
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dangling", "folder", "report.html"}));
}

TEST_F(FsioTest, CopiesFollowTheirRule) {
  const std::string source = dir_ + "/source";
  std::ofstream(source) << std::string(200000, 's');
  ASSERT_EQ(SetFileModTime(source, 1000000000), 0);
  ASSERT_EQ(CopyFile(source, dir_ + "/kept", TOverwrite::Never, true), 0);
  EXPECT_EQ(Read(dir_ + "/kept"), Read(source));
  EXPECT_EQ(FileModTime(dir_ + "/kept"), 1000000000);
  EXPECT_EQ(CopyFile(source, dir_ + "/kept", TOverwrite::Never), EEXIST);

  std::ofstream(dir_ + "/replaced") << "old";
  ASSERT_EQ(CopyFile(source, dir_ + "/replaced", TOverwrite::Replace), 0);
  EXPECT_EQ(Read(dir_ + "/replaced"), Read(source));
  EXPECT_NE(FileModTime(dir_ + "/replaced"), 1000000000);

  fs::create_directory(dir_ + "/folder");
  EXPECT_EQ(CopyFile(dir_ + "/folder", dir_ + "/x", TOverwrite::Replace), EINVAL);
  EXPECT_EQ(CopyFile(dir_ + "/none", dir_ + "/x", TOverwrite::Replace), ENOENT);
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
}

TEST_F(FsioTest, MovingAsideTakesTheFirstFreeName) {
  const std::string file = dir_ + "/list.qvp";
  std::ofstream(file) << "1";
  EXPECT_EQ(MoveAside(file, ".damaged"), file + ".damaged");
  std::ofstream(file) << "2";
  fs::create_symlink("nowhere", file + ".damaged.2");  // taken, though it names nothing
  EXPECT_EQ(MoveAside(file, ".damaged"), file + ".damaged.3");
  EXPECT_EQ(Read(file + ".damaged"), "1");
  EXPECT_EQ(Read(file + ".damaged.3"), "2");
  EXPECT_TRUE(fs::is_symlink(file + ".damaged.2"));
  EXPECT_EQ(MoveAside(file, ".damaged"), "");  // nothing there any more
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FsioTest, ForceDirectoriesMakesEveryLevelWithTheMode) {
  const std::string deep = dir_ + "/a/b/c/";
  ASSERT_EQ(ForceDirectories(deep, 0700), 0);
  struct stat st {};
  for (const char* level : {"/a", "/a/b", "/a/b/c"}) {
    ASSERT_EQ(::stat((dir_ + level).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
  }
  EXPECT_EQ(ForceDirectories(deep), 0);  // already there
  std::ofstream(dir_ + "/file") << "x";
  EXPECT_EQ(ForceDirectories(dir_ + "/file/sub"), ENOTDIR);
  EXPECT_EQ(ForceDirectories(dir_ + "/file"), ENOTDIR);
}

// "The file exists" means a regular file, a link to one included; folders have their own test.
TEST_F(FsioTest, FileExistsMeansARegularFileAndFolderExistsAFolder) {
  std::ofstream(dir_ + "/file") << "x";
  fs::create_directory(dir_ + "/folder");
  fs::create_symlink(dir_ + "/file", dir_ + "/to-file");
  fs::create_symlink(dir_ + "/folder", dir_ + "/to-folder");
  fs::create_symlink(dir_ + "/none", dir_ + "/dangling");
  ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
  struct Row {
    std::string name;
    bool file, folder;
  } rows[] = {
      {"/file", true, false},      {"/folder", false, true},    {"/to-file", true, false},
      {"/to-folder", false, true}, {"/dangling", false, false}, {"/fifo", false, false},
      {"/missing", false, false},  {"/file/", false, false},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FileExists(dir_ + r.name), r.file) << r.name;
    EXPECT_EQ(FolderExists(dir_ + r.name), r.folder) << r.name;
  }
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FolderExists(""));
}

TEST_F(FsioTest, TemporaryPagesAreNewFilesUnderTheFirstFreeName) {
  const std::string stem = "fsio-test-" + std::to_string(::getpid());
  const std::string first = WriteTempPage("<p>one</p>", stem);
  const std::string second = WriteTempPage("<p>two</p>", stem);
  EXPECT_EQ(first.substr(first.rfind('/') + 1), stem + ".html");
  EXPECT_EQ(second.substr(second.rfind('/') + 1), stem + "-1.html");
  EXPECT_EQ(Read(first), "<p>one</p>");  // the first page is not replaced
  EXPECT_EQ(Read(second), "<p>two</p>");
  // A link at the next name is passed over, never written through.
  const std::string link = first.substr(0, first.rfind('/') + 1) + stem + "-2.html";
  fs::create_symlink(dir_ + "/target", link);
  const std::string third = WriteTempPage("three", stem);
  EXPECT_EQ(third.substr(third.rfind('/') + 1), stem + "-3.html");
  EXPECT_FALSE(fs::exists(dir_ + "/target"));
  for (const std::string& f : {first, second, link, third}) ::unlink(f.c_str());
}

}  // namespace
}  // namespace corvana
