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
#include <sstream>

namespace corvana {
namespace {

namespace fs = std::filesystem;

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
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 64 * 1024;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    TArchiveWriter w;
    std::string big(1 << 20, 'x');
    if (w.WriteNew(dir_ + "/big.eml", big) != EFBIG) _exit(11);
    TArchiveWriter::TNewFile f(w);
    if (f.Open(dir_ + "/copy.dbx", true) != 0) _exit(12);
    if (f.Write(big) != EFBIG) _exit(13);
    f.Discard();
    if (w.WriteNew(dir_ + "/small.eml", "ok") != 0) _exit(14);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"small.eml"});
}

}  // namespace
}  // namespace corvana
