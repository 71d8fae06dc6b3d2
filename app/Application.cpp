// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Application.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/Artwork.h"
#include "app/VisualStyle.h"
#include "config/SettingsFiles.h"
#include "config/ui/SettingsDialog.h"
#include "monitor/ui/TipWindow.h"
#include "platform/DirectoryEvents.h"
#include "platform/Guard.h"
#include "platform/Shell.h"
#include "quick/ui/AddFolderDialog.h"
#include "watch/DirectoryWorker.h"

namespace pv {
namespace {

// Saves a picture of the window after its first paint, then removes itself.
class ScreenshotOnFirstPaint : public QObject {
 public:
  ScreenshotOnFirstPaint(QWidget* window, QString file)
      : QObject(window), window_(window), file_(std::move(file)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Paint && !armed_) {
      armed_ = true;
      // After this paint has finished.
      QTimer::singleShot(0, this, [this] { Save(); });
    }
    return false;
  }

 private:
  void Save() {
    QByteArray path = QFile::encodeName(file_);
    if (window_->grab().save(file_, "PNG")) {
      std::printf("screenshot: %s\n", path.constData());
    } else {
      std::fprintf(stderr, "cannot save the screenshot to %s\n", path.constData());
    }
    std::fflush(stdout);
    std::fflush(stderr);
    window_->removeEventFilter(this);
    deleteLater();
  }

  QWidget* window_;
  QString file_;
  bool armed_ = false;
};

}  // namespace

Application::Application(std::string appFolder) {
  pump_ = std::make_unique<QtMainThreadPump>(mainThread_);
  SetUpApplicationObject();
  // Several windows read the same files: a broken one is told once, and not before the main
  // window is shown, so that no box holds the window back.
  pv::StartupProblems problems;
  CreateWindows(appFolder);
  startupProblems_ = problems.Finish();
}

Application::~Application() {
  // The program ends: every watched folder is let go of at once, not one watch after another,
  // and so are the workers that served them.
  DirectoryWatch::EndAll();
  DirectoryWorker::LetSharedWorkersGo();
  subsystems_.reset();
  mainWindow_.reset();  // with it the settings dialog, its child
  addDialog_.reset();
  delete settingsDialog_.data();
  tipWindow_.reset();
  // The watchers were told to end with the main window; their workers end at their next wake-up
  // (the shared thread after the turn under way) and may still be handing a last batch over:
  // serve the queue until they are gone.
  mainThread_.pumpUntil(
      [] { return DirectoryWorker::RunningWorkers() == 0 && DirectoryWorker::WorkerThreads() == 0; },
      std::chrono::seconds(3));
  // Workers still waiting for the main thread are let go; nothing runs there any more.
  pump_.reset();
  mainThread_.shutdown();
}

void Application::SetUpApplicationObject() {
  // The main window owns the taskbar entry: on X11 every normal top-level window has its own,
  // and hiding the main window removes it. The tip window and the dialogs take none of their own.
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  QApplication::setWindowIcon(AppIcon());
  // The program ends only when asked to (exit or closing the main window); closing the last
  // visible window (a dialog while the main window is hidden) does not end it.
  QApplication::setQuitOnLastWindowClosed(false);
  // The standard boxes and the folder chooser speak Chinese whatever the locale; where Qt's
  // translation is missing, QtDialogs gives their buttons the same texts.
  qtChinese_ = std::make_unique<QtChinese>();
  ApplyVisualStyle(kDefaultVisualStyle);
}

void Application::CreateWindows(const std::string& appFolder) {
  // The main window first, with its tray icon (whose menu is live under the start-up message
  // boxes); the subsystems' start-up steps set the application folder before any window reads a
  // file.
  mainWindow_ = std::make_unique<MainWindow>();
  dialogs_.SetFallbackParent(mainWindow_.get());
  tray_ = new TrayIcon(*mainWindow_);
  subsystems_ = std::make_unique<Subsystems>(*mainWindow_, timers_, mainThread_, appFolder);
  // Then, hidden: the new-file tip window, the settings dialog (which may write default
  // configuration files on a first start) and the add-folder dialog.
  auto tip = std::make_unique<TipWindow>(timers_, platformShell());
  subsystems_->SetTipWindow(tip.get());
  tipWindow_ = std::move(tip);
  // The settings dialog belongs to the main window: it first shows centred over it and stays in
  // front of it.
  auto* setup = new SettingsDialog(mainWindow_.get(), subsystems_->AppPath());
  Subsystems* parts = subsystems_.get();
  setup->setFindHotkey([parts] { parts->FindHotkey(); });
  mainWindow_->SetSettingsWindow(setup);
  settingsDialog_ = setup;
  auto add = std::make_unique<AddFolderDialog>();
  subsystems_->SetAddDialog(add.get());
  addDialog_ = std::move(add);
}

int Application::Run() {
  // Exit may already have been decided during creation (the tray menu is live under the
  // start-up message boxes).
  if (mainWindow_->Terminated()) return 0;
  if (const char* shot = std::getenv("PV_SCREENSHOT"); shot && *shot)
    new ScreenshotOnFirstPaint(mainWindow_.get(), QFile::decodeName(shot));
  mainWindow_->show();
  if (!startupProblems_.empty()) {
    QTimer::singleShot(0, mainWindow_.get(), [this] {
      const std::vector<std::string> problems = std::move(startupProblems_);
      startupProblems_.clear();
      Guarded([&] { TellProblems(problems); });
    });
  }
  return QApplication::exec();
}

}  // namespace pv
