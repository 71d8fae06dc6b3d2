// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The new-file monitor on the main window: connects the monitor's handlers to the buttons, the
// check box "显示提示窗口", the file list "listFiles" with its popup menu popFileList, status panel 3
// and the tip window.
#include <QAbstractButton>
#include <QListView>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "monitor/NewFileMonitor.h"

namespace pv {

class FileListModel;
class TipWindow;

// The main window's controls the monitor uses. All but setStatusPanel3 are widgets of the window.
struct MonitorWidgets {
  QAbstractButton* btnMonitor = nullptr;     // "开始监控"
  QAbstractButton* btnStop = nullptr;        // "停止监控"
  QAbstractButton* chbFileWindow = nullptr;  // "显示提示窗口"
  QAbstractButton* btnClearList = nullptr;   // "清除列表"
  QAbstractButton* btnSaveList = nullptr;    // "保存列表"
  // The list box "listFiles". A QListView is given the file-list model; a QListWidget (which
  // cannot take a model) is replaced by a QListView of the same name, place, font and parent.
  QListView* listFiles = nullptr;
  std::function<void(const std::string&)> setStatusPanel3;
  // What panel 3 says now (the whole text); the progress of reading the watched trees is shown
  // there for a while and then gives way to it again.
  std::function<std::string()> statusPanel3;
  // Whether clicks on btnMonitor and btnStop run the monitor's handlers directly. Off when the
  // window has handlers of its own for them that call Monitor().Start() and
  // Monitor().Stop().
  bool connectStartStop = false;
};

class MonitorPage : public QObject, private MonitorView {
  Q_OBJECT
 public:
  MonitorPage(const MonitorWidgets& widgets, Timers& timers, WatcherFactory& watchers, Shell& shell,
              LocalClock clock = SystemLocalClock(), QObject* parent = nullptr,
              FileFacts& facts = SystemFileFacts());
  ~MonitorPage() override;

  NewFileMonitor& Monitor() { return *monitor_; }
  // The tip window, created after the main window; until it is set no tip is shown.
  void SetTipWindow(TipWindow* tip);
  // Creation step of the main window: reads [system] showwindow and ticks the box for exactly
  // "true", which runs the box's handler like a click (it writes the value back).
  void RestoreTipOption();

  QListView* listFiles() const { return view_.data(); }
  FileListModel* Model() const { return model_; }
  QMenu* popFileList() const { return menu_.data(); }
  // Puts the paths of the selected entries (or else the current one) on the clipboard as text.
  void CopySelectedPaths();

 private:
  void SetMonitorButtonEnabled(bool enabled) override;
  void SetStopButtonEnabled(bool enabled) override;
  void SetStatusText(const std::string& text) override;
  std::string StatusText() const override;
  void ShowTip(const std::string& file, const std::string& folder) override;
  // Takes the view's current row as the list's current entry, then runs a command; an error
  // goes to the error box instead of into Qt.
  void Run(const std::function<void()>& command);

  QPointer<QAbstractButton> startButton_;
  QPointer<QAbstractButton> stopButton_;
  QPointer<QAbstractButton> tipOptionBox_;
  std::function<void(const std::string&)> setStatusText_;
  std::function<std::string()> statusText_;
  std::string lastStatus_;  // what was written, when panel 3 cannot be read
  QPointer<QListView> view_;
  FileListModel* model_ = nullptr;
  QPointer<QMenu> menu_;
  QPointer<TipWindow> tip_;
  std::unique_ptr<NewFileMonitor> monitor_;
};

}  // namespace pv
