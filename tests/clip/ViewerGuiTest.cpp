// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard viewer against a real X server: copies made by other processes (xclip and a
// helper owner) reach the current text, the history and the picture, in order.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clip/ClipNotice.h"
#include "clip/ClipText.h"
#include "clip/ui/ClipboardViewer.h"
#include "tests/clip/Child.h"
#include "tests/clip/GuiWaits.h"
#include "tests/clip/TestWindow.h"
#include "tests/support/TestSupport.h"

using namespace pv::clip;
using pv::test::Child;

namespace {

constexpr int kWaitMs = 15000;

// Whether any client owns CLIPBOARD, asked over a connection of the test's own.
bool ClipboardOwned() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool owned = false;
  if (!xcb_connection_has_error(c)) {
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
    if (a) {
      auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a->atom), nullptr);
      owned = o && o->owner != XCB_WINDOW_NONE;
      std::free(o);
    }
    std::free(a);
  }
  xcb_disconnect(c);
  return owned;
}

class ViewerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QTest::qWaitFor([] { return !ClipboardOwned(); }, kWaitMs))
        << "a previous owner is still there";
    viewer_ = std::make_unique<ClipboardViewer>(
        ClipViewerWidgets{[this](int i, const std::string& s) { win_.SetPanelText(i, s); }, win_.historyList,
                          win_.clipboardPicture});
    win_.show();
  }
  void TearDown() override {
    viewer_.reset();
    children_.clear();  // stops and reaps every owner this test started
    // A copy of our own is given up too.
    if (QGuiApplication::clipboard()->ownsClipboard()) QGuiApplication::clipboard()->clear();
  }

  // Copies `bytes` with xclip, offered as `target` (xclip's default: UTF8_STRING).
  Child& Copy(const std::string& bytes, const std::string& target = "") {
    std::string file = dir_ / ("copy" + std::to_string(children_.size()));
    pv::test::WriteFile(file, bytes);
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-quiet"};
    if (!target.empty()) argv.insert(argv.end(), {"-t", target});
    argv.insert(argv.end(), {"-i", file});
    children_.push_back(std::make_unique<Child>(argv));
    return *children_.back();
  }
  // Starts the helper owner and waits until it owns the clipboard.
  Child& Helper(std::vector<std::string> args) {
    args.insert(args.begin(), PV_CLIP_HELPER);
    children_.push_back(std::make_unique<Child>(args, Child::Options{true, true}));
    auto line = children_.back()->ReadLine(std::chrono::milliseconds(kWaitMs));
    EXPECT_EQ(line.value_or("(none)"), "owned");
    return *children_.back();
  }
  // Waits for a line of the helper's log (its requests), letting the event loop run.
  bool WaitFor(Child& child, const std::string& line) { return pv::test::WaitForLine(child, line, kWaitMs); }
  // Joins and waits until the join's own read is over. A copy made while that read runs is read
  // by it and again for its change notice, which would count one history line too many.
  bool JoinSettled() {
    QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
    return viewer_->Join() && QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs);
  }
  bool WaitLines(int n) {
    return QTest::qWaitFor([&] { return win_.historyList->count() >= n; }, kWaitMs);
  }
  std::string FullText(int row) const {
    return win_.historyList->item(row)->data(ClipboardViewer::kFullTextRole).toString().toStdString();
  }

  pv::test::TempDir dir_;
  pv::test::TestWindow win_;
  std::unique_ptr<ClipboardViewer> viewer_;
  std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(ViewerTest, TextOnTheClipboardAtJoinBecomesTheFirstCurrentText) {
  Copy("start text");
  ASSERT_TRUE(QTest::qWaitFor(ClipboardOwned, kWaitMs));
  ASSERT_TRUE(JoinSettled());
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(win_.Line(0), "start text");
  EXPECT_EQ(viewer_->CurrentText(), "start text");
  EXPECT_EQ(win_.Panel(1), "start text");
}

// A copy made just before the join's own read is taken by that read; its change notice, told
// only afterwards, must not add the same copy a second time.
TEST_F(ViewerTest, CopyToldAfterTheJoinsReadTookItGivesOneLine) {
  Helper({"serve", "UTF8_STRING=copied at start"});
  QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
  ASSERT_TRUE(viewer_->Join());
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs));
  // The copy's notice, as the window's event loop tells it once it gets there (whether it
  // already has depends on when the loop last ran).
  const auto told = handled.count();
  emit QGuiApplication::clipboard()->dataChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() > told; }, kWaitMs));
  EXPECT_EQ(win_.historyList->count(), 1);
  EXPECT_EQ(win_.Line(0), "copied at start");

  // A later copy of the same text is a change of its own and gets its line.
  Copy("copied at start");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(win_.Line(1), "copied at start");
}

