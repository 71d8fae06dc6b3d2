// SPDX-License-Identifier: GPL-3.0-or-later
// The trigger command against real Unix sockets in a private runtime folder of the test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "platform/HotkeyTrigger.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Counts the commands a listener takes (on its own thread).
class Counter {
 public:
  // The returned function holds a pointer to this counter, so the counter must outlive the
  // listener. The tests declare it before the listener, which is therefore destroyed first.
  std::function<void()> Callback() {
    return [this] {
      std::lock_guard lock(mu_);
      ++count_;
    };
  }
  // Takes the same lock as the callback, because the test thread reads while the listener's thread
  // may be adding.
  int Count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  int count_ = 0;
};

class HotkeyTriggerTest : public testing::Test {
 protected:
  TempDir runtime_;
  // Uses the path of runtime_, so it must be declared after it. Sockets then land in this test's
  // own folder and not in the real session's.
  ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.path()};
  // The application folder; its path is what tells one running copy from another.
  TempDir app_;
};

TEST_F(HotkeyTriggerTest, TheRunningCopyIsToldOncePerCommand) {
  Counter told;
  std::string why;
  auto listener = ListenForTrigger(app_.path(), told.Callback(), &why);
  ASSERT_NE(listener, nullptr) << why;
  std::string message;
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told) << message;
  EXPECT_EQ(told.Count(), 1);  // taken before the answer came
  // A trailing slash must not make it another copy, so the same listener counts again.
  EXPECT_EQ(SendTrigger(app_.path() + "/", &message), TriggerResult::Told) << message;
  EXPECT_EQ(told.Count(), 2);
  // The socket and its folder are the user's alone.
  struct stat st {};
  const std::string address = TriggerAddress(app_.path());
  ASSERT_EQ(stat(address.c_str(), &st), 0);
  // Masks the bits of group and others; all of them must be clear, while the owner's bits are left
  // open.
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(stat((runtime_.path() + "/parvanel").c_str(), &st), 0);
  // Here the whole mode is compared: the folder must be exactly 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(HotkeyTriggerTest, NoRunningCopyOfTheFolderIsReported) {
  std::string message;
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::NoneRunning);
  // The message names the folder asked for and stays on one line, so it can be printed as it is.
  EXPECT_NE(message.find(app_.path()), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos);

  // A copy of another folder is not the one asked for.
  TempDir other;
  Counter told;
  auto listener = ListenForTrigger(other.path(), told.Callback());
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::NoneRunning);
  EXPECT_EQ(told.Count(), 0);

  // Once a copy has stopped, nobody answers for it.
  listener.reset();
  EXPECT_EQ(SendTrigger(other.path(), &message), TriggerResult::NoneRunning);
}

TEST_F(HotkeyTriggerTest, TheSameFolderSpeltAnotherWayIsTheSameCopy) {
  const std::string link = runtime_.path() + "/link";
  // The link merely sits in the runtime folder; it points at the application folder. Both
  // spellings must give one address, or a command sent through the link would miss the running
  // copy.
  ASSERT_EQ(symlink(app_.path().c_str(), link.c_str()), 0);
  EXPECT_EQ(TriggerAddress(link), TriggerAddress(app_.path()));
  EXPECT_EQ(TriggerAddress(app_.path() + "/"), TriggerAddress(app_.path()));
  TempDir other;
  EXPECT_NE(TriggerAddress(other.path()), TriggerAddress(app_.path()));
}

TEST_F(HotkeyTriggerTest, ASecondCopyOfTheSameFolderLeavesTheFirstOneListening) {
  Counter first, second;
  auto a = ListenForTrigger(app_.path(), first.Callback());
  ASSERT_NE(a, nullptr);
  std::string why;
  // The second start gets no listener and a reason. It must not take over the socket file, which
  // the next command proves by reaching the first counter.
  EXPECT_EQ(ListenForTrigger(app_.path(), second.Callback(), &why), nullptr);
  EXPECT_FALSE(why.empty());
  std::string message;
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told);
  EXPECT_EQ(first.Count(), 1);
  EXPECT_EQ(second.Count(), 0);
  // Once the first copy ends, the next start listens.
  a.reset();
  auto b = ListenForTrigger(app_.path(), second.Callback(), &why);
  ASSERT_NE(b, nullptr) << why;
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told);
  EXPECT_EQ(second.Count(), 1);
}

