// SPDX-License-Identifier: GPL-3.0-or-later
// `Parvanel --hotkey`: the real executable, copied into the application folder of a running copy
// (a portable copy keeps its settings there), tells that copy to act as on its hotkey. X11
// session with a window manager: the program in front copies its selection through XTest.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Application.h"
#include "tests/clip/Child.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XServer.h"

namespace pv {
namespace {

using test::Child;
using test::TempDir;
using test::WriteFile;

constexpr int kWaitMs = 15000;

class HotkeyCommandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::CurrentXServer().StartWindowManager(); }

  void SetUp() override {
    test::MakeDirs(watched_);
    WriteFile(app_ / "ext.ini", "PDF\r\n");
    WriteFile(app_ / "dir.ini", watched_ + "\r\n");
    std::filesystem::copy_file(PV_PARVANEL, app_ / "Parvanel");
    chmod((app_ / "Parvanel").c_str(), 0755);
  }

  // Runs `<application folder>/Parvanel --hotkey`; its standard error is part of *out.
  int RunHotkey(std::string* out) {
    return test::RunProgram({"sh", "-c", "exec \"$0\" --hotkey 2>&1", app_ / "Parvanel"}, out, kWaitMs);
  }

  // An editor holding `text`, all of it selected, with the focus.
  Child& Editor(const std::string& text) {
    editor_ = std::make_unique<Child>(std::vector<std::string>{PV_CLIP_HELPER, "editor", text},
                                      Child::Options{true, true});
    auto ready = editor_->ReadLine(std::chrono::milliseconds(kWaitMs));
    EXPECT_TRUE(ready && ready->rfind("ready ", 0) == 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          while (auto l = editor_->TryLine())
            if (*l == "focus") return true;
          return false;
        },
        kWaitMs));
    return *editor_;
  }

  TempDir app_;
  TempDir home_;
  std::string watched_ = home_ / "watched";
  std::unique_ptr<Child> editor_;
};

TEST_F(HotkeyCommandTest, TheRunningCopyComesForwardWithTheSelectionCopied) {
  Application a(app_.path());
  test::ScriptedDialogs boxes;
  MainWindow& main = a.MainForm();
  const std::string text = "命令行 hotkey selection";
  Editor(text);
  ASSERT_FALSE(main.isVisible());
  std::string out;
  ASSERT_EQ(RunHotkey(&out), 0) << out;
  EXPECT_EQ(out, "");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return main.isVisible() && QApplication::activeWindow() == &main &&
               QApplication::focusWidget() == main.commandEdit();
      },
      kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == text; }, kWaitMs));
  EXPECT_TRUE(boxes.texts("error").empty());
}

TEST_F(HotkeyCommandTest, WithoutARunningCopyItSaysSoOnOneLine) {
  // A copy of another folder runs, but not one of this folder.
  TempDir other;
  WriteFile(other / "ext.ini", "PDF\r\n");
  WriteFile(other / "dir.ini", watched_ + "\r\n");
  Application a(other.path());
  test::ScriptedDialogs boxes;
  std::string out;
  EXPECT_EQ(RunHotkey(&out), 1);
  EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
  EXPECT_EQ(out.rfind("Parvanel --hotkey: ", 0), 0u) << out;
  EXPECT_NE(out.find(app_.path()), std::string::npos) << out;
  EXPECT_FALSE(a.MainForm().isVisible());
}

}  // namespace
}  // namespace pv
