// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows, run under Wine on a virtual X display: its application object with
// every window and subsystem, against real folders, the clipboard that Wine shares with the X
// display, the registry, the global hotkey and the shell.
//
//   pv_win_app_test [gtest options]        the tests
//   pv_win_app_test --second-copy FOLDER   a second running copy of the program with the settings
//                                          folder FOLDER: prints its status panel 2 and what
//                                          "寻找热键" says, then ends (started by the tests)
//
// With PV_SHOT_DIR set (a folder), every window is saved there as a PNG picture.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Application.h"
#include "clip/ui/ClipboardViewer.h"
#include "clip/ui/win32/GlobalHotkey.h"
#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/ui/SettingsDialog.h"
#include "monitor/ui/TipWindow.h"
#include "platform/win32/Win32Services.h"
#include "platform/win32/WinText.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/WinTestSupport.h"

namespace pv {
namespace {

using wintest::HostProgramsRun;
using wintest::RunHostProgram;
using wintest::TempDir;
using wintest::WriteFile;

constexpr int kWaitMs = 20000;

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Runs a program of the Windows side with its output caught; gives its exit code (-1 when it
// could not be started, or was ended after deadlineMs). The event loop runs meanwhile: the program
// may send messages to our windows (as a second copy's start-up does) and wait for the answer.
int RunChild(const QString& program, const QStringList& args, std::string* output, int deadlineMs = 60000) {
  QProcess child;
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(program, args);
  if (!child.waitForStarted(deadlineMs)) return -1;
  const bool ended = QTest::qWaitFor([&] { return child.state() == QProcess::NotRunning; }, deadlineMs);
  if (!ended) {
    child.kill();
    child.waitForFinished(10000);
  }
  const QByteArray out = child.readAll();
  if (output) output->append(out.constData(), static_cast<std::size_t>(out.size()));
  return ended && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// Puts a text on the X display's clipboard (xclip serves it until another program takes the
// clipboard).
bool SetXClipboard(const std::string& text) {
  // Its output goes nowhere: it stays running, and would hold the test's own output open.
  return RunHostProgram(
      {"/bin/sh", "-c", "printf '%s' \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1", "sh", text});
}

// Saves a picture of a window to PV_SHOT_DIR, when that is set.
void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("PV_SHOT_DIR");
  if (!dir || !*dir || !w) return;
  const QString file = QString::fromLocal8Bit(dir) + QStringLiteral("\\") + QString::fromLatin1(name);
  EXPECT_TRUE(w->grab().save(file, "PNG")) << file.toStdString();
}

// Presses and releases keys through the system's input stream, as a keyboard would.
void PressChord(std::initializer_list<WORD> keys) {
  std::vector<INPUT> in;
  for (WORD k : keys) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = k;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(k, MAPVK_VK_TO_VSC));
    in.push_back(i);
  }
  for (auto it = keys.end(); it != keys.begin();) {
    INPUT i{};
    i.type = INPUT_KEYBOARD;
    i.ki.wVk = *--it;
    i.ki.wScan = static_cast<WORD>(MapVirtualKeyW(*it, MAPVK_VK_TO_VSC));
    i.ki.dwFlags = KEYEVENTF_KEYUP;
    in.push_back(i);
  }
  SendInput(static_cast<UINT>(in.size()), in.data(), sizeof(INPUT));
}

// An application folder with a listed extension and one watched folder of the test's own.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::MakeDirs(watched);
    WriteFile(app / "ext.ini", "PDF\r\nTXT\r\n");
    // A list file without a byte-order mark is in the system's code page; this one is UTF-8.
    WriteFile(app / "dir.ini", "\xEF\xBB\xBF" + watched + "\r\n");
  }
  std::string AppFolder() const { return app.path() + "\\"; }
  static QString FirstEntry(Application& a) {
    QAbstractItemModel* m = a.MainForm().fileList()->model();
    return m->rowCount() ? m->index(0, 0).data().toString() : QString();
  }
  static void ShowActive(QWidget& w) {
    w.show();
    w.raise();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isActiveWindow(); }, kWaitMs));
  }

  TempDir app;
  std::string watched = app / "监视 folder";
};

