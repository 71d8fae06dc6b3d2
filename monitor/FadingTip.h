// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tip window's behaviour without its widgets: which file it is about, its opacity and the
// fade, and its two links.
//
// A shown tip starts at opacity 255 and loses 1 every 200 ms; the tick that takes it below 125
// hides it, so a tip stands 131 ticks (26.2 s). A new file handed over while the tip stands
// replaces the name and starts the fade anew: a burst of files (an archive unpacked, a folder of
// scans) is one notice, about the newest file, with a line counting the others that came since it
// opened ("另有 299 个新文件" for 300). The fade timer runs only while the tip is visible.
#include <string>

#include "platform/Shell.h"
#include "platform/Timers.h"

namespace pv {

// The window side of the tip.
class TipView {
 public:
  virtual ~TipView() = default;
  virtual void SetFileNameText(const std::string& name) = 0;  // the label of the name
  // The line counting the other new files of a burst; empty: the line is not shown.
  virtual void SetBurstText(const std::string& text) = 0;
  virtual void SetOpacity(int alpha) = 0;  // 0..255
  // Makes the window visible and brings it to the front (without taking the focus).
  virtual void ShowTip() = 0;
  virtual void HideTip() = 0;
};

class FadingTip {
 public:
  static constexpr int kOpaque = 255;
  static constexpr int kHideBelow = 125;
  static constexpr Millis kInterval{200};

  FadingTip(Timers& timers, TipView& view, Shell& shell);
  ~FadingTip();
  FadingTip(const FadingTip&) = delete;
  FadingTip& operator=(const FadingTip&) = delete;

  // Hands a new file over and shows the tip.
  void ShowFile(const std::string& file, const std::string& folder);
  // One step of the fade.
  void FadeStep();
  // "X": hides at once.
  void Close();
  // "直接打开文件": opens the file as a document.
  void OpenFile();
  // "显示文件所在目录": opens the folder given as the directory of an empty file name.
  void OpenFolder();

  bool Visible() const { return visible_; }
  int Opacity() const { return opacity_; }
  const std::string& FileName() const { return fileName_; }
  const std::string& Folder() const { return folder_; }
  // How many files came while the tip stood, besides the one it names.
  long OtherFiles() const { return otherFiles_; }
  // The burst line for `others` further files; empty for none.
  static std::string BurstText(long others);

 private:
  void Restart();
  void Hide();
  void StopTimer();

  Timers& timers_;
  TipView& view_;
  Shell& shell_;
  std::string fileName_;
  std::string folder_;
  long otherFiles_ = 0;
  int opacity_ = kOpaque;
  bool visible_ = false;
  Timers::Id timer_ = 0;
};

}  // namespace pv