TEST_F(ViewerTest, EveryCopiedTextBecomesCurrentTextAndANewLastLine) {
  ASSERT_TRUE(JoinSettled());
  const std::string multi = "第一行\nline two\r\n\tline three";
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"abc", "abc"},
      {"abc", "abc"},  // the same text twice gives two lines
      {"", ""},        // an empty text empties the current text
      {multi, OneLine(multi)},
      {"中文 ünïcødé", "中文 ünïcødé"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Copy(c.text);
    ASSERT_TRUE(WaitLines(++n));
    EXPECT_EQ(win_.historyList->count(), n);
    EXPECT_EQ(win_.LastLine(), c.shown);
    EXPECT_EQ(FullText(n - 1), c.text);
    EXPECT_EQ(viewer_->CurrentText(), c.text);
    EXPECT_EQ(win_.Panel(1), c.shown);
  }
  EXPECT_EQ(win_.LastLine().find('\n'), std::string::npos);
  EXPECT_EQ(win_.Panel(3), "");
}

TEST_F(ViewerTest, HugeTextIsKeptWholeButShownAsAShortLine) {
  ASSERT_TRUE(JoinSettled());
  std::string huge;
  huge.reserve(12 << 20);
  while (huge.size() < (12u << 20)) huge += "row " + std::to_string(huge.size()) + " 剪贴板\n";
  Copy(huge);
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(viewer_->CurrentText(), huge);
  EXPECT_EQ(FullText(0).size(), huge.size());
  EXPECT_EQ(win_.LastLine(), OneLine(huge));
  EXPECT_LT(win_.Panel(1).size(), 1000u);
}

TEST_F(ViewerTest, PictureOnlyAddsTheBitmapLineAndKeepsTheCurrentText) {
  ASSERT_TRUE(JoinSettled());
  Copy("keep me");
  ASSERT_TRUE(WaitLines(1));
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  for (int y = 0; y < 100; ++y)
    for (int x = 200; x < 400; ++x) wide.setPixel(x, y, qRgb(0, 0, 255));
  std::string png = dir_ / "wide.png";
  ASSERT_TRUE(wide.save(QString::fromStdString(png)));
  Copy(pv::test::ReadFile(png), "image/png");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(win_.LastLine(), kBitmapLine);
  EXPECT_EQ(viewer_->CurrentText(), "keep me");
  EXPECT_EQ(win_.Panel(1), "keep me");
  // Stretched to the whole square, whatever the picture's own proportions.
  QImage shown = win_.clipboardPicture->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(240, 240));
  EXPECT_EQ(QColor(shown.pixel(60, 10)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(60, 230)), QColor(Qt::red));
  EXPECT_EQ(QColor(shown.pixel(180, 120)), QColor(Qt::blue));
}

TEST_F(ViewerTest, TextAndPictureTogetherGiveTheTextLineFirst) {
  ASSERT_TRUE(JoinSettled());
  QImage green(32, 32, QImage::Format_RGB32);
  green.fill(Qt::green);
  std::string png = dir_ / "green.png";
  ASSERT_TRUE(green.save(QString::fromStdString(png)));
  Helper({"serve", "UTF8_STRING=both kinds", "image/png=@" + png});
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(win_.Line(0), "both kinds");
  EXPECT_EQ(win_.Line(1), kBitmapLine);
  EXPECT_EQ(viewer_->CurrentText(), "both kinds");
  EXPECT_EQ(QColor(win_.clipboardPicture->pixmap().toImage().pixel(120, 120)), QColor(Qt::green));
}

TEST_F(ViewerTest, SecretMarkedTextIsNeitherShownNorKept) {
  ASSERT_TRUE(JoinSettled());
  Copy("before");
  ASSERT_TRUE(WaitLines(1));
  for (const char* hint : {"x-kde-passwordManagerHint", "text/x-kde-passwordManagerHint"}) {
    SCOPED_TRACE(hint);
    QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
    Child& owner = Helper({"serve", "UTF8_STRING=hunter2", std::string(hint) + "=secret"});
    ASSERT_TRUE(WaitFor(owner, std::string("request ") + hint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs));
    EXPECT_EQ(win_.historyList->count(), 1);
    EXPECT_EQ(viewer_->CurrentText(), "before");
    EXPECT_EQ(win_.Panel(1), "before");
    // The secret itself was never even asked for.
    while (auto l = owner.TryLine()) EXPECT_NE(*l, "request UTF8_STRING");
  }
  // A hint that does not say "secret" hides nothing.
  Helper({"serve", "UTF8_STRING=visible", "x-kde-passwordManagerHint=other"});
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(viewer_->CurrentText(), "visible");
}

TEST_F(ViewerTest, TextThatCannotBeReadIsSkippedNotTakenAsEmpty) {
  ASSERT_TRUE(JoinSettled());
  Copy("before");
  ASSERT_TRUE(WaitLines(1));
  QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
  Child& owner = Helper({"serve", "--refuse", "UTF8_STRING", "--refuse", "STRING"});
  ASSERT_TRUE(WaitFor(owner, "request STRING"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs));
  EXPECT_EQ(win_.historyList->count(), 1);
  EXPECT_EQ(viewer_->CurrentText(), "before");
  EXPECT_EQ(win_.Panel(3), "");
}

