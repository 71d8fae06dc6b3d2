// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "app/Artwork.h"
#include "app/MainWindow.h"
#include "platform/Guard.h"

namespace pv {

TrayIcon::TrayIcon(MainWindow& window) : QObject(&window) {
  setObjectName(QStringLiteral("tray"));
  menu_ = new QMenu(&window);
  menu_->setObjectName(QStringLiteral("trayMenu"));
  menu_->setFont(window.font());
  showWindowAction_ = menu_->addAction(QStringLiteral("显示主界面"));
  showWindowAction_->setObjectName(QStringLiteral("showWindowAction"));
  quitAction_ = menu_->addAction(QStringLiteral("退出"));
  quitAction_->setObjectName(QStringLiteral("trayQuitAction"));

  icon_ = new QSystemTrayIcon(AppIcon(), &window);
  icon_->setObjectName(QStringLiteral("trayIcon"));
  icon_->setToolTip(QStringLiteral("Hello World"));
  icon_->setContextMenu(menu_);

  MainWindow* w = &window;
  connect(showWindowAction_, &QAction::triggered, this, [w] { Guarded([w] { w->ShowWindow(); }); });
  connect(quitAction_, &QAction::triggered, this, [w] { Guarded([w] { w->AskToExit(); }); });
  // A double click shows the window; so does a single click, the only one that the D-Bus tray
  // hosts of today's desktops pass on.
  connect(icon_, &QSystemTrayIcon::activated, this, [w](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
      Guarded([w] { w->ShowWindow(); });
  });
  icon_->show();
}

}  // namespace pv
