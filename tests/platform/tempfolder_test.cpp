#include "platform/tempfolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/formatsize.h"

namespace corvana {
namespace {

// Since lstat does not follow links, a link counts as existing even if its target is gone, and a
// removed link counts as gone even if its target remains.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
// Masks off the file type and keeps the permission bits with setuid, setgid and sticky. A missing
// path gives 0.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
void WriteFile(const std::string& path) { std::ofstream(path) << "x"; }

class TempFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/corvana-tf-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base_ = tmpl;
  }
  // The permissions are restored first, because rm cannot empty a folder it may not read or enter.
  void TearDown() override {
    (void)!system(("chmod -R u+rwx '" + base_ + "' 2>/dev/null; rm -rf '" + base_ + "'").c_str());
  }
  std::string base_;
};

TEST_F(TempFolderTest, MakesAPrivateFolderAndReusesIt) {
  mode_t old = umask(0);  // a permissive umask must not widen the folder
  std::string folder = MakePrivateFolder(base_, "corvana-1");
  // The umask belongs to the whole process, so it is put back before any check can leave the test.
  umask(old);
  EXPECT_EQ(folder, base_ + "/corvana-1/");
  EXPECT_EQ(ModeOf(base_ + "/corvana-1"), 0700u);
  EXPECT_TRUE(IsPrivateFolder(base_ + "/corvana-1"));
  EXPECT_EQ(MakePrivateFolder(base_ + "/", "corvana-1"), folder);
}

// When the wanted name is taken by something unsuitable, MakePrivateFolder does not repair or
// replace it but returns a new folder; for the link its name is the wanted one plus "-" and a
// suffix.
TEST_F(TempFolderTest, RefusesFoldersThatAreNotOursAlone) {
  // A link planted under the name: never used, its target untouched.
  ASSERT_EQ(mkdir((base_ + "/target").c_str(), 0700), 0);
  ASSERT_EQ(symlink((base_ + "/target").c_str(), (base_ + "/corvana-link").c_str()), 0);
  std::string viaLink = MakePrivateFolder(base_, "corvana-link");
  EXPECT_EQ(viaLink.rfind(base_ + "/corvana-link-", 0), 0u) << viaLink;
  EXPECT_TRUE(IsPrivateFolder(viaLink.substr(0, viaLink.size() - 1)));
  // A folder others may enter.
  ASSERT_EQ(mkdir((base_ + "/corvana-open").c_str(), 0700), 0);
  // Set with chmod because the umask could take bits away from the mode given to mkdir.
  ASSERT_EQ(chmod((base_ + "/corvana-open").c_str(), 0755), 0);
  std::string fresh = MakePrivateFolder(base_, "corvana-open");
  EXPECT_NE(fresh, base_ + "/corvana-open/");
  // The final slash is cut off before ModeOf, since lstat resolves a link when the path ends in a
  // slash.
  EXPECT_EQ(ModeOf(fresh.substr(0, fresh.size() - 1)), 0700u);
  // A plain file under the name.
  WriteFile(base_ + "/corvana-file");
  EXPECT_NE(MakePrivateFolder(base_, "corvana-file"), base_ + "/corvana-file/");
  // No base at all.
  EXPECT_THROW(MakePrivateFolder(base_ + "/missing", "x"), ETempFolderError);
}

