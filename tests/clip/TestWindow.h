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
    edtCommand = new QLineEdit(this);
    edtCommand->setObjectName("edtCommand");
    other = new QLineEdit(this);
    other->setObjectName("other");
    v->addWidget(other);
    v->addWidget(edtCommand);
    auto* h = new QHBoxLayout;
    ListBox1 = new QListWidget(this);
    ListBox1->setFixedSize(314, 242);
    Image1 = new QLabel(this);
    Image1->setFixedSize(240, 240);
    Image1->setScaledContents(true);
    h->addWidget(ListBox1);
    h->addWidget(Image1);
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
  std::string Line(int row) const { return ListBox1->item(row)->text().toStdString(); }
  std::string LastLine() const { return Line(ListBox1->count() - 1); }

  QLineEdit* edtCommand;
  QLineEdit* other;
  QListWidget* ListBox1;
  QLabel* Image1;
  std::array<QLabel*, 4> panels{};
};

}  // namespace pv::test
