// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The file list as a Qt item model: one row per entry, newest first. The rows follow the
// Qt-free list through its observer, so the list stays the only owner of the entries and a
// list of 100,000 entries costs the view nothing per insertion.
//
// Entries can be dragged out as files: the drag carries their paths as file URLs, from which Qt
// makes the shell's file list on Windows.
#include <QAbstractListModel>
#include <QUrl>
#include <string>
#include <vector>

#include "monitor/FileList.h"

namespace pv {

class FileListModel : public QAbstractListModel, private FileListObserver {
  Q_OBJECT
 public:
  explicit FileListModel(FileList& list, QObject* parent = nullptr);
  ~FileListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QStringList mimeTypes() const override;
  // The file URLs of the entries at `indexes`, in list order.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override;

  // The paths of the entries at `indexes`, in list order, one a line.
  QString PathsText(const QModelIndexList& indexes) const;
  // A path as a file URL that gives its bytes back to whoever reads the URL, also where a Linux
  // name is not valid UTF-8 (those bytes stay percent-encoded as they are).
  static QUrl FileUrl(const std::string& path);

 private:
  void BeforeInsertFront() override;
  void AfterInsertFront() override;
  void BeforeRemove(std::size_t row) override;
  void AfterRemove() override;
  void BeforeClear() override;
  void AfterClear() override;

  std::vector<std::string> Paths(const QModelIndexList& indexes) const;

  FileList& list_;
};

}  // namespace pv