TEST_F(TempFolderTest, EmptyingRemovesFilesAtAnyDepthKeepsFoldersAndNeverFollowsLinks) {
  std::string t = base_ + "/t";
  ASSERT_EQ(mkdir(t.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((t + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((t + "/a/b").c_str(), 0700), 0);
  WriteFile(t + "/f1");
  WriteFile(t + "/a/b/f2");
  ASSERT_EQ(mkdir((base_ + "/outside").c_str(), 0700), 0);
  WriteFile(base_ + "/outside/keep");
  ASSERT_EQ(symlink((base_ + "/outside").c_str(), (t + "/a/dirlink").c_str()), 0);
  ASSERT_EQ(symlink((base_ + "/outside/keep").c_str(), (t + "/filelink").c_str()), 0);

  EmptyFolder(t + "/");

  EXPECT_FALSE(Exists(t + "/f1"));
  EXPECT_FALSE(Exists(t + "/a/b/f2"));
  EXPECT_FALSE(Exists(t + "/a/dirlink"));
  EXPECT_FALSE(Exists(t + "/filelink"));
  EXPECT_TRUE(Exists(t + "/a/b"));
  // The links inside the tree were deleted as links; the folder and file they pointed to are still
  // there.
  EXPECT_TRUE(Exists(base_ + "/outside/keep"));

  // A link given as the folder itself is not followed either.
  ASSERT_EQ(symlink((base_ + "/outside").c_str(), (base_ + "/tlink").c_str()), 0);
  EmptyFolder(base_ + "/tlink");
  EXPECT_TRUE(Exists(base_ + "/outside/keep"));
}

TEST_F(TempFolderTest, TempFolderIsPrivateRememberedAndEmptied) {
  // Under a private runtime folder when one is set (taken on the first use in this process).
  ASSERT_EQ(chmod(base_.c_str(), 0700), 0);
  // Must come before the first TempFolder call of the process: the answer is remembered, so a
  // later change of the variable would not move the folder.
  setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(IsPrivateFolder(folder.substr(0, folder.size() - 1)));
  EXPECT_EQ(TempFolder(), folder);
  WriteFile(folder + "view.eml");
  EmptyTempFolder();
  EXPECT_FALSE(Exists(folder + "view.eml"));
  EXPECT_TRUE(Exists(folder));
  // Made again when it has gone.
  (void)!system(("rm -rf '" + folder + "'").c_str());
  // Both calls must give the same path, as one supplies the text and the other its length. The
  // folder removed above exists again after the first of them.
  EXPECT_TRUE(IsPrivateFolder(TempFolder().substr(0, TempFolder().size() - 1)));
  unsetenv("XDG_RUNTIME_DIR");
}

// Two running copies of the program: each in a folder of its own; one's emptying leaves the
// other's files, and removes a copy's folder only once that copy has ended.
TEST_F(TempFolderTest, RunningCopiesKeepTheirOwnFolders) {
  ASSERT_EQ(chmod(base_.c_str(), 0700), 0);
  int lockA = -1;
  const std::string a = MakeInstanceFolder(base_, lockA);
  EXPECT_EQ(a.rfind(base_ + "/run-", 0), 0u) << a;
  EXPECT_TRUE(IsPrivateFolder(a.substr(0, a.size() - 1)));
  WriteFile(a + "~Message1.eml");
  int ready[2], finish[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(finish), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The second copy: its own folder and its own "~Message1.eml".
    int lockB = -1;
    const std::string b = MakeInstanceFolder(base_, lockB);
    WriteFile(b + "~Message1.eml");
    (void)!write(ready[1], b.c_str(), b.size());
    close(ready[1]);
    char c;
    (void)!read(finish[0], &c, 1);
    _exit(0);
  }
  close(ready[1]);
  char buf[4096];
  const ssize_t n = read(ready[0], buf, sizeof buf);
  ASSERT_GT(n, 0);
  const std::string b(buf, size_t(n));
  EXPECT_NE(a, b);
  // A empties while B runs: B's file stays; A's own folder stays.
  EmptyFolder(a);
  RemoveDeadInstanceFolders(base_);
  EXPECT_TRUE(Exists(b + "~Message1.eml"));
  EXPECT_FALSE(Exists(a + "~Message1.eml"));
  EXPECT_TRUE(Exists(a));
  // B ends: its folder goes at A's next emptying; A's own folder (still locked) stays.
  (void)!write(finish[1], "x", 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  RemoveDeadInstanceFolders(base_);
  EXPECT_FALSE(Exists(b));
  EXPECT_TRUE(Exists(a));
  // A half-made folder of a copy that is starting is left alone.
  ASSERT_EQ(mkdir((base_ + "/new-abcdef").c_str(), 0700), 0);
  RemoveDeadInstanceFolders(base_);
  EXPECT_TRUE(Exists(base_ + "/new-abcdef"));
  // A's lock released: its folder is dead too.
  close(lockA);
  RemoveDeadInstanceFolders(base_);
  EXPECT_FALSE(Exists(a));
  close(ready[0]);
  close(finish[0]);
  close(finish[1]);
}

TEST(FormatSizeTest, MegabytesAboveOneMebibyteMinusOne) {
  struct Case {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0.0 kb"},
      {1023, "1.0 kb"},
      {1536, "1.5 kb"},
      {1048575, "1024.0 kb"},
      {1048576, "1.0 MB"},
      {5767168, "5.5 MB"},
      {int64_t{3} << 40, "3145728.0 MB"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace corvana
