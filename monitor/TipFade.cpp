// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/TipFade.h"

#include "monitor/PathParts.h"

namespace pv {

// Keeps one file's name and folder and runs a tip's fade: ShowFile stores them, FormShow resets
// the opacity and arms a repeating timer, and its ticks end in Hide.
TTipFade::TTipFade(Timers& timers, TipView& view, Shell& shell)
    : timers_(timers), view_(view), shell_(shell) {}

// The timer's callback captures this, so it must not outlive the object.
TTipFade::~TTipFade() { StopTimer(); }

void TTipFade::ShowFile(const std::string& strFilename, const std::string& strFolder) {
  strFilename_ = strFilename;
  strFolder_ = strFolder;
  // Shown anew or already standing: the label follows the new file and the fade restarts.
  FormShow();
  visible_ = true;
  view_.ShowTip();
}

void TTipFade::FormShow() {
  view_.SetFileNameText(NamePart(strFilename_));
  opacity_ = kOpaque;
  view_.SetOpacity(opacity_);
  // Without this, a second ShowFile would leave two timers running and the opacity would fall
  // twice as fast.
  StopTimer();
  timer_ = timers_.repeating(kInterval, [this] { timerAnimationTimer(); });
}

void TTipFade::timerAnimationTimer() {
  if (!visible_) return;
  --opacity_;
  view_.SetOpacity(opacity_);
  // At 125 the tip still stands; the next tick makes it 124 and hides it.
  if (opacity_ < kHideBelow) Hide();
}

void TTipFade::BitBtn1Click() { Hide(); }

void TTipFade::Hide() {
  // The last tick gets here from inside the timer's own callback, so cancel must allow that.
  StopTimer();
  visible_ = false;
  view_.HideTip();
}

void TTipFade::StopTimer() {
  if (timer_) timers_.cancel(timer_);
  // Zero means no timer, so a repeated call cancels nothing.
  timer_ = 0;
}

void TTipFade::lblOpenFileClick() { shell_.open(OpenRequest{strFilename_, {}}); }

void TTipFade::lblFolderClick() { shell_.open(OpenRequest{"", strFolder_}); }

}  // namespace pv
