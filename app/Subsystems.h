// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The subsystems on the main window's widgets, switched on and off in a fixed order: the new-file
// monitor, the clipboard viewer, the folder grid, the quick tools and the hotkey. Creating this
// object runs the start-up steps (later steps rely on earlier ones; a step that fails costs only
// what it sets up and is told with the other start-up problems); destroying it runs the
// destruction steps.
#include <memory>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "platform/MainThread.h"
#include "platform/Timers.h"

namespace pv {

class AddFolderDialog;
class FolderGridView;
class MainWindow;
class QuickToolsView;
class MonitorPage;
class TipWindow;
class WatcherFactory;
namespace clip {
class ClipboardViewer;
class GlobalHotkey;
}  // namespace clip

class Subsystems {
 public:
  // appFolder: the application folder (a trailing '/' is added when it lacks one). timers drive
  // the start-hidden timer; mainThread is where the directory watchers hand their changes over.
  Subsystems(MainWindow& window, Timers& timers, MainThread& mainThread,
             std::string appFolder = SettingsFolder());
  ~Subsystems();
  Subsystems(const Subsystems&) = delete;
  Subsystems& operator=(const Subsystems&) = delete;

  // The names of the start-up and destruction steps in the order they ran. Shared, so that it
  // can be read after this object is gone.
  std::shared_ptr<const std::vector<std::string>> StepLog() const { return stepLog_; }
  // The application folder with its trailing '/'.
  const std::string& AppPath() const { return appPath_; }
  // The extensions to watch, without dot ("PDF"), as read from ext.ini at start.
  const std::vector<std::string>& Extensions() const { return extensions_; }

  MonitorPage& MonitorUi() { return *monitorUi_; }
  FolderGridView* FolderGrid() const { return folderGrid_.get(); }
  clip::ClipboardViewer* ClipViewer() const { return clipViewer_.get(); }
  clip::GlobalHotkey* Hotkey() const { return hotkey_.get(); }
  // The current text: the last text taken from the clipboard (whole, not the panel's rendering).
  std::string CurrentText() const;
  // "寻找热键" of the settings dialog.
  void FindHotkey();
  // The tip window and the add-folder dialog, created after the main window.
  void SetTipWindow(TipWindow* tip);
  void SetAddDialog(AddFolderDialog* add);

  // What the window's buttons and menu items ask of the subsystems.
  void StartMonitoring();
  void StopMonitoring();
  // At the first tick of the start-hidden timer: hides the window when [system] hide is "true".
  void ApplyStartHidden();

 private:
  void ConnectWindow();
  void Step(const char* name);
  // Start-up steps, in the order they run.
  void ShowFirstPage();
  void SetApplicationFolder();
  void RestoreTipOption();
  void ReadExtensions();
  void DisableStopButton();
  void CreateFolderGrid();
  void JoinClipboardChain();
  void BuildFolderButtons();
  void RegisterHotkey(const std::string& modifierName, const std::string& keyName);
  void StartStartHiddenTimer();
  // Destruction steps, in the order they run.
  void LeaveClipboardChain();
  void ReleaseWatchers();
  void ReleaseFolderGrid();
  void UnregisterHotkey();

  MainWindow& window_;
  Timers& timers_;
  MainThread& mainThread_;
  std::string requestedAppFolder_;
  std::string appPath_;
  std::vector<std::string> extensions_;
  std::unique_ptr<WatcherFactory> watcherFactory_;
  std::unique_ptr<MonitorPage> monitorUi_;
  std::unique_ptr<FolderGridView> folderGrid_;
  std::unique_ptr<QuickToolsView> quickTools_;
  std::unique_ptr<clip::ClipboardViewer> clipViewer_;
  std::unique_ptr<clip::GlobalHotkey> hotkey_;
  std::shared_ptr<std::vector<std::string>> stepLog_ = std::make_shared<std::vector<std::string>>();
  Timers::Id startHiddenTimer_ = 0;
};

}  // namespace pv