TEST_F(AppTest, EveryWindowShowsInTheProgramsStyleWithChineseText) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  // The program's own style, its Chinese texts, and a font that has their characters (a box
  // would stand where a character is missing).
  EXPECT_FALSE(qApp->styleSheet().isEmpty());
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor("#e8edf2"));
  EXPECT_EQ(frm.windowTitle(), QStringLiteral("Parvanel"));
  EXPECT_EQ(frm.startMonitorButton()->text(), QStringLiteral("开始监控"));
  EXPECT_EQ(frm.PanelText(0), "剪贴板");
  for (QWidget* w :
       std::initializer_list<QWidget*>{frm.startMonitorButton(), frm.saveListButton(), frm.Panel(2)}) {
    const QFontMetrics metrics(w->font());
    for (char32_t c : std::u32string(U"开始监控保存列表剪贴板注册热键成功"))
      EXPECT_TRUE(metrics.inFontUcs4(c))
          << QFontInfo(w->font()).family().toStdString() << " has no " << static_cast<unsigned>(c);
  }
  Shot(&frm, "main.png");
  frm.pages()->setCurrentWidget(frm.fileMonitorPage());
  Shot(&frm, "main-files.png");
  frm.pages()->setCurrentWidget(frm.quickAccessPage());

  // The settings dialog, over the main window.
  frm.ShowSettings();
  QWidget* setup = a.SetupForm();
  ASSERT_NE(setup, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(setup, kWaitMs));
  Shot(setup, "setup.png");
  setup->hide();

  // The add-folder dialog of the folder grid.
  QWidget* add = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("AddFolderDialog")) add = w;
  ASSERT_NE(add, nullptr);
  add->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(add, kWaitMs));
  Shot(add, "add-folder.png");
  add->hide();

  // The tip window in the lower right corner, with its links.
  auto* tip = qobject_cast<TipWindow*>(a.TipForm());
  ASSERT_NE(tip, nullptr);
  tip->ShowFile(watched + "\\报告.pdf", watched + "\\");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(tip, kWaitMs));
  EXPECT_EQ(tip->fileNameLabel()->text(), QStringLiteral("报告.pdf"));
  Shot(tip, "tip.png");

  // The tray icon and its menu; the menu's "显示主界面" brings the hidden window back.
  EXPECT_TRUE(a.Tray().icon()->isVisible());
  frm.hide();
  a.Tray().menu()->popup(QPoint(100, 100));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Tray().menu()->isVisible(); }, kWaitMs));
  Shot(a.Tray().menu(), "tray-menu.png");
  a.Tray().menu()->hide();
  a.Tray().showWindowAction()->trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return frm.isVisible() && frm.isActiveWindow(); }, kWaitMs));
  EXPECT_TRUE(boxes.boxes.empty());
}

// A file made in a watched folder is listed, and "保存列表" writes the list to filelist.txt.
TEST_F(AppTest, NewFileInAWatchedFolderIsListedAndSaved) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  frm.pages()->setCurrentWidget(frm.fileMonitorPage());
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  ASSERT_FALSE(frm.stopMonitorButton()->isHidden());
  ASSERT_TRUE(frm.stopMonitorButton()->isEnabled()) << "monitoring runs from the start";

  const std::string file = watched + "\\计划 plan.pdf";
  WriteFile(file, "%PDF");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !FirstEntry(a).isEmpty(); }, kWaitMs))
      << "nothing listed; panel 3: " << frm.PanelText(3);
  const QString entry = FirstEntry(a);
  EXPECT_TRUE(entry.endsWith(QStringLiteral("-新建文件>") + Q(file))) << entry.toStdString();
  WriteFile(watched + "\\notes.doc", "not listed");

  QTest::mouseClick(frm.saveListButton(), Qt::LeftButton);
  LineList saved;
  saved.LoadFromFile(app / "filelist.txt");
  EXPECT_EQ(saved.items, std::vector<std::string>{entry.toStdString()});
  EXPECT_TRUE(boxes.boxes.empty());
}

// Text put on the X display's clipboard reaches the program through Wine's clipboard bridge:
// what is there when the program starts, and every later copy.
TEST_F(AppTest, TextOnTheXClipboardBecomesTheCurrentText) {
  if (!HostProgramsRun()) GTEST_SKIP() << "not run under Wine: no X clipboard to fill";
  const std::string first = "从X复制的文字 copied on X";
  ASSERT_TRUE(SetXClipboard(first));
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  ASSERT_NO_FATAL_FAILURE(ShowActive(frm));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == first; }, kWaitMs))
      << a.Parts().CurrentText();
  EXPECT_EQ(frm.PanelText(1), first);

  const std::string second = "第二次 second\tcopy";
  ASSERT_TRUE(SetXClipboard(second));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == second; }, kWaitMs))
      << a.Parts().CurrentText();
  QListWidget* history = frm.historyList();
  ASSERT_GE(history->count(), 2);
  EXPECT_EQ(history->item(history->count() - 1)->data(clip::ClipboardViewer::kFullTextRole).toString(),
            Q(second));
  EXPECT_EQ(history->item(history->count() - 2)->data(clip::ClipboardViewer::kFullTextRole).toString(),
            Q(first));
}

