// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Subsystems.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <functional>

#include "SystemHotkey.h"  // app/<system>/: the hotkey of the system built for
#include "app/MainWindow.h"
#include "clip/ui/ClipboardViewer.h"
#include "config/IniFile.h"
#include "config/LineList.h"
#include "config/SettingsFiles.h"
#include "config/SetupRules.h"
#include "monitor/NewFileMonitor.h"
#include "monitor/WatcherFactory.h"
#include "monitor/ui/MonitorPage.h"
#include "monitor/ui/TipWindow.h"
#include "platform/Dialogs.h"
#include "platform/Guard.h"
#include "platform/Shell.h"
#include "quick/ui/AddFolderDialog.h"
#include "quick/ui/FolderGridView.h"
#include "quick/ui/QuickToolsView.h"

namespace pv {
namespace {

// Runs a handler so that an exception reaches the error box, not Qt.
template <class Sender, class Signal, class Fn>
void On(Sender* sender, Signal signal, QObject* context, Fn fn) {
  QObject::connect(sender, signal, context, [fn]() { Guarded(fn); });
}

}  // namespace

Subsystems::Subsystems(MainWindow& window, Timers& timers, MainThread& mainThread, std::string appFolder)
    : window_(window), timers_(timers), mainThread_(mainThread), requestedAppFolder_(std::move(appFolder)) {
  // The monitor and the quick tools take over their widgets before the steps run.
  watcherFactory_ = MakeDirectoryWatcherFactory(mainThread_);
  MonitorWidgets w;
  w.btnMonitor = window_.startMonitorButton();
  w.btnStop = window_.stopMonitorButton();
  w.chbFileWindow = window_.showTipCheck();
  w.btnClearList = window_.clearListButton();
  w.btnSaveList = window_.saveListButton();
  w.listFiles = window_.fileList();
  w.setStatusPanel3 = [this](const std::string& t) { window_.SetPanelText(3, t); };
  w.statusPanel3 = [this] { return window_.PanelText(3); };
  monitorUi_ = std::make_unique<MonitorPage>(w, timers_, *watcherFactory_, platformShell());
  quickTools_ = std::make_unique<QuickToolsView>(
      QuickToolWidgets{window_.webSearchButton(), window_.fileSearchButton(), window_.googleSearchButton(),
                       window_.translateButton(), window_.calculatorButton()},
      [this] { return CurrentText(); });
  ConnectWindow();

  // Every step runs, also when an earlier one failed: a failure costs only what its own step
  // sets up. It is told with the other start-up problems (after the window is shown), once.
  const auto run = [this](const char* name, const std::function<void()>& step) {
    Step(name);
    try {
      step();
    } catch (const std::exception& e) {
      ReportProblem(e.what());
    } catch (...) {
      ReportProblem("未知错误");
    }
  };
  run("ShowFirstPage", [this] { ShowFirstPage(); });
  run("SetApplicationFolder", [this] { SetApplicationFolder(); });
  run("RestoreTipOption", [this] { RestoreTipOption(); });
  run("ReadExtensions", [this] { ReadExtensions(); });
  run("DisableStopButton", [this] { DisableStopButton(); });
  run("CreateFolderGrid", [this] { CreateFolderGrid(); });
  run("JoinClipboardChain", [this] {
    try {
      JoinClipboardChain();
    } catch (...) {
      window_.SetPanelText(3, "剪贴板错误");
    }
  });
  run("BuildFolderButtons", [this] { BuildFolderButtons(); });
  run("StartMonitoring", [this] { StartMonitoring(); });
  run("RegisterHotkey", [this] { RegisterHotkey("Control", "CapsLock"); });
  run("StartStartHiddenTimer", [this] { StartStartHiddenTimer(); });
}

Subsystems::~Subsystems() {
  Guarded([this] {
    Step("LeaveClipboardChain");
    LeaveClipboardChain();
    Step("ReleaseWatchers");
    ReleaseWatchers();
    Step("ReleaseFolderGrid");
    ReleaseFolderGrid();
    Step("UnregisterHotkey");
    UnregisterHotkey();
  });
  if (startHiddenTimer_) timers_.cancel(startHiddenTimer_);
}

void Subsystems::ConnectWindow() {
  MainWindow* w = &window_;
  On(w->startMonitorButton(), &QToolButton::clicked, w, [this] { StartMonitoring(); });
  On(w->stopMonitorButton(), &QToolButton::clicked, w, [this] { StopMonitoring(); });
  On(w->helpButton(), &QToolButton::clicked, w, [this] { quickTools_->tools().OpenHelpPage(); });
  On(w->updateAction(), &QAction::triggered, w, [this] { quickTools_->tools().OpenUpdatePage(); });
  On(w->helpAction(), &QAction::triggered, w, [this] { quickTools_->tools().OpenHelpMenuPage(); });
}

void Subsystems::Step(const char* name) { stepLog_->emplace_back(name); }

// ---------------------------------------------------------------------------------------------
// Start-up steps

void Subsystems::ShowFirstPage() { window_.pages()->setCurrentWidget(window_.quickAccessPage()); }

void Subsystems::SetApplicationFolder() {
  appPath_ = requestedAppFolder_;
  if (appPath_.empty() || appPath_.back() != '/') appPath_ += '/';
  pv::SetApplicationFolder(appPath_);
  // What a save killed half-way left behind, before anything is read or written.
  CleanUpSettingsFolder(appPath_);
}

void Subsystems::RestoreTipOption() {
  // Ticking the box from code runs its handler (connected to toggled) as a user's click does.
  if (ReadIniValue(appPath_ + "sys.ini", "system", "showwindow") == "true")
    window_.showTipCheck()->setChecked(true);
}

void Subsystems::ReadExtensions() {
  const std::string path = appPath_ + "ext.ini";
  if (FileExists(path)) {
    // A file that cannot be read leaves the list empty; the settings dialog keeps it unchanged.
    try {
      LineList list;
      list.LoadFromFile(path);
      extensions_ = std::move(list.items);
    } catch (const ConfigError& e) {
      extensions_.clear();
      ReportProblem(e.what());
    }
  } else {
    // A first start: the settings dialog writes the default list to ext.ini in a moment; the
    // monitor lists by it from the start, so the first download after installing is not missed.
    dialogs().Message("请进入设置界面设置需要监听的扩展名！");
    extensions_ = SetupRules::DefaultExtensions();
  }
  monitorUi_->Monitor().SetExtensions(extensions_);
}

void Subsystems::DisableStopButton() { window_.stopMonitorButton()->setEnabled(false); }

void Subsystems::CreateFolderGrid() {
  folderGrid_ = std::make_unique<FolderGridView>(window_.folderGridPanel());
  folderGrid_->SetPictureSources(window_.unboundFolderPicture(), window_.boundFolderPicture());
}

void Subsystems::JoinClipboardChain() {
  clipViewer_ = std::make_unique<clip::ClipboardViewer>(
      clip::ClipViewerWidgets{[this](int i, const std::string& s) { window_.SetPanelText(i, s); },
                              window_.historyList(), window_.clipboardPicture()});
  clipViewer_->Join();  // reports "剪贴板错误" in panel 3 itself when it cannot join
}

void Subsystems::BuildFolderButtons() { folderGrid_->LoadButtons(); }

void Subsystems::RegisterHotkey(const std::string& modifierName, const std::string& keyName) {
  // `Parvanel --hotkey` reaches the copy of the application folder it was given.
  hotkey_ = std::make_unique<clip::GlobalHotkey>(
      clip::HotkeyHost{[this](int i, const std::string& s) { window_.SetPanelText(i, s); }, &window_,
                       window_.commandEdit(), appPath_});
  hotkey_->RegHotkey(modifierName, keyName);
}

void Subsystems::StartStartHiddenTimer() {
  if (startHiddenTimer_) timers_.cancel(startHiddenTimer_);
  startHiddenTimer_ = timers_.singleShot(Millis(500), [this] { ApplyStartHidden(); });
}

// ---------------------------------------------------------------------------------------------
// Destruction steps

void Subsystems::LeaveClipboardChain() {
  if (clipViewer_) clipViewer_->Leave();
}

void Subsystems::ReleaseWatchers() { monitorUi_->Monitor().Shutdown(); }

void Subsystems::ReleaseFolderGrid() { folderGrid_.reset(); }

void Subsystems::UnregisterHotkey() {
  if (hotkey_) hotkey_->DeleteHotkey();
}

// ---------------------------------------------------------------------------------------------
// Operations

void Subsystems::StartMonitoring() { monitorUi_->Monitor().Start(); }

void Subsystems::StopMonitoring() { monitorUi_->Monitor().Stop(); }

void Subsystems::ApplyStartHidden() {
  startHiddenTimer_ = 0;  // one tick per start
  if (ReadIniValue(appPath_ + "sys.ini", "system", "hide") == "true") window_.HideWindow();
}

std::string Subsystems::CurrentText() const {
  return clipViewer_ ? clipViewer_->CurrentText() : std::string();
}

void Subsystems::FindHotkey() {
  if (hotkey_) hotkey_->FindHotkey();
}

void Subsystems::SetTipWindow(TipWindow* tip) { monitorUi_->SetTipWindow(tip); }

void Subsystems::SetAddDialog(AddFolderDialog* add) {
  if (folderGrid_) folderGrid_->SetAddDialog(add);
}

}  // namespace pv