TEST_F(ViewerTest, HungOwnerReportsAfterTheDeadlineWhileTheWindowKeepsAnswering) {
  ASSERT_TRUE(JoinSettled());
  Copy("before");
  ASSERT_TRUE(WaitLines(1));
  // The event loop's longest pause while the owner does not answer.
  QElapsedTimer clock;
  clock.start();
  qint64 last = 0, longest = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    qint64 now = clock.elapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticker.start(10);
  Helper({"hang"});
  const std::string expected = std::string(kNoticeErrorPrefix) + kReasonTimeout;
  ASSERT_TRUE(QTest::qWaitFor([&] { return win_.Panel(3) == expected; }, kWaitMs));
  ticker.stop();
  EXPECT_GE(clock.elapsed(), 1500);  // the owner had its deadline
  EXPECT_LT(longest, 1000);          // a blocked main thread would pause for the whole deadline
  EXPECT_EQ(win_.historyList->count(), 1);
  EXPECT_EQ(viewer_->CurrentText(), "before");
  // The next owner is read normally.
  Copy("after");
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(viewer_->CurrentText(), "after");
}

TEST_F(ViewerTest, OwnerExitAddsNothing) {
  ASSERT_TRUE(JoinSettled());
  Child& first = Copy("first");
  ASSERT_TRUE(WaitLines(1));
  QSignalSpy handled(viewer_.get(), &ClipboardViewer::noticeHandled);
  first.Stop();  // the clipboard is empty now
  ASSERT_TRUE(QTest::qWaitFor([&] { return handled.count() >= 1; }, kWaitMs));
  EXPECT_EQ(win_.historyList->count(), 1);
  EXPECT_EQ(viewer_->CurrentText(), "first");
}

// A copy made in one of our own windows (the command box, or the hotkey's Ctrl+C while our window
// is in front) is a change like any other, in its order among the others.
TEST_F(ViewerTest, OurOwnCopiesCountLikeAnyOther) {
  ASSERT_TRUE(JoinSettled());
  Copy("theirs");
  ASSERT_TRUE(WaitLines(1));
  QLineEdit edit(QString::fromUtf8("我们的 text"));
  edit.selectAll();
  edit.copy();
  ASSERT_TRUE(WaitLines(2));
  EXPECT_EQ(win_.LastLine(), "我们的 text");
  EXPECT_EQ(viewer_->CurrentText(), "我们的 text");
  EXPECT_EQ(win_.Panel(1), "我们的 text");
  // Copied again, the same text gives a second line; then another program's copy follows.
  QGuiApplication::clipboard()->setText(QString::fromUtf8("我们的 text"));
  Copy("second");
  ASSERT_TRUE(WaitLines(4));
  EXPECT_EQ(win_.Line(2), "我们的 text");
  EXPECT_EQ(win_.Line(3), "second");
  EXPECT_EQ(viewer_->CurrentText(), "second");
  // Our own picture shows as one too.
  QImage blue(16, 16, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QGuiApplication::clipboard()->setImage(blue);
  ASSERT_TRUE(WaitLines(5));
  EXPECT_EQ(win_.LastLine(), kBitmapLine);
  EXPECT_EQ(viewer_->CurrentText(), "second");
  EXPECT_EQ(QColor(win_.clipboardPicture->pixmap().toImage().pixel(120, 120)), QColor(Qt::blue));
  EXPECT_EQ(win_.Panel(3), "");
}

// What we own when the viewer joins is its first current text, as another program's would be.
TEST_F(ViewerTest, OurOwnTextAtJoinIsTheFirstCurrentText) {
  QGuiApplication::clipboard()->setText("ours at start");
  ASSERT_TRUE(JoinSettled());
  ASSERT_TRUE(WaitLines(1));
  EXPECT_EQ(viewer_->CurrentText(), "ours at start");
}

TEST_F(ViewerTest, LeaveStopsFollowingTheClipboard) {
  ASSERT_TRUE(JoinSettled());
  Copy("in");
  ASSERT_TRUE(WaitLines(1));
  viewer_->Leave();
  EXPECT_FALSE(viewer_->Joined());
  // A second viewer still following the clipboard shows when the change has been seen.
  pv::test::TestWindow other;
  ClipboardViewer witness({[&](int i, const std::string& s) { other.SetPanelText(i, s); }, other.historyList,
                           other.clipboardPicture});
  ASSERT_TRUE(witness.Join());
  ASSERT_TRUE(QTest::qWaitFor([&] { return other.historyList->count() == 1; }, kWaitMs));
  Copy("out");
  ASSERT_TRUE(QTest::qWaitFor([&] { return witness.CurrentText() == "out"; }, kWaitMs));
  EXPECT_EQ(win_.historyList->count(), 1);
  EXPECT_EQ(viewer_->CurrentText(), "in");
}

TEST_F(ViewerTest, JoinFailureReportsInPanel3) {
  EXPECT_FALSE(viewer_->Join(":999"));
  EXPECT_EQ(win_.Panel(3), kJoinError);
  EXPECT_FALSE(viewer_->Joined());
}

}  // namespace
