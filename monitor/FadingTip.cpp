// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/FadingTip.h"

#include "monitor/PathParts.h"

namespace pv {

FadingTip::FadingTip(Timers& timers, TipView& view, Shell& shell)
    : timers_(timers), view_(view), shell_(shell) {}

FadingTip::~FadingTip() { StopTimer(); }

void FadingTip::ShowFile(const std::string& file, const std::string& folder) {
  fileName_ = file;
  folder_ = folder;
  // A file that comes while the tip stands joins its burst; a tip shown anew starts one.
  otherFiles_ = visible_ ? otherFiles_ + 1 : 0;
  view_.SetBurstText(BurstText(otherFiles_));
  // Shown anew or already standing: the label follows the new file and the fade restarts.
  Restart();
  visible_ = true;
  view_.ShowTip();
}

std::string FadingTip::BurstText(long others) {
  if (others <= 0) return {};
  return "另有 " + std::to_string(others) + " 个新文件";
}

void FadingTip::Restart() {
  view_.SetFileNameText(NamePart(fileName_));
  opacity_ = kOpaque;
  view_.SetOpacity(opacity_);
  StopTimer();
  timer_ = timers_.repeating(kInterval, [this] { FadeStep(); });
}

void FadingTip::FadeStep() {
  if (!visible_) return;
  --opacity_;
  view_.SetOpacity(opacity_);
  if (opacity_ < kHideBelow) Hide();
}

void FadingTip::Close() { Hide(); }

void FadingTip::Hide() {
  StopTimer();
  visible_ = false;
  view_.HideTip();
}

void FadingTip::StopTimer() {
  if (timer_) timers_.cancel(timer_);
  timer_ = 0;
}

void FadingTip::OpenFile() { shell_.open(OpenRequest{fileName_, {}}); }

void FadingTip::OpenFolder() { shell_.open(OpenRequest{"", folder_}); }

}  // namespace pv
