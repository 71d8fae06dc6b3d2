// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list as a Qt item model: one row per entry, newest first. The rows follow the
// Qt-free list through its observer, so the list stays the only owner of the entries and a
// list of 100,000 entries costs the view nothing per insertion.
#include <QAbstractListModel>

#include "monitor/FileList.h"

namespace pv {

class FileListModel : public QAbstractListModel, private FileListObserver {
  Q_OBJECT
 public:
  explicit FileListModel(FileList& list, QObject* parent = nullptr);
  ~FileListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  void BeforeInsertFront() override;
  void AfterInsertFront() override;
  void BeforeRemove(std::size_t row) override;
  void AfterRemove() override;
  void BeforeClear() override;
  void AfterClear() override;

  FileList& list_;
};

}  // namespace pv
