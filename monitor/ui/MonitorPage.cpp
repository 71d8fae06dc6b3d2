// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ui/MonitorPage.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <exception>

#include "config/AppFolder.h"
#include "config/IniFile.h"
#include "monitor/ui/FileListModel.h"
#include "monitor/ui/TipWindow.h"
#include "platform/Dialogs.h"

namespace pv {
namespace {

// A QListWidget owns its items and cannot show another model: put a QListView in its place.
QListView* ViewForModel(QListView* given) {
  auto* widget = qobject_cast<QListWidget*>(given);
  if (!widget) return given;
  auto* view = new QListView(widget->parentWidget());
  view->setGeometry(widget->geometry());
  view->setFont(widget->font());
  view->setSelectionMode(widget->selectionMode());
  view->setContextMenuPolicy(widget->contextMenuPolicy());
  view->setObjectName(widget->objectName());
  const bool shown = !widget->isHidden();
  widget->setObjectName(widget->objectName() + QStringLiteral("Unused"));
  widget->hide();
  if (shown && view->parentWidget()) view->show();
  return view;
}

}  // namespace

MonitorPage::MonitorPage(const MonitorWidgets& widgets, Timers& timers, WatcherFactory& watchers,
                         Shell& shell, LocalClock clock, QObject* parent, FileFacts& facts)
    : QObject(parent),
      startButton_(widgets.btnMonitor),
      stopButton_(widgets.btnStop),
      tipOptionBox_(widgets.chbFileWindow),
      setStatusText_(widgets.setStatusPanel3),
      statusText_(widgets.statusPanel3) {
  monitor_ = std::make_unique<NewFileMonitor>(timers, watchers, static_cast<MonitorView&>(*this), shell,
                                              std::move(clock), facts);

  view_ = ViewForModel(widgets.listFiles);
  if (view_) {
    model_ = new FileListModel(monitor_->List(), this);
    view_->setModel(model_);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setUniformItemSizes(true);
    // Long entries are cut at the right edge; there is no horizontal scrolling.
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setTextElideMode(Qt::ElideNone);
    view_->setWordWrap(false);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The selected entries are dragged out as files, into a mail, a chat or a folder.
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->setDefaultDropAction(Qt::CopyAction);

    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { monitor_->List().SetCurrent(current.row()); });
    connect(view_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
      view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
      Run([this] { monitor_->OpenCurrentFile(); });
    });

    menu_ = new QMenu(view_);
    menu_->setObjectName(QStringLiteral("popFileList"));
    struct Item {
      const char* name;
      const char* text;
      void (NewFileMonitor::*handler)();
    };
    const Item items[] = {
        {"mnuOpenFile", "打开文件", &NewFileMonitor::OpenCurrentFile},
        {"mnuOpenFolder", "打开文件夹", &NewFileMonitor::OpenCurrentFolder},
        {"mnuRemove", "从列表中删除", &NewFileMonitor::RemoveCurrent},
        {"mnuAddExclude", "添加到排除列表中", &NewFileMonitor::ExcludeCurrent},
    };
    for (const auto& item : items) {
      QAction* a = menu_->addAction(QString::fromUtf8(item.text));
      a->setObjectName(QString::fromUtf8(item.name));
      auto handler = item.handler;
      connect(a, &QAction::triggered, this,
              [this, handler] { Run([this, handler] { (monitor_.get()->*handler)(); }); });
    }
    // "复制文件路径": the selected entries' paths as text, one a line; Ctrl+C on the list too.
    QAction* copyPaths = menu_->addAction(QStringLiteral("复制文件路径"));
    copyPaths->setObjectName(QStringLiteral("mnuCopyPath"));
    copyPaths->setShortcut(QKeySequence::Copy);
    copyPaths->setShortcutContext(Qt::WidgetShortcut);
    view_->addAction(copyPaths);
    connect(copyPaths, &QAction::triggered, this, &MonitorPage::CopySelectedPaths);
    connect(view_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { menu_->popup(view_->viewport()->mapToGlobal(pos)); });
  }

  if (widgets.btnMonitor && widgets.connectStartStop)
    connect(widgets.btnMonitor, &QAbstractButton::clicked, this,
            [this] { Run([this] { monitor_->Start(); }); });
  if (widgets.btnStop && widgets.connectStartStop)
    connect(widgets.btnStop, &QAbstractButton::clicked, this, [this] { Run([this] { monitor_->Stop(); }); });
  if (widgets.btnClearList)
    connect(widgets.btnClearList, &QAbstractButton::clicked, this,
            [this] { Run([this] { monitor_->ClearList(); }); });
  if (widgets.btnSaveList)
    connect(widgets.btnSaveList, &QAbstractButton::clicked, this,
            [this] { Run([this] { monitor_->SaveList(); }); });
  // Every change of the box, by a click or from code, runs its handler.
  if (widgets.chbFileWindow)
    connect(widgets.chbFileWindow, &QAbstractButton::toggled, this,
            [this](bool checked) { Run([this, checked] { monitor_->SetTipOption(checked); }); });
}

MonitorPage::~MonitorPage() {
  // The view lets go of the model, the model of the list; then the monitor stops the watchers
  // and cancels the judgements still waiting.
  if (view_) view_->setModel(nullptr);
  delete model_;
  monitor_.reset();
}

void MonitorPage::CopySelectedPaths() {
  if (!view_ || !model_) return;
  QModelIndexList rows = view_->selectionModel()->selectedIndexes();
  if (rows.isEmpty() && view_->currentIndex().isValid()) rows.push_back(view_->currentIndex());
  if (rows.isEmpty()) return;
  QGuiApplication::clipboard()->setText(model_->PathsText(rows), QClipboard::Clipboard);
}

void MonitorPage::SetTipWindow(TipWindow* tip) { tip_ = tip; }

void MonitorPage::RestoreTipOption() {
  if (!tipOptionBox_) return;
  if (ReadIniValue(ApplicationFolder() + "sys.ini", "system", "showwindow") == "true")
    tipOptionBox_->setChecked(true);
}

void MonitorPage::Run(const std::function<void()>& command) {
  try {
    if (view_) monitor_->List().SetCurrent(view_->currentIndex().row());
    command();
  } catch (const std::exception& e) {
    dialogs().Error(e.what());
  }
}

void MonitorPage::SetMonitorButtonEnabled(bool enabled) {
  if (startButton_) startButton_->setEnabled(enabled);
}

void MonitorPage::SetStopButtonEnabled(bool enabled) {
  if (stopButton_) stopButton_->setEnabled(enabled);
}

void MonitorPage::SetStatusText(const std::string& text) {
  lastStatus_ = text;
  if (setStatusText_) setStatusText_(text);
}

std::string MonitorPage::StatusText() const { return statusText_ ? statusText_() : lastStatus_; }

void MonitorPage::ShowTip(const std::string& file, const std::string& folder) {
  if (tip_) tip_->ShowFile(file, folder);
}

}  // namespace pv
