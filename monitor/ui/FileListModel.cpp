// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ui/FileListModel.h"

namespace pv {

FileListModel::FileListModel(FileList& list, QObject* parent) : QAbstractListModel(parent), list_(list) {
  list_.SetObserver(this);
}

FileListModel::~FileListModel() { list_.SetObserver(nullptr); }

int FileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.Count());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= list_.Count())
    return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  // Shown as UTF-8; bytes that are not valid UTF-8 show as replacement characters, while the
  // entry itself keeps them for opening and saving.
  return QString::fromUtf8(list_.At(static_cast<std::size_t>(index.row())));
}

void FileListModel::BeforeInsertFront() { beginInsertRows(QModelIndex(), 0, 0); }
void FileListModel::AfterInsertFront() { endInsertRows(); }
void FileListModel::BeforeRemove(std::size_t row) {
  beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
}
void FileListModel::AfterRemove() { endRemoveRows(); }
void FileListModel::BeforeClear() { beginResetModel(); }
void FileListModel::AfterClear() { endResetModel(); }

}  // namespace pv
