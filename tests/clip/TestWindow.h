// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stands in for the main window in the clipboard and hotkey tests: the status panels, the command
// box, the history list and the picture, laid out as the real window has them.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <string>

namespace pv::test {

class TestWindow : public QWidget {
 public:
  TestWindow() {
    setWindowTitle("pv-main");
    auto* v = new QVBoxLayout(this);
    commandEdit = new QLineEdit(this);
    commandEdit->setObjectName("commandEdit");
    other = new QLineEdit(this);
    other->setObjectName("other");
    v->addWidget(other);
    v->addWidget(commandEdit);
    auto* h = new QHBoxLayout;
    historyList = new QListWidget(this);
    historyList->setFixedSize(314, 242);
    clipboardPicture = new QLabel(this);
    clipboardPicture->setFixedSize(240, 240);
    clipboardPicture->setScaledContents(true);
    h->addWidget(historyList);
    h->addWidget(clipboardPicture);
    v->addLayout(h);
    auto* bar = new QHBoxLayout;
    for (auto& p : panels) {
      p = new QLabel(this);
      bar->addWidget(p);
    }
    v->addLayout(bar);
    move(40, 40);
  }
  void SetPanelText(int i, const std::string& text) { panels.at(i)->setText(QString::fromStdString(text)); }
  std::string Panel(int i) const { return panels.at(i)->text().toStdString(); }
  std::string Line(int row) const { return historyList->item(row)->text().toStdString(); }
  std::string LastLine() const { return Line(historyList->count() - 1); }

  QLineEdit* commandEdit;
  QLineEdit* other;
  QListWidget* historyList;
  QLabel* clipboardPicture;
  std::array<QLabel*, 4> panels{};
};

}  // namespace pv::test
