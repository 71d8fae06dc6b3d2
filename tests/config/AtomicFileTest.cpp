// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "config/ConfigError.h"
#include "platform/AtomicFile.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ListDir;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks atomic replacement, bounded reading and the clearing of leftovers against real files,
// with a temporary folder for each test. Failures are compared as whole messages: this helper runs
// a callable and hands back the text of a ConfigError, or a fixed marker if nothing was thrown,
// while other exception types pass through and fail the test. Cases about permissions run their
// call through RunUnprivileged, since root is not held back by mode bits, and return a string that
// the test compares afterwards. Directory listings are compared in full, so a forgotten temporary
// file fails the test as well.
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
  // Here there is no file to replace, so the call has to create one; the listing below proves that
  // it exists.
  WriteFileAtomically(dir / "fresh.txt", "");
  EXPECT_EQ(ReadFile(dir / "fresh.txt"), "");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"ext.ini", "fresh.txt"}));
}

TEST(AtomicFile, KeepsPermissionsOfTheReplacedFileAndUsesTheUmaskForNewOnes) {
  TempDir dir;
  const std::string path = dir / "sys.ini";
  WriteFile(path, "x");
  // Set explicitly, because the mode a new file gets depends on the umask of whoever runs the
  // test.
  chmod(path.c_str(), 0640);
  WriteFileAtomically(path, "y");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A new file starts from 0666 and loses the umask bits: 0666 without 027 is 0640. The umask
  // belongs to the whole process, so it is put back before an assertion can leave the test early.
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
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  ASSERT_EQ(symlink("real/dir.ini", (dir / "dir.ini").c_str()), 0);
  WriteFileAtomically(dir / "dir.ini", "new");
  struct stat st;
  // lstat() describes the link itself; stat() would follow it and see a regular file either way.
  // Renaming a new file onto the link's own name would turn it into a plain file and leave the old
  // text in real/dir.ini.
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
  // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
  // again without privileges. Of the 4096 bytes at most 8 fit, and writing beyond them fails with
  // EFBIG, the "File too large" in the message.
  small.rlim_cur = 8;
  // By default SIGXFSZ ends the process when the limit is hit. With the signal ignored, the write
  // returns an error that the code under test can report.
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The message is only stored here and compared after the limit is lifted, because the limit
  // applies to whatever this process writes, test output included.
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
  // Replacing a file by rename needs write permission on its folder, so the folder's mode is what
  // has to stop this save. The file is written beforehand, while that is still possible.
  test::MakeReadOnlyFolder(dir.path(), folder);
  const std::string message =
      test::RunUnprivileged([&] { return MessageOf([&] { WriteFileAtomically(path, "TXT\r\n"); }); });
  EXPECT_EQ(message, "Cannot create file \"" + path + "\". Permission denied");
  EXPECT_EQ(ReadFile(path), "PDF\r\n");
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"ext.ini"});
}

// The system's own reason has to reach the message: ENOENT when the parent folder does not exist,
// which the save does not create, and EISDIR when the name is taken by a folder.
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
  // The length is given because construction from a plain literal would stop at the zero byte and
  // keep only "a". The six bytes also cover a byte that is not valid UTF-8 and a CR LF pair, which
  // must come back untranslated.
  const std::string bytes("a\0b\xFF\r\n", 6);
  WriteFile(dir / "f", bytes);
  // Old text in the output shows that a read replaces it rather than appending to it.
  std::string out = "stale";
  ASSERT_TRUE(ReadWholeFile(dir / "f", out).ok());
  EXPECT_EQ(out, bytes);
  // Through a link too.
  ASSERT_EQ(symlink("f", (dir / "link").c_str()), 0);
  ASSERT_TRUE(ReadWholeFile(dir / "link", out).ok());
  EXPECT_EQ(out, bytes);
}

