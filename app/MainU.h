// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: its layout, menus, status bar and tray icon; hiding, showing and exit; and the
// creation and destruction steps that switch the subsystems on and off in a fixed order.
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "config/AppFolder.h"
#include "platform/MainThread.h"
#include "platform/Timers.h"

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QToolButton;

namespace pv {

class MonitorPage;
class FolderGridView;
class QuickToolsView;
class TipWindow;
class AddFolderDialog;
class WatcherFactory;
namespace clip {
class ClipboardViewer;
class GlobalHotkey;
}  // namespace clip

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 687;
  static constexpr int kClientHeight = 427;
  static constexpr int kStatusHeight = 19;
  static constexpr std::array<int, 4> kPanelWidths = {50, 300, 200, 100};

  // Builds the window and runs FormCreate. appFolder is the application folder (a trailing '/'
  // is added when it lacks one); timers drive Timer1, the start-hidden timer.
  // mainThread is where the directory watchers hand their changes over.
  TfrmMain(Timers& timers, MainThread& mainThread, std::string appFolder = SettingsFolder(),
           QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TfrmMain() override;

  // The names of the creation and destruction steps in the order they ran. Shared, so that it can
  // be read after the window is gone.
  std::shared_ptr<const std::vector<std::string>> StepLog() const { return stepLog_; }

  // The application folder with its trailing '/'.
  const std::string& AppPath() const { return G_AppPath; }
  // The extensions to watch, without dot ("PDF"), as read from ext.ini at creation.
  const std::vector<std::string>& lstExt() const { return lstExt_; }

  // Status bar panels 0..3. A panel keeps its whole text (PanelText gives it back) and shows it
  // as one short line, cut to the panel's width.
  void SetPanelText(int index, const std::string& utf8);
  const std::string& PanelText(int index) const;
  QLabel* Panel(int index) const;

  // The subsystems attached to the window (valid after construction; the clipboard viewer and
  // the hotkey exist once their creation steps have run).
  MonitorPage& MonitorUi() { return *monitorUi_; }
  FolderGridView* FolderGrid() const { return G_ButtonList.get(); }
  clip::ClipboardViewer* ClipViewer() const { return clipViewer_.get(); }
  clip::GlobalHotkey* Hotkey() const { return hotkey_.get(); }
  // The current text: the last text taken from the clipboard (whole, not the panel's rendering).
  std::string CurrentText() const;
  // "寻找热键" of the settings dialog.
  void FindHotkey();
  // The tip window and the add-folder dialog, created after the main window.
  void SetTipWindow(TipWindow* tip);
  void SetAddDialog(AddFolderDialog* add);

  // The settings window that btnSetup and the menu's 设置 show (created elsewhere).
  void SetSetupWindow(QWidget* w) { frmSetup_ = w; }

  // True once exit was decided (Yes in the confirmation, or the close box).
  bool Terminated() const { return terminated_; }

  // Widgets; each one's objectName is the name of its accessor.
  QToolButton* btnMonitor() const { return btnMonitor_; }
  QToolButton* btnStop() const { return btnStop_; }
  QToolButton* btnSetup() const { return btnSetup_; }
  QToolButton* btnHide() const { return btnHide_; }
  QToolButton* btnHelp() const { return btnHelp_; }
  QToolButton* btnClose() const { return btnClose_; }
  QLabel* Label1() const { return Label1_; }
  QLineEdit* edtCommand() const { return edtCommand_; }
  QTabWidget* PageControl1() const { return PageControl1_; }
  QWidget* TabSheet1() const { return TabSheet1_; }
  QWidget* TabSheet2() const { return TabSheet2_; }
  QWidget* TabSheet3() const { return TabSheet3_; }
  QFrame* myPanel() const { return myPanel_; }
  QGroupBox* GroupBox1() const { return GroupBox1_; }
  QPushButton* btnBaidu() const { return btnBaidu_; }
  QPushButton* btnEverything() const { return btnEverything_; }
  QPushButton* btnGoogle() const { return btnGoogle_; }
  QPushButton* btnTranslation() const { return btnTranslation_; }
  QPushButton* btnCalculator() const { return btnCalculator_; }
  QToolButton* btnNoFolder() const { return btnNoFolder_; }
  QToolButton* btnHaveFolder() const { return btnHaveFolder_; }
  QCheckBox* chbFileWindow() const { return chbFileWindow_; }
  QPushButton* btnClearList() const { return btnClearList_; }
  QPushButton* btnSaveList() const { return btnSaveList_; }
  QListView* listFiles() const { return listFiles_; }
  QGroupBox* GroupBox2() const { return GroupBox2_; }
  QListWidget* ListBox1() const { return ListBox1_; }
  QGroupBox* GroupBox3() const { return GroupBox3_; }
  QLabel* Image1() const { return Image1_; }
  QStatusBar* staBar() const { return staBar_; }
  QMenu* mnuSystem() const { return mnuSystem_; }
  QAction* btnAbout() const { return btnAbout_; }
  QAction* mnuUpdate() const { return mnuUpdate_; }
  QAction* mnuSetup() const { return mnuSetup_; }
  QAction* mnuHelp() const { return mnuHelp_; }
  QAction* mnuQuit() const { return mnuQuit_; }
  QSystemTrayIcon* TrayIcon1() const { return TrayIcon1_; }
  QMenu* popTray() const { return popTray_; }
  QAction* ShowMetheMoney1() const { return ShowMetheMoney1_; }
  QAction* Quit1() const { return Quit1_; }

  // Handlers (connected to the widgets; callable by code that acts as the user).
  void btnHideClick();
  void btnCloseClick();
  void Quit1Click();
  void mnuQuitClick();
  void ShowMetheMoney1Click();
  void TrayIcon1DblClick();
  void btnSetupClick();
  void mnuSetupClick();
  void btnAboutClick();
  void Timer1Timer();
  // Handlers of the monitor and the quick tools.
  void BtnMonitorClick();
  void btnStopClick();
  void btnHelpClick();
  void mnuUpdateClick();
  void mnuHelpClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void BuildMenus();
  void BuildStatusBar();
  void BuildTray();
  void Connect();
  // Creates the monitor and the quick tools on the window's widgets, before the creation steps.
  void AttachSubsystems();

  // Creation steps, in the order FormCreate runs them.
  void FormCreate();
  void ActivateFirstTab();
  void SetAppPath();
  void ReadShowWindowOption();
  void GetSomePath();
  void LoadExtList();
  void DisableStopButton();
  void CreateButtonList();
  void JoinClipboardChain();
  void AddButtons();
  void RegHotkey(const std::string& modifierName, const std::string& keyName);
  void StartTimer1();
  // Destruction steps, in the order FormDestroy runs them.
  void FormDestroy();
  void LeaveClipboardChain();
  void ReleaseWatchers();
  void ReleaseButtonList();
  void DeleteHotkey();

  void FormKeyPress(QKeyEvent* event);
  void ShowMainWindow();
  void ExitWithConfirmation();
  void Terminate();
  void Step(const char* name);
  void RenderPanel(int index);

  Timers& timers_;
  MainThread& mainThread_;
  std::string requestedAppFolder_;
  std::unique_ptr<WatcherFactory> watcherFactory_;
  std::unique_ptr<MonitorPage> monitorUi_;
  std::unique_ptr<FolderGridView> G_ButtonList;
  std::unique_ptr<QuickToolsView> quickTools_;
  std::unique_ptr<clip::ClipboardViewer> clipViewer_;
  std::unique_ptr<clip::GlobalHotkey> hotkey_;
  std::shared_ptr<std::vector<std::string>> stepLog_ = std::make_shared<std::vector<std::string>>();
  std::string G_AppPath;
  std::vector<std::string> lstExt_;
  Timers::Id Timer1_ = 0;
  bool terminated_ = false;
  std::array<std::string, 4> panelTexts_;
  QPointer<QWidget> frmSetup_;

  QToolButton* btnMonitor_ = nullptr;
  QToolButton* btnStop_ = nullptr;
  QToolButton* btnSetup_ = nullptr;
  QToolButton* btnHide_ = nullptr;
  QToolButton* btnHelp_ = nullptr;
  QToolButton* btnClose_ = nullptr;
  QLabel* Label1_ = nullptr;
  QLineEdit* edtCommand_ = nullptr;
  QTabWidget* PageControl1_ = nullptr;
  QWidget* TabSheet1_ = nullptr;
  QWidget* TabSheet2_ = nullptr;
  QWidget* TabSheet3_ = nullptr;
  QFrame* myPanel_ = nullptr;
  QGroupBox* GroupBox1_ = nullptr;
  QPushButton* btnBaidu_ = nullptr;
  QPushButton* btnEverything_ = nullptr;
  QPushButton* btnGoogle_ = nullptr;
  QPushButton* btnTranslation_ = nullptr;
  QPushButton* btnCalculator_ = nullptr;
  QToolButton* btnNoFolder_ = nullptr;
  QToolButton* btnHaveFolder_ = nullptr;
  QCheckBox* chbFileWindow_ = nullptr;
  QPushButton* btnClearList_ = nullptr;
  QPushButton* btnSaveList_ = nullptr;
  QListView* listFiles_ = nullptr;
  QGroupBox* GroupBox2_ = nullptr;
  QListWidget* ListBox1_ = nullptr;
  QGroupBox* GroupBox3_ = nullptr;
  QLabel* Image1_ = nullptr;
  QStatusBar* staBar_ = nullptr;
  std::array<QLabel*, 4> panels_{};
  QMenu* mnuSystem_ = nullptr;
  QAction* btnAbout_ = nullptr;
  QAction* mnuUpdate_ = nullptr;
  QAction* mnuSetup_ = nullptr;
  QAction* mnuHelp_ = nullptr;
  QAction* mnuQuit_ = nullptr;
  QSystemTrayIcon* TrayIcon1_ = nullptr;
  QMenu* popTray_ = nullptr;
  QAction* ShowMetheMoney1_ = nullptr;
  QAction* Quit1_ = nullptr;
};

}  // namespace pv
