// SPDX-License-Identifier: GPL-3.0-or-later
// The application folder and where the settings files live.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/AppFolder.h"
#include "platform/PathKind.h"
#include "tests/config/ConfigTestUtil.h"
#include "tests/support/TestSupport.h"

namespace pv {
namespace {

using test::EnvGuard;
using test::TempDir;
using test::WriteFile;

TEST(AppFolder, ApplicationFolder) {
  const std::string exe = ExecutableFolder();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe.back(), '/');
  EXPECT_EQ(KindOfPath(exe + "pv_config_test"), PathKind::File);
  SetApplicationFolder(exe);
  EXPECT_EQ(ApplicationFolder(), exe);
}

TEST(AppFolder, SettingsFolderIsBesideAPortableCopyElseTheUsersOwn) {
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
      EXPECT_EQ(KindOfPath(home + "/.config"), PathKind::None) << "nothing made in the user's folder";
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

TEST(AppFolder, SettingsFolderOfTheRunningProgram) {
  TempDir home;
  EnvGuard xdg("XDG_CONFIG_HOME", home / "config");
  // The test binary sits in a writable build folder that is no installed prefix: a portable copy
  // keeps its settings beside itself, as it always did, and makes nothing in the user's folder.
  EXPECT_EQ(SettingsFolder(), ExecutableFolder());
  EXPECT_EQ(KindOfPath(home / "config"), PathKind::None);
}

}  // namespace
}  // namespace pv
