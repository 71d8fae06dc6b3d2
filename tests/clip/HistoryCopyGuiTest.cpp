// SPDX-License-Identifier: GPL-3.0-or-later
// Taking a history line back onto the clipboard and emptying the history, against a real X
// server: what another program then pastes is read with xclip.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip/ClipNotice.h"
#include "clip/ui/ClipboardViewer.h"
#include "clip/ui/HistoryActions.h"
#include "tests/clip/Child.h"
#include "tests/clip/GuiWaits.h"
#include "tests/clip/TestWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestSupport.h"

using namespace pv::clip;
using pv::test::Child;

namespace {

constexpr int kWaitMs = 15000;

class HistoryCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    viewer_ = std::make_unique<ClipboardViewer>(
        ClipViewerWidgets{[this](int i, const std::string& s) { win_.SetPanelText(i, s); }, win_.historyList,
                          win_.clipboardPicture});
    win_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win_));
    QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
    ASSERT_TRUE(viewer_->Join());
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs));
    win_.historyList->clear();  // whatever was on the clipboard before
  }
  void TearDown() override {
    viewer_.reset();
    children_.clear();
    if (QGuiApplication::clipboard()->ownsClipboard()) QGuiApplication::clipboard()->clear();
  }

  // Copies `bytes` with xclip as another program does (`target` empty: text).
  void CopyElsewhere(const std::string& bytes, const std::string& target = "") {
    std::string file = dir_ / ("copy" + std::to_string(children_.size()));
    pv::test::WriteFile(file, bytes);
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-quiet"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    argv.insert(argv.end(), {"-i", file});
    children_.push_back(std::make_unique<Child>(argv));
  }
  // What another program pastes as text, read by xclip while our event loop serves the request.
  std::string PastedElsewhere() {
    std::string file = dir_ / ("paste" + std::to_string(children_.size()));
    children_.push_back(std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c",
                                 "xclip -selection clipboard -o -t UTF8_STRING > '" + file + "'; echo done"},
        Child::Options{false, true}));
    Child& xclip = *children_.back();
    EXPECT_TRUE(pv::test::WaitForLine(xclip, "done", kWaitMs));
    return pv::test::ReadFile(file);
  }
  bool WaitLines(int n) {
    return QTest::qWaitFor([&] { return win_.historyList->count() >= n; }, kWaitMs);
  }
  QListWidget& list() { return *win_.historyList; }
  HistoryActions& actions() { return *list().findChild<HistoryActions*>(); }
  // A double-click as the window system gives it to a widget: the first click, then the second
  // as a double-click.
  void DoubleClick(int row) {
    const QPoint at = list().visualItemRect(list().item(row)).center();
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list().viewport(), Qt::LeftButton, {}, at);
  }

  pv::test::TempDir dir_;
  pv::test::TestWindow win_;
  std::unique_ptr<ClipboardViewer> viewer_;
  std::vector<std::unique_ptr<Child>> children_;
};

// Each way of taking a line back: the whole text (line breaks included) is what other programs
// paste, and it comes back as the current text and the newest line.
TEST_F(HistoryCopyTest, LineTakenBackIsPastedElsewhereAndBecomesTheNewestLine) {
  CopyElsewhere("first line\nsecond line");
  ASSERT_TRUE(WaitLines(1));
  CopyElsewhere("later copy");
  ASSERT_TRUE(WaitLines(2));

  struct Way {
    const char* name;
    std::function<void(int row)> take;
  };
  const std::vector<Way> ways = {
      {"double-click", [&](int row) { DoubleClick(row); }},
      {"Enter",
       [&](int row) {
         list().setCurrentRow(row);
         QTest::keyClick(&list(), Qt::Key_Return);
       }},
      {"Ctrl+C",
       [&](int row) {
         list().setCurrentRow(row);
         QTest::keyClick(&list(), Qt::Key_C, Qt::ControlModifier);
       }},
      {"menu 复制",
       [&](int row) {
         list().setCurrentRow(row);
         actions().copyAction()->trigger();
       }},
  };
  win_.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&win_));
  list().setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return list().hasFocus(); }, kWaitMs));
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    int lines = list().count();
    way.take(0);
    ASSERT_TRUE(WaitLines(lines + 1));
    EXPECT_EQ(list().item(lines)->data(ClipboardViewer::kFullTextRole).toString().toStdString(),
              "first line\nsecond line");
    EXPECT_EQ(viewer_->CurrentText(), "first line\nsecond line");
    EXPECT_EQ(PastedElsewhere(), "first line\nsecond line");
    CopyElsewhere("later copy");  // so that the next way changes the clipboard again
    ASSERT_TRUE(WaitLines(lines + 2));
  }
  EXPECT_EQ(actions().copyAction()->text().toStdString(), "复制");
}

// A picture's line has no text: the copy is disabled and a double-click leaves the clipboard be.
TEST_F(HistoryCopyTest, PictureLineHasNothingToTakeBack) {
  CopyElsewhere("text before");
  ASSERT_TRUE(WaitLines(1));
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  std::string png = dir_ / "red.png";
  ASSERT_TRUE(red.save(QString::fromStdString(png)));
  CopyElsewhere(pv::test::ReadFile(png), "image/png");
  ASSERT_TRUE(WaitLines(2));
  ASSERT_EQ(list().item(1)->text().toStdString(), kBitmapLine);
  list().setCurrentRow(1);
  EXPECT_FALSE(actions().copyAction()->isEnabled());
  EXPECT_FALSE(HistoryActions::CopyLine(list().item(1)));
  DoubleClick(1);  // handled as it is sent: a copy would have been made by now
  QCoreApplication::processEvents();
  EXPECT_EQ(list().count(), 2);
  EXPECT_FALSE(QGuiApplication::clipboard()->ownsClipboard());
  list().setCurrentRow(0);
  EXPECT_TRUE(actions().copyAction()->isEnabled());
}

TEST_F(HistoryCopyTest, ClearAsksAndEmptiesOnlyOnYes) {
  pv::test::ScriptedDialogs dialogs;
  CopyElsewhere("one");
  ASSERT_TRUE(WaitLines(1));
  CopyElsewhere("two");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(actions().clearAction()->text().toStdString(), "清空历史");

  dialogs.confirmAnswers = {false};
  actions().clearAction()->trigger();
  EXPECT_EQ(list().count(), 2);
  dialogs.confirmAnswers = {true};
  actions().clearAction()->trigger();
  EXPECT_EQ(list().count(), 0);
  EXPECT_EQ(dialogs.texts("confirm"),
            (std::vector<std::string>{"确定要清空剪贴板历史吗?", "确定要清空剪贴板历史吗?"}));
  // The current text stays; the next copy is the first line again.
  EXPECT_EQ(viewer_->CurrentText(), "two");
  CopyElsewhere("three");
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(list().item(0)->text().toStdString(), "three");
}

}  // namespace
