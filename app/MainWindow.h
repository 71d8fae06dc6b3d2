// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: its layout (MainWindow.ui), the four status panels, hiding and showing, the
// Esc key, the About box, the settings dialog's button and exit with its confirmation. The
// subsystems that live on its widgets are wired to it at start-up (Subsystems.h); the tray icon is
// a room of its own (TrayIcon.h).
#include <QMainWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <string>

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
class QTabWidget;
class QToolButton;

namespace Ui {
class MainWindow;
}

namespace pv {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 687;
  static constexpr int kClientHeight = 427;
  static constexpr int kStatusHeight = 19;
  static constexpr std::array<int, 4> kPanelWidths = {50, 300, 200, 100};

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Status panels 0..3. A panel keeps its whole text (PanelText gives it back) and shows it as
  // one short line, cut to the panel's width.
  void SetPanelText(int index, const std::string& utf8);
  const std::string& PanelText(int index) const;
  QLabel* Panel(int index) const;

  // The settings dialog that the settings button and menu item bring forward (created later).
  void SetSettingsWindow(QWidget* w) { settingsWindow_ = w; }

  // True once exit was decided (Yes in the confirmation, or the close box).
  bool Terminated() const { return terminated_; }

  // What the user can ask of the window itself.
  void HideWindow();
  // Shown, in front and active (tray icon, tray menu, hotkey).
  void ShowWindow();
  // Asks "确定要退出系统吗?" and ends the program on Yes.
  void AskToExit();
  void ShowSettings();
  void ShowAbout();

  // The widgets, by what they are; each one's object name is the name of its accessor.
  QToolButton* startMonitorButton() const;
  QToolButton* stopMonitorButton() const;
  QToolButton* settingsButton() const;
  QToolButton* hideButton() const;
  QToolButton* helpButton() const;
  QToolButton* exitButton() const;
  QLabel* commandLabel() const;
  QLineEdit* commandEdit() const;
  QTabWidget* pages() const;
  QWidget* quickAccessPage() const;
  QWidget* fileMonitorPage() const;
  QWidget* clipboardPage() const;
  QFrame* folderGridPanel() const;
  QGroupBox* quickToolsBox() const;
  QPushButton* webSearchButton() const;
  QPushButton* fileSearchButton() const;
  QPushButton* googleSearchButton() const;
  QPushButton* translateButton() const;
  QPushButton* calculatorButton() const;
  QToolButton* unboundFolderPicture() const;
  QToolButton* boundFolderPicture() const;
  QCheckBox* showTipCheck() const;
  QPushButton* clearListButton() const;
  QPushButton* saveListButton() const;
  QListView* fileList() const;
  QGroupBox* clipboardTextBox() const;
  QListWidget* historyList() const;
  QGroupBox* clipboardPictureBox() const;
  QLabel* clipboardPicture() const;
  QStatusBar* statusPanels() const;
  QMenu* systemMenu() const;
  QAction* aboutAction() const;
  QAction* updateAction() const;
  QAction* settingsAction() const;
  QAction* helpAction() const;
  QAction* quitAction() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetUpWidgets();
  void SetUpStatusPanels();
  void ConnectOwnHandlers();
  void RenderPanel(int index);
  void Terminate();

  std::unique_ptr<Ui::MainWindow> ui_;
  std::array<QLabel*, 4> panels_{};
  std::array<std::string, 4> panelTexts_;
  bool terminated_ = false;
  QPointer<QWidget> settingsWindow_;
};

}  // namespace pv
