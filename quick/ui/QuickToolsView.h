// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Connects the main window's quick-tool buttons and help commands to QuickTools.
#include <QObject>

#include "quick/QuickTools.h"

class QAbstractButton;
class QAction;

namespace pv {

// The widgets the main window hands over; any of them may be null.
struct QuickToolWidgets {
  QAbstractButton* webSearch = nullptr;
  QAbstractButton* fileSearch = nullptr;
  QAbstractButton* googleSearch = nullptr;
  QAbstractButton* translate = nullptr;
  QAbstractButton* calculator = nullptr;
  QAbstractButton* help = nullptr;
  QAction* update = nullptr;
  QAction* helpMenu = nullptr;
};

class QuickToolsView : public QObject {
  Q_OBJECT

 public:
  // currentText gives the current text (the clipboard viewer's) at the moment of each click.
  // Buttons of the tools group that have no picture get ours.
  QuickToolsView(const QuickToolWidgets& widgets, QuickTools::TextSource currentText,
                 Shell& shell = platformShell(), QObject* parent = nullptr);

  QuickTools& tools() { return tools_; }

 private:
  QuickTools tools_;
};

}  // namespace pv
