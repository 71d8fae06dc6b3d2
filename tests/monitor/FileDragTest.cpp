// SPDX-License-Identifier: GPL-3.0-or-later
// Entries of the file list dragged out as files: the drag's file URLs give every path back byte
// for byte, also names with spaces, Chinese and (on Linux) bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "monitor/FileList.h"
#include "monitor/ui/FileListModel.h"

namespace pv::test {
namespace {

// The bytes a receiver reads from a dropped file URL.
std::string BytesOf(const QUrl& url) {
  EXPECT_TRUE(url.isLocalFile()) << url.toString().toStdString();
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

class FileDrag : public testing::Test {
 protected:
  FileDrag() {
    // Inserted at the front: the last one given is row 0.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
      list.InsertFront(std::string("211215 14:05:37") + kNewFileMarker + *it);
  }
  QModelIndexList Rows(std::vector<int> rows) {
    QModelIndexList out;
    for (int r : rows) out.push_back(model.index(r, 0));
    return out;
  }

  const std::vector<std::string> paths = {
      "/home/u/docs/plan.pdf", "/home/u/my docs/quarter report.docx", "/home/u/文档/计划 2021.pdf",
      "/home/u/odd/a\xff\xfe b #%?.pdf",  // Latin-1 bytes of a name made elsewhere
  };
  FileList list;
  FileListModel model{list};
};

TEST_F(FileDrag, EachEntryAloneGivesItsPathBack) {
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);
  for (int row = 0; row < static_cast<int>(paths.size()); ++row) {
    SCOPED_TRACE(paths[static_cast<std::size_t>(row)]);
    std::unique_ptr<QMimeData> data(model.mimeData(Rows({row})));
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasUrls());
    ASSERT_EQ(data->urls().size(), 1);
    const QUrl url = data->urls().front();
    EXPECT_EQ(BytesOf(url), paths[static_cast<std::size_t>(row)]);
    // A name in the file names' encoding is also what Qt's own receivers see.
    const QByteArray bytes = QByteArray::fromStdString(paths[static_cast<std::size_t>(row)]);
    if (QFile::encodeName(QFile::decodeName(bytes)) == bytes) {
      EXPECT_EQ(QFile::encodeName(url.toLocalFile()), bytes);
      EXPECT_EQ(url, QUrl::fromLocalFile(QFile::decodeName(bytes)));
    }
  }
}

TEST_F(FileDrag, SeveralEntriesComeInListOrderWhateverTheSelectionOrder) {
  std::unique_ptr<QMimeData> data(model.mimeData(Rows({3, 0, 2, 0})));
  ASSERT_TRUE(data);
  const QList<QUrl> urls = data->urls();
  ASSERT_EQ(urls.size(), 3);
  EXPECT_EQ(BytesOf(urls[0]), paths[0]);
  EXPECT_EQ(BytesOf(urls[1]), paths[2]);
  EXPECT_EQ(BytesOf(urls[2]), paths[3]);
  // The uri-list a file manager reads: one URL a line, the odd bytes percent-encoded as they are.
  const QByteArray uriList = data->data(QStringLiteral("text/uri-list"));
  EXPECT_TRUE(uriList.contains("file:///home/u/odd/a%FF%FE%20b%20%23%25%3F.pdf")) << uriList.toStdString();
  EXPECT_EQ(uriList.count("\r\n"), 3);
}

TEST_F(FileDrag, PathsTextHasOnePathALineAndNothingElse) {
  EXPECT_EQ(model.PathsText(Rows({2, 1})).toStdString(),
            "/home/u/my docs/quarter report.docx\n/home/u/文档/计划 2021.pdf");
  EXPECT_EQ(model.PathsText({}), QString());
  EXPECT_EQ(model.mimeData({}), nullptr);
}

}  // namespace
}  // namespace pv::test
