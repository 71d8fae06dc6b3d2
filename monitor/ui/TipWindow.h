// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tip window: the small borderless window in the lower right corner that announces a new file, with
// links that open the file or its folder. It fades while it stands (window opacity where a
// compositor runs) and hides itself. Created hidden once at start-up, kept until exit.
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <memory>

#include "monitor/FadingTip.h"

namespace pv {

// A label that acts as a link: blue underlined text and a clicked() signal.
class LinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit LinkLabel(const QString& text, QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TipWindow : public QWidget, private TipView {
  Q_OBJECT
 public:
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 114;

  TipWindow(Timers& timers, Shell& shell, QWidget* parent = nullptr);
  ~TipWindow() override;

  // Hands a new file over and shows the tip.
  void ShowFile(const std::string& file, const std::string& folder);

  // Where the tip stands: only the work area's width and height count.
  static QPoint Placement(const QRect& workArea, const QSize& window);

  const FadingTip& Fade() const { return *fade_; }
  QLabel* fileNameLabel() const { return fileNameLabel_; }
  QLabel* burstLabel() const { return burstLabel_; }
  LinkLabel* openFileLink() const { return openFileLink_; }
  LinkLabel* folderLink() const { return folderLink_; }
  QPushButton* closeButton() const { return closeButton_; }

 private:
  void SetFileNameText(const std::string& name) override;
  void SetBurstText(const std::string& text) override;
  void SetOpacity(int alpha) override;
  void ShowTip() override;
  void HideTip() override;
  void FlushWindowSystem();

  QLabel* captionLabel_;
  QLabel* fileNameLabel_;
  QLabel* burstLabel_;
  LinkLabel* openFileLink_;
  LinkLabel* folderLink_;
  QPushButton* closeButton_;
  std::unique_ptr<FadingTip> fade_;
};

}  // namespace pv
