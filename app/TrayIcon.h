// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notification-area (tray) icon, shown for the whole run whether the main window is visible
// or not: a click or a double click brings the main window forward; its menu has "显示主界面"
// and "退出" (with the confirmation).
#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace pv {

class MainWindow;

class TrayIcon : public QObject {
  Q_OBJECT

 public:
  // Lives as long as the window (a child of it).
  explicit TrayIcon(MainWindow& window);

  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_; }
  QAction* showWindowAction() const { return showWindowAction_; }
  QAction* quitAction() const { return quitAction_; }

 private:
  QSystemTrayIcon* icon_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* showWindowAction_ = nullptr;
  QAction* quitAction_ = nullptr;
};

}  // namespace pv
