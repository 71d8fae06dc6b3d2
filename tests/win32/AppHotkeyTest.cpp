// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows and its hotkey: one registration across running copies, and
// Ctrl+Caps Lock copying the selection of the program in front.
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "clip/ui/win32/GlobalHotkey.h"
#include "platform/win32/WinText.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/AppTestSupport.h"

namespace pv::apptest {
namespace {

// The hotkey is registered under the atom "MyKey"; a second running copy cannot register it
// again, but its "寻找热键" finds the atom. Closing the program deletes the atom.
TEST_F(AppTest, TheHotkeyIsRegisteredOnceAcrossRunningCopies) {
  TempDir second;
  WriteFile(second / "ext.ini", "PDF\r\n");
  WriteFile(second / "dir.ini", second.path() + "\r\n");
  {
    Application a(AppFolder());
    test::ScriptedDialogs boxes;
    MainWindow& frm = a.MainForm();
    EXPECT_EQ(frm.PanelText(2), "注册热键成功！Control+CapsLock");
    ASSERT_NE(a.Parts().Hotkey(), nullptr);
    EXPECT_TRUE(a.Parts().Hotkey()->Registered());
    EXPECT_EQ(a.Parts().Hotkey()->Atom(), GlobalFindAtomW(L"MyKey"));
    a.Parts().FindHotkey();
    EXPECT_EQ(boxes.texts("message"), std::vector<std::string>{"key found"});

    std::string out;
    ASSERT_EQ(RunChild(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--second-copy"), Q(second.path() + "\\")}, &out),
              0)
        << out;
    EXPECT_NE(out.find("panel2=注册热键失败！\n"), std::string::npos) << out;
    EXPECT_NE(out.find("find=key found\n"), std::string::npos) << out;
  }
  EXPECT_EQ(GlobalFindAtomW(L"MyKey"), 0) << "the atom is deleted with the program's window";
}

// The visible top-level window of a process, or null.
HWND WindowOf(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner != s->pid || !IsWindowVisible(w) || GetWindow(w, GW_OWNER)) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Ctrl+Caps Lock while another program is in front (Notepad, with its text selected): that program
// copies its selection (the Ctrl+C the hotkey sends), the text becomes the current text, and the
// hidden main window comes to the front with the focus in its command box.
TEST_F(AppTest, TheHotkeyCopiesTheSelectionInFrontAndBringsTheWindowForward) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_TRUE(a.Parts().Hotkey() && a.Parts().Hotkey()->Registered());
  frm.hide();
  const std::string selected = "记事本里选中的文字 selected";
  WriteFile(app / "note.txt", "\xEF\xBB\xBF" + selected);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION notepad{};
  std::wstring line = L"notepad.exe \"" + win32::Widen(app / "note.txt") + L"\"";
  ASSERT_TRUE(
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &notepad));
  struct End {
    PROCESS_INFORMATION& pi;
    ~End() {
      TerminateProcess(pi.hProcess, 0);
      WaitForSingleObject(pi.hProcess, 10000);
      CloseHandle(pi.hProcess);
      CloseHandle(pi.hThread);
    }
  } end{notepad};
  HWND editor = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = WindowOf(notepad.dwProcessId)) != nullptr; }, kWaitMs));
  HWND edit = FindWindowExW(editor, nullptr, L"Edit", nullptr);
  ASSERT_NE(edit, nullptr);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SetForegroundWindow(editor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == editor; }, kWaitMs));

  const bool capsWasOn = GetKeyState(VK_CAPITAL) & 1;
  QSignalSpy handled(a.Parts().Hotkey(), &clip::GlobalHotkey::hotkeyHandled);
  PressChord({VK_CONTROL, VK_CAPITAL});
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() == 1; }, kWaitMs)) << "no WM_HOTKEY";
  EXPECT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == selected; }, kWaitMs))
      << a.Parts().CurrentText();
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.isVisible() && frm.isActiveWindow(); }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.commandEdit()->hasFocus(); }, kWaitMs));
  const HWND main = reinterpret_cast<HWND>(frm.winId());
  EXPECT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == main; }, kWaitMs));
  EXPECT_EQ(handled.count(), 1) << "one notice per press";
  if (static_cast<bool>(GetKeyState(VK_CAPITAL) & 1) != capsWasOn) PressChord({VK_CAPITAL});

  // Nothing selected: nothing is copied, and the window comes forward all the same.
  frm.hide();
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SetForegroundWindow(editor);
  ASSERT_TRUE(QTest::qWaitFor([&] { return GetForegroundWindow() == editor; }, kWaitMs));
  PressChord({VK_CONTROL, VK_CAPITAL});
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() == 2; }, kWaitMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.isVisible() && frm.commandEdit()->hasFocus(); }, kWaitMs));
  EXPECT_EQ(a.Parts().CurrentText(), selected);
  if (static_cast<bool>(GetKeyState(VK_CAPITAL) & 1) != capsWasOn) PressChord({VK_CAPITAL});
  EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace pv::apptest
