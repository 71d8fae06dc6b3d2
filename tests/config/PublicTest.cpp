// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/Public.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::EnvGuard;
using test::TempDir;
using test::WriteFile;

TEST(Public, StringCutsTable) {
  const std::u16string text = u"Docs#D:\\Docs";  // separator at position 5
  struct Case {
    int n;
    std::u16string left, right;
  };
  const Case cases[] = {
      {-1, u"", text},
      {0, u"", text},
      {4, u"Docs", u"#D:\\Docs"},
      {5, u"Docs#", u"D:\\Docs"},
      {11, text.substr(0, 11), u"s"},
      {12, text, u""},
      {13, text, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(WLeftStr(text, c.n), c.left);
    EXPECT_EQ(WRightStr(text, c.n), c.right);
  }
}

TEST(Public, ByteStringCuts) {
  const std::string text = "\xE7\xAE\x80\xE7\xA7\xB0#/home/u/docs";  // 简称#... : "#" is byte 7
  EXPECT_EQ(WLeftStr(text, 6), "\xE7\xAE\x80\xE7\xA7\xB0");
  EXPECT_EQ(WRightStr(text, 7), "/home/u/docs");
  EXPECT_EQ(WRightStr(text, 0), text);
  EXPECT_EQ(WRightStr(text, 100), "");
  EXPECT_EQ(WLeftStr(text, -5), "");
  EXPECT_EQ(WLeftStr(text, 100), text);
}

TEST(Public, RandomItStaysInRangeAndReachesBothEnds) {
  int low = 1000, high = 0;
  for (int i = 0; i < 20000; ++i) {
    const int r = RandomIt(300, 500);
    ASSERT_GE(r, 300);
    ASSERT_LE(r, 500);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 500);
}

TEST(Public, RandomFormulaTable) {
  // min + (r mod (Max - min + 1)) for draws r in 0 .. Max-1
  EXPECT_EQ(RandomFromDraw(300, 500, 0), 300);
  EXPECT_EQ(RandomFromDraw(300, 500, 200), 500);
  EXPECT_EQ(RandomFromDraw(300, 500, 201), 300);
  EXPECT_EQ(RandomFromDraw(300, 500, 499), 397);  // why 300..397 are drawn more often
  EXPECT_EQ(RandomFromDraw(5, 4, 7), 5);          // an empty range does not divide by zero
  EXPECT_EQ(RandomIt(0, 0), 0);
  EXPECT_EQ(RandomIt(7, 7), 7);
}

TEST(Public, PathTypes) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  WriteFile(dir / "deleted", "x");
  unlink((dir / "deleted").c_str());
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / "to-dir").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nothing").c_str(), (dir / "dangling").c_str()), 0);
  const std::pair<std::string, int> cases[] = {
      {"", IS_EMPTY},
      {"/", IS_DIR},
      {dir.path(), IS_DIR},
      {dir.path() + "/", IS_DIR},
      {dir / "file", IS_FILE},
      {"/dev/null", IS_FILE},
      {dir / "deleted", IS_EMPTY},
      {dir / "to-dir", IS_DIR},
      {dir / "dangling", IS_EMPTY},
      {dir / "file/below", IS_EMPTY},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(GetPathType(path), type) << path;
}

TEST(Public, ApplicationFolder) {
  const std::string exe = ExecutableFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_EQ(GetPathType(exe + "pv_config_test"), IS_FILE);
  SetGlobalAppPath(exe);
  EXPECT_EQ(GlobalAppPath(), exe);
}

TEST(Public, SettingsFolderIsBesideAPortableCopyElseTheUsersOwn) {
  TempDir root;
  chmod(root.path().c_str(), 0755);
  struct Case {
    const char* name;
    bool writable;   // the executable's folder, for the user the program runs as
    bool installed;  // the prefix holds the program's desktop entry
    bool beside;     // the settings live beside the executable
  };
  const Case cases[] = {
      {"portable", true, false, true},
      {"read-only", false, false, false},
      {"installed under a prefix the user may write to", true, true, false},
      {"installed read-only", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string prefix = root / c.name;
    const std::string bin = prefix + "/bin/";
    const std::string home = prefix + " home";
    const std::string user = home + "/.config/parvanel/";
    test::MakeDirs(bin);
    test::MakeDirs(home);
    if (c.installed) {
      test::MakeDirs(prefix + "/share/applications");
      WriteFile(prefix + "/share/applications/" + DesktopEntryName(), "[Desktop Entry]\n");
    }
    for (const std::string& d : {prefix, prefix + "/share", prefix + "/share/applications"})
      chmod(d.c_str(), 0755);
    chmod(bin.c_str(), c.writable ? 0777 : 0555);
    chmod(home.c_str(), 0777);
    // As an ordinary user: root may write anywhere.
    const std::string got = test::RunUnprivileged([&] { return ChooseSettingsFolder(bin, user); });
    EXPECT_EQ(got, c.beside ? bin : user);
    struct stat st;
    if (c.beside) {
      EXPECT_EQ(GetPathType(home + "/.config"), IS_EMPTY) << "nothing made in the user's folder";
    } else {
      // Made on first use, with its missing parent, for the user's eyes only.
      ASSERT_EQ(stat(user.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      ASSERT_EQ(stat((home + "/.config").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(test::RunUnprivileged([&] { return ChooseSettingsFolder(bin, user); }), user)
          << "again, as is";
    }
    EXPECT_EQ(test::ListDir(bin), std::vector<std::string>{});
  }
}

TEST(Public, SettingsFolderOfTheRunningProgram) {
  TempDir home;
  EnvGuard xdg("XDG_CONFIG_HOME", home / "config");
  // The test binary sits in a writable build folder that is no installed prefix: a portable copy
  // keeps its settings beside itself, as it always did, and makes nothing in the user's folder.
  EXPECT_EQ(SettingsFolder(), ExecutableFolder());
  EXPECT_EQ(GetPathType(home / "config"), IS_EMPTY);
}

}  // namespace
}  // namespace pv
