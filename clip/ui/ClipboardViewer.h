// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's clipboard viewer: every change of the clipboard's content (and the content
// found when it joins) becomes, in the order of the changes, the current text with a new history
// line, and a picture with the line "BITMAP图片".
//
// The clipboard is read on a worker thread (ClipSources.h: over an X connection of its own on
// Linux, through the clipboard calls on Windows), so a slow or hung owner never freezes the window;
// on X11 one that never answers costs a "CB错误" notice after the deadline.
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "clip/ClipNotice.h"

class QLabel;
class QListWidget;

namespace pv::clip {

class ClipboardWorker;

// The parts of the main window the viewer writes to.
struct ClipViewerWidgets {
  // Writes status panel i, UTF-8 (1: a one-line rendering of the current text, 3: errors).
  std::function<void(int, const std::string&)> setPanelText;
  QListWidget* history = nullptr;  // the history list
  QLabel* image = nullptr;         // the clipboard picture, 240×240 with scaled contents
};

class ClipboardViewer : public QObject {
  Q_OBJECT

 public:
  explicit ClipboardViewer(ClipViewerWidgets widgets, QObject* parent = nullptr);
  ~ClipboardViewer() override;

  // The join step: starts following the clipboard and reads it once, so content already there
  // becomes the first current text. On failure writes "剪贴板错误" to panel 3 and returns false.
  // `display` names the X display to read from; empty means the application's.
  bool Join(const std::string& display = {});
  // The leave step: stops following the clipboard; nothing is delivered afterwards.
  void Leave();
  bool Joined() const { return worker_ != nullptr; }

  // The current text: the whole last text taken from the clipboard (UTF-8); empty at start.
  const std::string& CurrentText() const;
  // Data role of a history line that holds the whole text (the line itself shows a short
  // single-line rendering).
  static constexpr int kFullTextRole = Qt::UserRole;
  // The side of the picture's square, in pixels at 96 dpi.
  static constexpr int kPictureSize = 240;

 signals:
  // A change notice has been dealt with (also when it changed nothing).
  void noticeHandled();

 private:
  struct Delivered {
    ClipSnapshot snapshot;
    QString fullText;  // the snapshot's text, converted on the worker thread
  };
  void OnClipboardChanged();
  void Apply(const Delivered& delivered, unsigned generation);
  void SetPanel(int i, const std::string& text);

  ClipViewerWidgets widgets_;
  std::unique_ptr<ClipboardWorker> worker_;
  std::shared_ptr<const std::string> current_;
  QSize pictureSize_;        // the picture's square in device pixels
  bool ownDisplay_ = false;  // the clipboard followed is the one of our own windows' display
  unsigned generation_ = 0;
};

}  // namespace pv::clip