// A history line taken back is on the Windows clipboard for every other program, and comes back
// as the current text and the newest line.
TEST_F(AppTest, HistoryLineTakenBackIsOnTheWindowsClipboard) {
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  const std::string first = "第一次 first copy";
  QGuiApplication::clipboard()->setText(Q(first));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == first; }, kWaitMs));
  QGuiApplication::clipboard()->setText(QStringLiteral("later"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == "later"; }, kWaitMs));
  QListWidget* history = frm.historyList();
  const int lines = history->count();
  ASSERT_GE(lines, 2);
  history->setCurrentRow(lines - 2);
  QAction* copy = history->actions().value(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text(), QStringLiteral("复制"));
  copy->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == first; }, kWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return history->count() == lines + 1; }, kWaitMs));
  EXPECT_EQ(history->item(lines)->data(clip::ClipboardViewer::kFullTextRole).toString(), Q(first));
  // Read as another program reads it.
  std::wstring text;
  ASSERT_TRUE(OpenClipboard(nullptr));
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  EXPECT_EQ(text, win32::Widen(first));
}

// A picture copied on the X display arrives as a bitmap: the line "BITMAP图片" and the picture,
// stretched to the square; the current text stays. A copy that a password manager marks for
// clipboard viewers to leave alone is neither shown nor kept.
TEST_F(AppTest, PicturesAreShownAndMarkedSecretsLeftAlone) {
  if (!HostProgramsRun()) GTEST_SKIP() << "not run under Wine: no X clipboard to fill";
  Application a(AppFolder());
  test::ScriptedDialogs boxes;
  MainWindow& frm = a.MainForm();
  QGuiApplication::clipboard()->setText(QStringLiteral("文字 text"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == "文字 text"; }, kWaitMs));

  QImage red(64, 16, QImage::Format_RGB32);
  red.fill(Qt::red);
  const std::string bmp = app / "red.bmp";
  ASSERT_TRUE(red.save(Q(bmp), "BMP"));
  const std::string unixFile = wintest::HostPath(bmp);
  ASSERT_FALSE(unixFile.empty());
  ASSERT_TRUE(
      RunHostProgram({"/bin/sh", "-c", "xclip -selection clipboard -t image/bmp -i \"$1\" >/dev/null 2>&1",
                      "sh", unixFile}));
  QListWidget* history = frm.historyList();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return history->item(history->count() - 1)->text() == "BITMAP图片"; }, kWaitMs));
  const QPixmap picture = frm.clipboardPicture()->pixmap();
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.toImage().pixelColor(120, 120), QColor(Qt::red));
  EXPECT_EQ(a.Parts().CurrentText(), "文字 text");

  // The password manager's copy: its text with the mark beside it, as Windows' own clipboard
  // calls put them there.
  QWidget owner;
  const auto global = [](const void* bytes, std::size_t size) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(h), bytes, size);
    GlobalUnlock(h);
    return h;
  };
  const std::wstring secret = L"密码 secret";
  const DWORD zero = 0;
  ASSERT_TRUE(OpenClipboard(reinterpret_cast<HWND>(owner.winId())));
  EmptyClipboard();
  SetClipboardData(CF_UNICODETEXT, global(secret.c_str(), (secret.size() + 1) * sizeof(wchar_t)));
  SetClipboardData(RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing"),
                   global(&zero, sizeof zero));
  CloseClipboard();
  QSignalSpy noticed(a.Parts().ClipViewer(), &clip::ClipboardViewer::noticeHandled);
  ASSERT_TRUE(noticed.wait(kWaitMs));
  QGuiApplication::clipboard()->setText(QStringLiteral("之后 after"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return a.Parts().CurrentText() == "之后 after"; }, kWaitMs));
  for (int i = 0; i < history->count(); ++i)
    EXPECT_FALSE(history->item(i)->text().contains(QStringLiteral("密码"))) << i;
  EXPECT_TRUE(boxes.boxes.empty());
}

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

// The second copy started by TheHotkeyIsRegisteredOnceAcrossRunningCopies.
int SecondCopy(const std::string& folder) {
  int argc = 1;
  char name[] = "pv_win_app_test";
  char* argv[] = {name, nullptr};
  QApplication qapp(argc, argv);
  std::string out;
  {
    Application a(folder);
    test::ScriptedDialogs boxes;
    a.Parts().FindHotkey();
    out = "panel2=" + a.MainForm().PanelText(2) + "\n";
    for (const auto& t : boxes.texts("message")) out += "find=" + t + "\n";
  }
  _setmode(_fileno(stdout), _O_BINARY);  // the lines as they are, without CR
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace
}  // namespace pv

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--second-copy") == 0) {
    // The folder comes as the system's wide command line gives it.
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    return pv::SecondCopy(wargc == 3 ? pv::win32::Narrow(wargv[2]) : argv[2]);
  }
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
