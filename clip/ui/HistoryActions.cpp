// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/HistoryActions.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>

#include "clip/ui/ClipboardViewer.h"
#include "platform/Dialogs.h"

namespace pv::clip {

HistoryActions* HistoryActions::Install(QListWidget* history) {
  if (!history) return nullptr;
  if (auto* installed = history->findChild<HistoryActions*>(QString(), Qt::FindDirectChildrenOnly))
    return installed;
  return new HistoryActions(history);
}

HistoryActions::HistoryActions(QListWidget* history) : QObject(history), history_(history) {
  copy_ = new QAction(QStringLiteral("复制"), history);
  // Ctrl+C as anywhere, and Enter like a double-click; the menu shows the first.
  copy_->setShortcuts(
      {QKeySequence(QKeySequence::Copy), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  copy_->setShortcutContext(Qt::WidgetShortcut);
  clear_ = new QAction(QStringLiteral("清空历史"), history);
  history->addAction(copy_);
  history->addAction(clear_);
  history->setContextMenuPolicy(Qt::CustomContextMenu);

  connect(copy_, &QAction::triggered, this, &HistoryActions::CopyCurrent);
  connect(clear_, &QAction::triggered, this, &HistoryActions::ClearAfterQuestion);
  connect(history, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) { CopyLine(item); });
  connect(history, &QListWidget::currentItemChanged, this, &HistoryActions::UpdateActions);
  // "清空历史" is offered while there is something to empty.
  QAbstractItemModel* model = history->model();
  model_ = model;
  selection_ = history->selectionModel();
  connect(model, &QAbstractItemModel::rowsInserted, this, &HistoryActions::UpdateActions);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &HistoryActions::UpdateActions);
  connect(model, &QAbstractItemModel::modelReset, this, &HistoryActions::UpdateActions);
  connect(history, &QWidget::customContextMenuRequested, this, &HistoryActions::ShowMenu);
  UpdateActions();
}

bool HistoryActions::CopyLine(const QListWidgetItem* item) {
  if (!item) return false;
  const QVariant text = item->data(ClipboardViewer::kFullTextRole);
  if (!text.isValid()) return false;  // a picture's line
  QGuiApplication::clipboard()->setText(text.toString(), QClipboard::Clipboard);
  return true;
}

void HistoryActions::CopyCurrent() { CopyLine(history_->currentItem()); }

void HistoryActions::ClearAfterQuestion() {
  if (history_->count() == 0) return;
  if (dialogs().Confirm(kClearQuestion)) history_->clear();
  UpdateActions();
}

void HistoryActions::UpdateActions() {
  // From the model and the selection alone: the model tells its last reset while the list is
  // being destroyed, when the list itself can no longer be asked.
  const QModelIndex current = selection_ ? selection_->currentIndex() : QModelIndex();
  copy_->setEnabled(current.isValid() && current.data(ClipboardViewer::kFullTextRole).isValid());
  clear_->setEnabled(model_ && model_->rowCount() > 0);
}

void HistoryActions::ShowMenu(const QPoint& pos) {
  // A right click on a line makes it the current one; on empty space the current line stays.
  if (QListWidgetItem* item = history_->itemAt(pos)) history_->setCurrentItem(item);
  UpdateActions();
  QMenu menu(history_);
  menu.addAction(copy_);
  menu.addSeparator();
  menu.addAction(clear_);
  menu.exec(history_->viewport()->mapToGlobal(pos));
}

}  // namespace pv::clip
