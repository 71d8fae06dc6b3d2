// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// frmTip: the small borderless window in the lower right corner that announces a new file, with
// links that open the file or its folder. It fades while it stands (window opacity where a
// compositor runs) and hides itself. Created hidden once at start-up, kept until exit.
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QWidget>
#include <memory>

#include "monitor/TipFade.h"

namespace pv {

// A label that acts as a link: blue underlined text and a clicked() signal.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TfrmTip : public QWidget, private TipView {
  Q_OBJECT
 public:
  static constexpr int kWidth = 240;
  static constexpr int kHeight = 114;

  TfrmTip(Timers& timers, Shell& shell, QWidget* parent = nullptr);
  ~TfrmTip() override;

  // ShowFileWindow of the monitor: hands the file over and shows the tip.
  void ShowFile(const std::string& strFilename, const std::string& strFolder);

  // The placement of FormCreate: only the work area's width and height count.
  static QPoint Placement(const QRect& workArea, const QSize& window);

  const TTipFade& Fade() const { return *fade_; }
  QLabel* lblFileName() const { return lblFileName_; }
  TLinkLabel* lblOpenFile() const { return lblOpenFile_; }
  TLinkLabel* lblFolder() const { return lblFolder_; }
  QPushButton* BitBtn1() const { return BitBtn1_; }

 private:
  void SetFileNameText(const std::string& name) override;
  void SetOpacity(int alpha) override;
  void ShowTip() override;
  void HideTip() override;
  void FlushWindowSystem();

  QLabel* label2_;
  QLabel* lblFileName_;
  TLinkLabel* lblOpenFile_;
  TLinkLabel* lblFolder_;
  QPushButton* BitBtn1_;
  std::unique_ptr<TTipFade> fade_;
};

}  // namespace pv
