// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/ClipboardViewer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <exception>
#include <stdexcept>
#include <string_view>

#include "clip/ClipText.h"
#include "clip/ClipboardWorker.h"
#include "clip/ui/ClipSources.h"
#include "clip/ui/HistoryActions.h"

namespace pv::clip {

namespace {

// The clipboard's content while we own it, as Qt holds it for us: nothing to ask the X server.
ClipSnapshot OwnContent(QSize pictureSize) {
  ClipSnapshot s;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || data->formats().isEmpty()) return s;  // NoOwner: nothing there
  s.status = ClipSnapshot::Status::Ok;
  for (const char* hint : {"x-kde-passwordManagerHint", "text/x-kde-passwordManagerHint"}) {
    const QByteArray value = data->data(QString::fromLatin1(hint));
    if (IsSecretHint(std::string_view(value.constData(), static_cast<std::size_t>(value.size())))) {
      s.secret = true;
      return s;
    }
  }
  if (data->hasText()) s.text = std::make_shared<const std::string>(data->text().toStdString());
  if (data->hasImage()) {
    s.imageOffered = true;
    QImage image = qvariant_cast<QImage>(data->imageData());
    if (!image.isNull()) {
      auto picture = std::make_shared<QtClipImage>();
      picture->image = image.scaled(pictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
      s.image = std::move(picture);
    }
  }
  return s;
}

}  // namespace

ClipboardViewer::ClipboardViewer(ClipViewerWidgets widgets, QObject* parent)
    : QObject(parent), widgets_(std::move(widgets)) {
  // The history's lines can be taken back onto the clipboard and the list emptied.
  HistoryActions::Install(widgets_.history);
}

ClipboardViewer::~ClipboardViewer() { Leave(); }

const std::string& ClipboardViewer::CurrentText() const {
  static const std::string empty;
  return current_ ? *current_ : empty;
}

void ClipboardViewer::SetPanel(int i, const std::string& text) {
  if (widgets_.setPanelText) widgets_.setPanelText(i, text);
}

bool ClipboardViewer::Join(const std::string& display) {
  if (worker_) return true;
  try {
    // Pictures are scaled on the worker thread to the picture's square, in device pixels.
    qreal ratio = widgets_.image ? widgets_.image->devicePixelRatioF() : 1.0;
    pictureSize_ = (QSizeF(kPictureSize, kPictureSize) * ratio).toSize();
    ownDisplay_ = display.empty();
    auto source = OpenClipboardSource(display, pictureSize_);
    unsigned generation = ++generation_;
    worker_ = std::make_unique<ClipboardWorker>(std::move(source), [this, generation](ClipSnapshot s) {
      // Worker thread: the whole text is converted for the history here, where a text of tens of
      // megabytes costs no pause of the window; then the result goes to the main thread, in
      // order (queued calls keep theirs).
      auto delivered = std::make_shared<Delivered>();
      if (s.text) delivered->fullText = QString::fromStdString(*s.text);
      delivered->snapshot = std::move(s);
      QMetaObject::invokeMethod(
          this, [this, delivered, generation] { Apply(*delivered, generation); }, Qt::QueuedConnection);
    });
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ClipboardViewer::OnClipboardChanged);
    OnClipboardChanged();
    return true;
  } catch (const std::exception&) {
    worker_.reset();
    SetPanel(3, kJoinError);
    return false;
  }
}

void ClipboardViewer::Leave() {
  if (!worker_) return;
  disconnect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
             &ClipboardViewer::OnClipboardChanged);
  worker_->Stop();
  worker_.reset();
  ++generation_;  // results already queued from that worker are dropped
}

void ClipboardViewer::OnClipboardChanged() {
  if (!worker_) return;
  // A copy made in one of our own windows counts like any other. Its content is at hand here, so
  // it is not read back through the X server; the worker delivers it in its turn among the reads.
  if (ownDisplay_ && QGuiApplication::clipboard()->ownsClipboard())
    worker_->Offer(OwnContent(pictureSize_));
  else
    worker_->Request();
}

void ClipboardViewer::Apply(const Delivered& delivered, unsigned generation) {
  if (generation != generation_ || !worker_) return;
  NoticePlan plan = PlanNotice(delivered.snapshot);
  if (plan.text) {
    current_ = plan.text;
    std::string line = OneLine(*plan.text);
    SetPanel(1, line);
    if (widgets_.history) {
      auto* item = new QListWidgetItem(QString::fromStdString(line));
      item->setData(kFullTextRole, delivered.fullText);
      widgets_.history->addItem(item);
    }
  }
  if (plan.bitmap) {
    if (widgets_.history) widgets_.history->addItem(QString::fromUtf8(kBitmapLine));
    if (auto* picture = dynamic_cast<const QtClipImage*>(plan.image.get()); picture && widgets_.image)
      widgets_.image->setPixmap(QPixmap::fromImage(picture->image));
  }
  if (plan.error) SetPanel(3, kNoticeErrorPrefix + *plan.error);
  emit noticeHandled();
}

}  // namespace pv::clip
