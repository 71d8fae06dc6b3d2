#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/AtomicFile.h"
#include "config/Public.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ConfigError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "ext.ini";
  WriteFile(path, "old content that is longer\r\n");
  WriteFileAtomically(path, "new\r\n");
  EXPECT_EQ(ReadFile(path), "new\r\n");
  WriteFileAtomically(dir / "fresh.txt", "");
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"ext.ini", "fresh.txt"}));
}

TEST(AtomicFile, KeepsPermissionsOfTheReplacedFileAndUsesTheUmaskForNewOnes) {
  TempDir dir;
  const std::string path = dir / "sys.ini";
  WriteFile(path, "x");
  chmod(path.c_str(), 0640);
  WriteFileAtomically(path, "y");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const mode_t old = umask(027);
  WriteFileAtomically(dir / "new.ini", "z");
  umask(old);
  ASSERT_EQ(stat((dir / "new.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, ReplacesTheFileBehindALinkAndKeepsTheLink) {
  TempDir dir;
  test::MakeDirs(dir / "real");
  WriteFile(dir / "real/dir.ini", "old");
  ASSERT_EQ(symlink("real/dir.ini", (dir / "dir.ini").c_str()), 0);
  WriteFileAtomically(dir / "dir.ini", "new");
  struct stat st;
  ASSERT_EQ(lstat((dir / "dir.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir / "real/dir.ini"), "new");
}

// A write that fails half-way (here: the file size limit) leaves the old file as it was and
// removes what it had written.
TEST(AtomicFile, FailedWriteLeavesTheOldFileIntact) {
  TempDir dir;
  const std::string path = dir / "filelist.txt";
  WriteFile(path, "entry one\r\nentry two\r\n");

  rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 8;
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string message = MessageOf([&] { WriteFileAtomically(path, std::string(4096, 'x')); });
  setrlimit(RLIMIT_FSIZE, &old);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(message, "Cannot create file \"" + path + "\". File too large");
  EXPECT_EQ(ReadFile(path), "entry one\r\nentry two\r\n");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"filelist.txt"});
}

TEST(AtomicFile, ReadOnlyFolderGivesThePathAndTheReason) {
  TempDir dir;
  const std::string folder = dir / "app";
  test::MakeDirs(folder);
  const std::string path = folder + "/ext.ini";
  WriteFile(path, "PDF\r\n");
  test::MakeReadOnlyFolder(dir.path(), folder);
  const std::string message =
      test::RunUnprivileged([&] { return MessageOf([&] { WriteFileAtomically(path, "TXT\r\n"); }); });
  EXPECT_EQ(message, "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadFile(path), "PDF\r\n");
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"ext.ini"});
}

TEST(AtomicFile, MissingFolderAndFolderInTheWay) {
  TempDir dir;
  EXPECT_EQ(MessageOf([&] { WriteFileAtomically(dir / "none/x.ini", "a"); }),
            "Cannot create file \"" + (dir / "none/x.ini") + "\". No such file or directory");
  test::MakeDirs(dir / "folder.ini");
  EXPECT_EQ(MessageOf([&] { WriteFileAtomically(dir / "folder.ini", "a"); }),
            "Cannot create file \"" + (dir / "folder.ini") + "\". Is a directory");
}

TEST(AtomicFile, ReadWholeFile) {
  TempDir dir;
  std::string out = "stale";
  EXPECT_FALSE(ReadWholeFile(dir / "missing", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(ReadWholeFile(dir.path(), out));
  const std::string bytes("a\0b\xFF\r\n", 6);
  WriteFile(dir / "f", bytes);
  ASSERT_TRUE(ReadWholeFile(dir / "f", out));
  EXPECT_EQ(out, bytes);
}

}  // namespace
}  // namespace pv
