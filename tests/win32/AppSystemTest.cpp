// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows and the system around it: the Run value of the autostart switch,
// and the quick tools starting other programs.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <string>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/ui/SettingsDialog.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/AppTestSupport.h"

namespace pv::apptest {
namespace {

// The settings dialog's "随系统自启动" writes the Run value under the current user's key, which
// reg.exe reads back, and takes it away again.
TEST_F(AppTest, TheAutostartSwitchWritesAndRemovesTheRunValue) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  auto* setup = qobject_cast<SettingsDialog*>(a.SetupForm());
  ASSERT_NE(setup, nullptr);
  if (setup->autoStartCheck()->isChecked()) setup->autoStartCheck()->click();
  ASSERT_FALSE(win32::RunValueExists());

  const QStringList query = {QStringLiteral("query"),
                             QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                             QStringLiteral("/v"), QStringLiteral("Parvanel")};
  setup->autoStartCheck()->click();
  const std::string expected = "\"" + ExecutableFolder() + "Parvanel.exe\"";
  EXPECT_EQ(win32::RunValueData(), expected);
  std::string out;
  EXPECT_EQ(RunChild(QStringLiteral("reg.exe"), query, &out), 0) << out;
  EXPECT_NE(out.find("REG_SZ"), std::string::npos) << out;

  setup->autoStartCheck()->click();
  EXPECT_FALSE(win32::RunValueExists());
  out.clear();
  EXPECT_NE(RunChild(QStringLiteral("reg.exe"), query, &out), 0) << "the value is gone: " << out;
  EXPECT_TRUE(boxes.boxes.empty());
}

// "Everything搜索" starts everything.exe of the folder in sys.ini with -s and the current text;
// "计算器" starts the Windows calculator through the shell.
TEST_F(AppTest, QuickToolsStartTheSearchProgramAndTheCalculator) {
  const std::string tools = app / "搜索 工具";
  wintest::MakeDirs(tools);
  ASSERT_TRUE(CopyFileW(win32::Widen(ExecutableFolder() + "pv_win32_record_args.exe").c_str(),
                        win32::Widen(tools + "\\everything.exe").c_str(), FALSE));
  WriteIniValue(app / "sys.ini", "system", "everything", tools);
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  QGuiApplication::clipboard()->setText(QStringLiteral("a b 中文"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == "a b 中文"; }, kWaitMs));

  QTest::mouseClick(frm.fileSearchButton(), Qt::LeftButton);
  const std::string record = tools + "\\everything.exe.args.txt";
  ASSERT_TRUE(QTest::qWaitFor([&] { return wintest::Exists(record); }, kWaitMs))
      << "everything.exe not started";
  EXPECT_EQ(wintest::ReadFile(record), "[-s]\n[a b 中文]\n");

  // Wine has no calculator of its own: one that stands in for it lies on the search path, where
  // the shell finds "calc.exe" by its name.
  ASSERT_TRUE(CopyFileW(win32::Widen(ExecutableFolder() + "pv_win32_record_args.exe").c_str(),
                        win32::Widen(tools + "\\calc.exe").c_str(), FALSE));
  wchar_t path[32768];
  const DWORD n = GetEnvironmentVariableW(L"PATH", path, 32768);
  const std::wstring oldPath(path, n < 32768 ? n : 0);
  SetEnvironmentVariableW(L"PATH", (win32::Widen(tools) + L";" + oldPath).c_str());
  QTest::mouseClick(frm.calculatorButton(), Qt::LeftButton);
  SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  EXPECT_TRUE(QTest::qWaitFor([&] { return wintest::Exists(tools + "\\calc.exe.args.txt"); }, kWaitMs))
      << "calc.exe not started";
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace pv::apptest
