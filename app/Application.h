// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The start-up sequence: the application object is set up (title, visual style), then the main
// window and its tray icon are created, the subsystems are wired to them and switched on, the
// other three windows follow in their fixed order, the event loop runs, and everything is
// switched off and destroyed when it ends.
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/QtDialogs.h"
#include "app/QtMainThread.h"
#include "app/QtTimers.h"
#include "app/Subsystems.h"
#include "app/TrayIcon.h"
#include "platform/MainThread.h"

namespace pv {

class Application {
 public:
  // Needs a QApplication. Runs the start-up steps up to the creation of the windows; appFolder
  // is the application folder, where the settings files live (SettingsFolder() in the program, a
  // temporary one in tests).
  explicit Application(std::string appFolder = SettingsFolder());
  // Switches the subsystems off (their destruction steps), then destroys the windows, the main
  // window first.
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Shows the main window and runs the event loop until exit is asked for; returns its code.
  // The problems met while the windows were created (settings files that cannot be read, ...)
  // are told once the window is shown, all in one box. With PV_SCREENSHOT=<file.png> in the
  // environment, the main window is saved to that file once it has been shown and painted, and
  // the path is printed.
  int Run();

  MainWindow& MainForm() { return *mainWindow_; }
  Subsystems& Parts() { return *subsystems_; }
  TrayIcon& Tray() { return *tray_; }
  QWidget* SetupForm() { return settingsDialog_.data(); }
  QWidget* TipForm() { return tipWindow_.get(); }
  QueueMainThread& MainThread() { return mainThread_; }
  Timers& AppTimers() { return timers_; }
  QtDialogs& Dialogs() { return dialogs_; }

 private:
  void SetUpApplicationObject();
  void CreateWindows(const std::string& appFolder);
  void ArmScreenshot(const QString& file);

  // Services handed to the subsystems; they outlive every window.
  std::unique_ptr<QtChinese> qtChinese_;  // Qt's own texts of its dialogs, in Chinese
  QtDialogs dialogs_;
  QueueMainThread mainThread_;
  std::unique_ptr<QtMainThreadPump> pump_;
  QtTimers timers_;
  // The windows and the subsystems, in creation order.
  std::unique_ptr<MainWindow> mainWindow_;
  TrayIcon* tray_ = nullptr;  // a child of the main window
  std::unique_ptr<Subsystems> subsystems_;
  std::unique_ptr<QWidget> tipWindow_;  // the new-file tip window
  QPointer<QWidget> settingsDialog_;    // the settings dialog, owned by the main window
  std::unique_ptr<QWidget> addDialog_;  // the add-folder dialog
  // The problems met while the windows were created, each once; told when Run() shows the window.
  std::vector<std::string> startupProblems_;
};

}  // namespace pv
