// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/ui/FileListModel.h"

#include <QDir>
#include <QMimeData>
#include <algorithm>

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

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

QStringList FileListModel::mimeTypes() const { return {QStringLiteral("text/uri-list")}; }

Qt::DropActions FileListModel::supportedDragActions() const { return Qt::CopyAction; }

std::vector<std::string> FileListModel::Paths(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  for (const QModelIndex& index : indexes)
    if (index.isValid() && static_cast<std::size_t>(index.row()) < list_.Count()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<std::string> paths;
  for (int row : rows) paths.push_back(EntryPath(list_.At(static_cast<std::size_t>(row))));
  return paths;
}

QUrl FileListModel::FileUrl(const std::string& path) {
  // Entries hold paths as UTF-8 (Windows' names converted, Linux's as they are on disk).
  const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
  const QString name = QString::fromUtf8(bytes);
  if (name.toUtf8() == bytes) return QUrl::fromLocalFile(QDir::fromNativeSeparators(name));
  // A Linux name that is not valid UTF-8: a URL made of the very bytes, percent-encoded.
  return QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"));
}

QMimeData* FileListModel::mimeData(const QModelIndexList& indexes) const {
  const std::vector<std::string> paths = Paths(indexes);
  if (paths.empty()) return nullptr;
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.push_back(FileUrl(path));
  auto* data = new QMimeData;
  data->setUrls(urls);
  return data;
}

QString FileListModel::PathsText(const QModelIndexList& indexes) const {
  QStringList lines;
  for (const std::string& path : Paths(indexes))
    lines.push_back(QString::fromUtf8(path));  // bytes that are not UTF-8 show as U+FFFD
  return lines.join(QLatin1Char('\n'));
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
