// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the user can do with the text history: take a line back onto the clipboard (double-click,
// Enter, Ctrl+C or "复制" in the list's menu) and empty the list after a question ("清空历史").
//
// A line taken back is copied like any other text: the viewer then sees the clipboard change and
// adds it as the current text and the newest line. A picture's line has no text to take back.
#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QObject>
#include <QPointer>

class QAction;
class QListWidget;
class QListWidgetItem;
class QPoint;

namespace pv::clip {

class HistoryActions : public QObject {
  Q_OBJECT

 public:
  // Installs itself on `history` (and is owned by it); once per list.
  static HistoryActions* Install(QListWidget* history);

  // Puts the whole text of `item` on the clipboard; false for a line without text.
  static bool CopyLine(const QListWidgetItem* item);
  // Copies the current line.
  void CopyCurrent();
  // Asks, then empties the list on Yes.
  void ClearAfterQuestion();

  QAction* copyAction() const { return copy_; }
  QAction* clearAction() const { return clear_; }

  static constexpr const char* kClearQuestion = "确定要清空剪贴板历史吗?";

 private:
  explicit HistoryActions(QListWidget* history);
  void UpdateActions();
  void ShowMenu(const QPoint& pos);

  QListWidget* history_;
  QPointer<QAbstractItemModel> model_;
  QPointer<QItemSelectionModel> selection_;
  QAction* copy_;
  QAction* clear_;
};

}  // namespace pv::clip
