// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows and the clipboard: Wine's bridge to the X display's clipboard,
// history lines taken back, pictures, and copies marked for viewers to leave alone.
#include <QAction>
#include <QClipboard>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSignalSpy>
#include <cstring>
#include <string>

#include "clip/ui/ClipboardViewer.h"
#include "platform/win32/WinText.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/win32/AppTestSupport.h"

namespace pv::apptest {
namespace {
using wintest::HostProgramsRun;
using wintest::RunHostProgram;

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

}  // namespace
}  // namespace pv::apptest