TEST_F(HotkeyTriggerTest, ASocketLeftByACrashedCopyIsReplaced) {
  // A socket file that nobody serves: what a copy that was killed leaves behind.
  const std::string address = TriggerAddress(app_.path());
  test::MakeDirs(runtime_.path() + "/parvanel");
  // Sets the mode outright, since a runtime folder open to others is refused and the listener
  // would then fail for the wrong reason.
  chmod((runtime_.path() + "/parvanel").c_str(), 0700);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, address.c_str());
  // bind creates the socket file, and closing the descriptor does not remove it. With no listen
  // call, a connection to it is refused, which is how a dead copy looks from outside.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  ASSERT_TRUE(test::Exists(address));

  std::string message;
  // The file alone must not count as a running copy.
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::NoneRunning);
  Counter told;
  std::string why;
  auto listener = ListenForTrigger(app_.path(), told.Callback(), &why);
  ASSERT_NE(listener, nullptr) << why;
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told);
  EXPECT_EQ(told.Count(), 1);
}

TEST_F(HotkeyTriggerTest, OnlyTheExactCommandTriggers) {
  Counter told;
  auto listener = ListenForTrigger(app_.path(), told.Callback());
  ASSERT_NE(listener, nullptr);
  const std::string address = TriggerAddress(app_.path());
  // Near misses: nothing at all, a prefix, the word without its line end, the wrong case, and one
  // letter too many. A listener that compared just the beginning would accept the last one.
  for (const std::string sent : {"", "hot", "hotkey", "HOTKEY\n", "hotkeys\n"}) {
    SCOPED_TRACE(sent);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, address.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    if (!sent.empty()) {
      ASSERT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    }
    // Ends the sending side so the listener sees the end of the input and need not wait for more,
    // while this side can still read an answer.
    shutdown(fd, SHUT_WR);
    char buf[8];
    // read gives 0 when the peer closed and -1 on a reset; an answer would give a positive count.
    EXPECT_LE(read(fd, buf, sizeof buf), 0);  // closed (or reset) without an answer
    close(fd);
  }
  EXPECT_EQ(told.Count(), 0);
  std::string message;
  // Five bad callers must not have stopped the listener: the proper command still gets through.
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Told);
  EXPECT_EQ(told.Count(), 1);
}

TEST_F(HotkeyTriggerTest, AnotherUserCannotTrigger) {
  // Switching to another user needs root, so an ordinary run skips the test.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Counter told;
  auto listener = ListenForTrigger(app_.path(), told.Callback());
  ASSERT_NE(listener, nullptr);
  const std::string address = TriggerAddress(app_.path());
  // Even with every permission bit opened on the way, the listener checks who calls.
  chmod(runtime_.path().c_str(), 0755);
  chmod((runtime_.path() + "/parvanel").c_str(), 0755);
  chmod(address.c_str(), 0777);
  std::string result = test::RunUnprivileged([&] {
    std::string message;
    TriggerResult r = SendTrigger(app_.path(), &message, std::chrono::seconds(3));
    return std::string(r == TriggerResult::Told ? "told" : "not told");
  });
  // Whatever else the sender reports, it must not be Told; the counter below confirms that the
  // callback did not run.
  EXPECT_EQ(result, "not told");
  EXPECT_EQ(told.Count(), 0);
}

TEST_F(HotkeyTriggerTest, ARuntimeFolderThatIsNotPrivateIsRefused) {
  const std::string dir = runtime_.path() + "/parvanel";
  test::MakeDirs(dir);
  // Made beforehand with mode 0777: the listener must refuse a folder that others can write to,
  // even one the same user owns, and name it in the reason.
  chmod(dir.c_str(), 0777);
  Counter told;
  std::string why;
  EXPECT_EQ(ListenForTrigger(app_.path(), told.Callback(), &why), nullptr);
  EXPECT_NE(why.find(dir), std::string::npos) << why;
}

TEST_F(HotkeyTriggerTest, WithoutARuntimeFolderNothingListensAndTheCommandSaysWhy) {
  // Hides the value set by the fixture for the length of this test.
  ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
  Counter told;
  std::string why;
  EXPECT_EQ(ListenForTrigger(app_.path(), told.Callback(), &why), nullptr);
  EXPECT_NE(why.find("XDG_RUNTIME_DIR"), std::string::npos);
  std::string message;
  // Failed, not NoneRunning: without the runtime folder there is no address to try, so nothing can
  // be said about a running copy.
  EXPECT_EQ(SendTrigger(app_.path(), &message), TriggerResult::Failed);
  EXPECT_NE(message.find("XDG_RUNTIME_DIR"), std::string::npos);
}

}  // namespace
}  // namespace pv