// Everything that is not a regular file of at most the limit is refused, quickly and without
// waiting on anyone; the result says why and the output is empty.
TEST(AtomicFile, ReadRefusesWhatIsNotASmallRegularFile) {
  TempDir dir;
  test::MakeDirs(dir / "folder");
  test::MakeFifo(dir / "fifo");
  // Reading /dev/zero never reaches an end, so it has to be refused by its type and not by
  // counting bytes.
  ASSERT_EQ(symlink("/dev/zero", (dir / "device").c_str()), 0);
  ASSERT_EQ(symlink("elsewhere/none", (dir / "dangling").c_str()), 0);
  // The two links name each other, so resolving either one ends in ELOOP.
  ASSERT_EQ(symlink("loop2", (dir / "loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", (dir / "loop2").c_str()), 0);
  // stat() sees a regular file of size 0, but reading it (address 0) fails.
  ASSERT_EQ(symlink("/proc/self/mem", (dir / "failing").c_str()), 0);
  // Binding a Unix socket to a path is what creates the socket file.
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir / "socket";
  // sun_path is a fixed array, and strcpy() below also writes the terminating zero. Strictly less
  // leaves room for it: with 108 bytes, as on Linux, the path may have at most 107.
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, sockPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The limit itself is allowed: exactly kSettingsFileLimit bytes are read, one more is TooLarge.
  WriteFile(dir / "limit", std::string(kSettingsFileLimit, 'x'));
  WriteFile(dir / "over", std::string(kSettingsFileLimit + 1, 'x'));

  // One entry of the folder and the reason expected when it is read.
  struct Case {
    const char* name;
    ReadFault fault;
  };
  // A dangling link and a missing file both end in ENOENT when followed, yet they are told apart
  // here. A path whose parent folder is absent counts as Missing too.
  const Case cases[] = {
      {"missing", ReadFault::Missing},       {"folder", ReadFault::NotRegular},
      {"fifo", ReadFault::NotRegular},       {"device", ReadFault::NotRegular},
      {"socket", ReadFault::NotRegular},     {"over", ReadFault::TooLarge},
      {"dangling", ReadFault::DanglingLink}, {"loop1", ReadFault::LinkLoop},
      {"failing", ReadFault::Failed},        {"missing/below", ReadFault::Missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so that a refusal has to clear the output itself.
    std::string out = "stale";
    ReadResult r;
    // Opening a FIFO for reading normally blocks until a writer appears. The guard turns such a
    // hang into a failed assertion.
    ASSERT_TRUE(test::FinishesWithoutWaitingOn(dir / "fifo", [&] { r = ReadWholeFile(dir / c.name, out); }));
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_EQ(out, "");
  }
  std::string out;
  // Failed is the general reason, so the system's text is what tells the user more; for this file
  // it is the one for EIO.
  EXPECT_EQ(ReadWholeFile(dir / "failing", out).system, std::strerror(EIO));
  EXPECT_TRUE(ReadWholeFile(dir / "limit", out).ok());
  EXPECT_EQ(out.size(), kSettingsFileLimit);
  WriteFile(dir / "small", "12345");
  // An explicit third argument takes the place of the default limit and is inclusive as well: five
  // bytes are refused at 4 and accepted at 5.
  EXPECT_EQ(ReadWholeFile(dir / "small", out, 4).fault, ReadFault::TooLarge);
  EXPECT_TRUE(ReadWholeFile(dir / "small", out, 5).ok());
  close(sock);
}

TEST(AtomicFile, ReadHoldsNoMoreThanTheFile) {
  TempDir dir;
  // Large enough for wasteful growth to show: a buffer doubled from 4096 would end at 524288
  // bytes, far beyond the 64 spare bytes allowed below. The size must stay within
  // kSettingsFileLimit, because the read uses the default limit.
  const std::string bytes(300000, 'x');
  WriteFile(dir / "f", bytes);
  std::string out;
  ASSERT_TRUE(ReadWholeFile(dir / "f", out).ok());
  EXPECT_EQ(out, bytes);
  EXPECT_LE(out.capacity(), bytes.size() + 64);
}

TEST(AtomicFile, ReadWithoutPermissionIsDenied) {
  TempDir dir;
  WriteFile(dir / "ext.ini", "PDF\r\n");
  // Mode 0 denies reading even to the owner, but not to root, hence the unprivileged run below.
  chmod((dir / "ext.ini").c_str(), 0);
  test::MakeReadOnlyFolder(dir.path(), dir.path());
  const std::string result = test::RunUnprivileged([&] {
    std::string out;
    const ReadResult r = ReadWholeFile(dir / "ext.ini", out);
    // Fault and output travel in one string. Nothing after the bar means that no content came back
    // with the refusal.
    return std::to_string(static_cast<int>(r.fault)) + "|" + out;
  });
  EXPECT_EQ(result, std::to_string(static_cast<int>(ReadFault::Denied)) + "|");
}

// A file the user made read-only is not replaced, even where the folder would allow it; a file
// the user may write keeps its permission bits.
TEST(AtomicFile, ReadOnlyFileInAWritableFolderIsNotReplaced) {
  TempDir dir;
  const std::string folder = dir / "app";
  test::MakeDirs(folder);
  WriteFile(folder + "/ext.ini", "PDF\r\n");
  // Rename looks at the folder's permissions and not at those of the file it replaces, so in a
  // writable folder the refusal has to come from a check of the file itself.
  chmod((folder + "/ext.ini").c_str(), 0444);
  WriteFile(folder + "/dir.ini", "/srv\r\n");
  chmod((folder + "/dir.ini").c_str(), 0644);  // root's own: others may read, not write
  test::MakeWritableFolder(dir.path(), folder);
  for (const char* name : {"ext.ini", "dir.ini"}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name;
    const std::string before = ReadFile(path);
    const std::string message =
        test::RunUnprivileged([&] { return MessageOf([&] { WriteFileAtomically(path, "TXT\r\n"); }); });
    EXPECT_EQ(message, "Cannot create file \"" + path + "\". Permission denied");
    EXPECT_EQ(ReadFile(path), before);
  }
  // The mode is checked too, since a save could also get its way by making the file writable
  // first.
  struct stat st;
  ASSERT_EQ(stat((folder + "/ext.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ListDir(folder), (std::vector<std::string>{"dir.ini", "ext.ini"}));

  // The user's own file, mode 0604, is replaced and keeps its mode.
  const std::string own = test::RunUnprivileged([&] {
    const std::string path = folder + "/sys.ini";
    WriteFile(path, "old");
    chmod(path.c_str(), 0604);
    const std::string m = MessageOf([&] { WriteFileAtomically(path, "new"); });
    struct stat s;
    stat(path.c_str(), &s);
    return m + "|" + ReadFile(path) + "|" + std::to_string(s.st_mode & 07777);
  });
  EXPECT_EQ(own, "(no error)|new|" + std::to_string(0604));
}

// A link that leads nowhere is refused: nothing is created where it points, and the link stays.
TEST(AtomicFile, DanglingLinksAndLoopsAreNotWrittenThrough) {
  TempDir dir;
  test::MakeDirs(dir / "elsewhere");
  // The folder exists and only the file in it is missing, so a save that followed the link could
  // really create x there. That is what the empty listing below rules out.
  ASSERT_EQ(symlink((dir / "elsewhere/x").c_str(), (dir / "ext.ini").c_str()), 0);
  ASSERT_EQ(symlink("b.ini", (dir / "a.ini").c_str()), 0);
  ASSERT_EQ(symlink("a.ini", (dir / "b.ini").c_str()), 0);
  // The dangling link has a wording of its own, as the system's "No such file or directory" would
  // be puzzling for a name the user can see in the folder. The loop keeps the system's text.
  EXPECT_EQ(
      MessageOf([&] { WriteFileAtomically(dir / "ext.ini", "PDF\r\n"); }),
      "Cannot create file \"" + (dir / "ext.ini") + "\". The link points to a file that does not exist");
  EXPECT_EQ(MessageOf([&] { WriteFileAtomically(dir / "a.ini", "x"); }),
            "Cannot create file \"" + (dir / "a.ini") + "\". Too many levels of symbolic links");
  EXPECT_TRUE(ListDir(dir / "elsewhere").empty());
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"a.ini", "b.ini", "elsewhere", "ext.ini"}));
  for (const char* link : {"ext.ini", "a.ini", "b.ini"}) {
    struct stat st;
    ASSERT_EQ(lstat((dir / link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
  }
}

TEST(AtomicFile, OtherKindsOfFileAreNotReplaced) {
  TempDir dir;
  test::MakeFifo(dir / "sys.ini");
  std::string message;
  // Opening a FIFO for writing waits for a reader, so the save must find out the type without such
  // an open. A rename over it would succeed, which is why the type is checked again below.
  ASSERT_TRUE(test::FinishesWithoutWaitingOn(
      dir / "sys.ini", [&] { message = MessageOf([&] { WriteFileAtomically(dir / "sys.ini", "x"); }); }));
  EXPECT_EQ(message, "Cannot create file \"" + (dir / "sys.ini") + "\". Not a regular file");
  struct stat st;
  ASSERT_EQ(lstat((dir / "sys.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"sys.ini"});
}

// What a killed save left beside a file is removed; a save that may still be running (another
// process's) and files that are not ours stay.
TEST(AtomicFile, StaleTemporaryFilesAreRemoved) {
  TempDir dir;
  const std::string path = dir / "filelist.txt";
  WriteFile(path, "kept\r\n");
  // A process that has ended: its id is free (until it is handed out again).
  const pid_t gone = fork();
  // _exit() skips the exit handlers and the flushing of buffers that the child inherited from the
  // test program.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  int status = 0;
  // The child must be reaped: until then it is a zombie, and its process id still counts as in
  // use.
  ASSERT_EQ(waitpid(gone, &status, 0), gone);
  const std::string stale = ".filelist.txt." + std::to_string(gone) + "-0-123456.tmp";
  // This process is running, yet its leftover is expected to go: it is absent from the list below.
  const std::string mine = ".filelist.txt." + std::to_string(getpid()) + "-7-1.tmp";
  const std::string running = ".filelist.txt.1-0-99.tmp";  // init runs as long as the system
  // Near misses, in order: no numbers at all, a process id with a letter in it, two numbers
  // instead of three, the leftover of another file, and a name without the leading dot.
  const std::vector<std::string> notOurs = {
      ".filelist.txt.tmp", ".filelist.txt.12x-0-1.tmp", ".filelist.txt.5-1.tmp",
      ".ext.ini." + std::to_string(gone) + "-0-1.tmp", "filelist.txt." + std::to_string(gone) + "-0-1.tmp"};
  for (const auto& name : notOurs) WriteFile(dir / name, "x");
  WriteFile(dir / stale, "half");
  WriteFile(dir / mine, "half");
  WriteFile(dir / running, "half");
  test::MakeDirs(dir / (".filelist.txt." + std::to_string(gone) + "-1-2.tmp"));  // not a file

  RemoveStaleTemporaryFiles(path);
  std::vector<std::string> expected = notOurs;
  expected.push_back(running);
  expected.push_back(".filelist.txt." + std::to_string(gone) + "-1-2.tmp");
  expected.push_back("filelist.txt");
  // Sorted at run time, because where the names with the process id fall depends on its digits.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path()), expected);
  EXPECT_EQ(ReadFile(path), "kept\r\n");

  // Behind a link, beside the file it points at.
  test::MakeDirs(dir / "real");
  WriteFile(dir / "real/ext.ini", "PDF\r\n");
  // The save writes beside the link's target, so its leftovers are in real/ and not next to the
  // link.
  WriteFile(dir / ("real/.ext.ini." + std::to_string(gone) + "-0-5.tmp"), "half");
  ASSERT_EQ(symlink("real/ext.ini", (dir / "ext.ini").c_str()), 0);
  RemoveStaleTemporaryFiles(dir / "ext.ini");
  EXPECT_EQ(ListDir(dir / "real"), std::vector<std::string>{"ext.ini"});
}
}  // namespace
}  // namespace pv
