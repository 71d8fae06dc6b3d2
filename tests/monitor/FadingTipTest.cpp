// SPDX-License-Identifier: GPL-3.0-or-later
// The tip's fade on the fake clock, its name label and its two links.
#include <gtest/gtest.h>

#include "monitor/FadingTip.h"
#include "tests/monitor/MonitorFakes.h"

namespace pv::test {
namespace {

struct FakeTipView : TipView {
  std::string label;
  std::string burst = "(never set)";
  int opacity = -1;
  bool visible = false;
  int shows = 0;
  void SetFileNameText(const std::string& name) override { label = name; }
  void SetBurstText(const std::string& text) override { burst = text; }
  void SetOpacity(int alpha) override { opacity = alpha; }
  void ShowTip() override {
    visible = true;
    ++shows;
  }
  void HideTip() override { visible = false; }
};

class FadingTipTest : public testing::Test {
 protected:
  FakeTimers timers;
  FakeTipView view;
  RecordingShell shell;
  FadingTip tip{timers, view, shell};
};

TEST_F(FadingTipTest, FadesFrom255AndHidesAfter131Ticks) {
  tip.ShowFile("/d/docs/plan.docx", "/d/docs/");
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.label, "plan.docx");
  EXPECT_EQ(view.opacity, 255);
  timers.advance(Millis(200));
  EXPECT_EQ(view.opacity, 254);
  timers.advance(Millis(26000 - 200));
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.opacity, 125);
  timers.advance(Millis(199));
  EXPECT_TRUE(view.visible);
  timers.advance(Millis(1));  // 26.2 s
  EXPECT_FALSE(view.visible);
  EXPECT_FALSE(tip.Visible());
  EXPECT_EQ(timers.pending(), 0u);  // no ticks while hidden
}

TEST_F(FadingTipTest, CloseHidesAtOnceAndTheNextTipStandsTheFullTime) {
  tip.ShowFile("/d/a.pdf", "/d/");
  timers.advance(Millis(5000));
  tip.Close();
  EXPECT_FALSE(view.visible);
  EXPECT_EQ(timers.pending(), 0u);
  timers.advance(Millis(100));
  tip.ShowFile("/d/文档/b.pdf", "/d/文档/");
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.label, "b.pdf");
  EXPECT_EQ(view.opacity, 255);
  timers.advance(Millis(26000));
  EXPECT_TRUE(view.visible);
  EXPECT_EQ(view.opacity, 125);
  timers.advance(Millis(200));
  EXPECT_FALSE(view.visible);
}

TEST_F(FadingTipTest, NewFileWhileStandingUpdatesTheNameAndRestartsTheFade) {
  tip.ShowFile("/d/a.pdf", "/d/");
  timers.advance(Millis(10000));
  EXPECT_EQ(view.opacity, 205);
  tip.ShowFile("/e/f/new.docx", "/e/f/");
  EXPECT_EQ(view.label, "new.docx");
  EXPECT_EQ(view.opacity, 255);
  EXPECT_EQ(timers.pending(), 1u);
  timers.advance(Millis(26000));
  EXPECT_TRUE(view.visible);
  timers.advance(Millis(200));
  EXPECT_FALSE(view.visible);
  tip.OpenFile();
  EXPECT_EQ(shell.requests.back().file, "/e/f/new.docx");
}

TEST_F(FadingTipTest, LinksOpenTheFileAndItsFolderWithoutHiding) {
  tip.ShowFile("/d/docs/-plan 1.docx", "/d/docs/");
  tip.OpenFile();
  tip.OpenFolder();
  ASSERT_EQ(shell.requests.size(), 2u);
  EXPECT_EQ(shell.requests[0].file, "/d/docs/-plan 1.docx");
  EXPECT_EQ(shell.requests[0].kind, "open");
  EXPECT_EQ(shell.requests[0].directory, "");
  EXPECT_EQ(shell.requests[1].file, "");
  EXPECT_EQ(shell.requests[1].kind, "open");
  EXPECT_EQ(shell.requests[1].directory, "/d/docs/");
  EXPECT_TRUE(view.visible);
}

// Files that come while the tip stands make one notice: it names the newest, counts the others
// since it opened, and its links act on the newest. One file alone shows no count.
TEST_F(FadingTipTest, BurstIsOneNoticeAboutTheNewestWithTheOthersCounted) {
  struct Case {
    int files;
    std::string burst;
  };
  for (const Case& c : {Case{1, ""}, Case{2, "另有 1 个新文件"}, Case{300, "另有 299 个新文件"}}) {
    SCOPED_TRACE(c.files);
    shell.requests.clear();
    const int showsBefore = view.shows;
    for (int i = 1; i <= c.files; ++i) {
      tip.ShowFile("/d/scans/page" + std::to_string(i) + ".pdf", "/d/scans/");
      timers.advance(Millis(20));  // a burst: each file well within the notice's lifetime
    }
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.label, "page" + std::to_string(c.files) + ".pdf");
    EXPECT_EQ(view.burst, c.burst);
    EXPECT_EQ(tip.OtherFiles(), c.files - 1);
    EXPECT_EQ(timers.pending(), 1u);  // one fade, restarted by the newest file
    EXPECT_GE(view.shows, showsBefore + 1);
    tip.OpenFile();
    tip.OpenFolder();
    ASSERT_EQ(shell.requests.size(), 2u);
    EXPECT_EQ(shell.requests[0].file, "/d/scans/page" + std::to_string(c.files) + ".pdf");
    EXPECT_EQ(shell.requests[1].directory, "/d/scans/");
    // The notice stands its full time after the newest file, then goes.
    timers.advance(Millis(26200 - 20));
    EXPECT_FALSE(view.visible);
  }
}

// A notice that has gone, by its fade or by "X", counts nothing more: the next file opens a new
// one without the line.
TEST_F(FadingTipTest, NextNoticeAfterABurstStartsItsOwnCount) {
  tip.ShowFile("/d/a.pdf", "/d/");
  tip.ShowFile("/d/b.pdf", "/d/");
  EXPECT_EQ(view.burst, "另有 1 个新文件");
  tip.Close();
  tip.ShowFile("/d/c.pdf", "/d/");
  EXPECT_EQ(view.burst, "");
  EXPECT_EQ(view.label, "c.pdf");
  tip.ShowFile("/d/d.pdf", "/d/");
  timers.advance(Millis(26200));
  EXPECT_FALSE(view.visible);
  tip.ShowFile("/d/e.pdf", "/d/");
  EXPECT_EQ(view.burst, "");
  EXPECT_EQ(tip.OtherFiles(), 0);
}

}  // namespace
}  // namespace pv::test
