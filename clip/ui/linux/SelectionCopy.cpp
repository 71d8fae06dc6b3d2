// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/linux/SelectionCopy.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSize>
#include <QTimer>
#include <QWindow>

#include "clip/ClipboardWorker.h"
#include "clip/HotkeyRules.h"
#include "clip/ui/linux/XKeyGrab.h"
#include "clip/ui/linux/XcbClipSource.h"

// X11 headers last: they define macros that clash with C++ and Qt names.
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace pv::clip {

void KeyStrokeCopy::Copy() {
  xcb_connection_t* conn = keys_.Connection();
  if (!conn || keys_.CopyKeycode() == 0) return;
  std::vector<std::uint8_t> down;
  if (XPtr<xcb_query_keymap_reply_t> keys{xcb_query_keymap_reply(conn, xcb_query_keymap(conn), nullptr)})
    for (auto code : keys_.ControlKeycodes())
      if (keys->keys[code / 8] & (1u << (code % 8))) down.push_back(code);
  for (const FakeKey& k : CopyChord(keys_.ControlKeycodes(), down, keys_.CopyKeycode()))
    xcb_test_fake_input(conn, k.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k.keycode, XCB_CURRENT_TIME,
                        keys_.Root(), 0, 0, 0);
  // A round trip: the strokes have reached the focused program before our window takes the focus.
  XPtr<xcb_get_input_focus_reply_t> focus{
      xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr)};
  keys_.ScheduleDrain();  // the replies may have pulled key events into the queue
}

PrimaryCopy::PrimaryCopy(std::string display, QObject* parent)
    : QObject(parent), display_(std::move(display)) {
  connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this,
          &PrimaryCopy::OnSelectionOwnerChanged);
}

PrimaryCopy::~PrimaryCopy() { Cancel(); }

void PrimaryCopy::Cancel() {
  if (primary_) primary_->Stop();
  primary_.reset();
  pendingCopy_ = 0;
  pendingHandOver_ = 0;
  disconnect(focusWait_);
}

void PrimaryCopy::Copy() {
  // Some compositors hand the selection to XWayland only while an X11 window has the focus, and
  // XWayland knows the keys held only then: wait until one of ours has it.
  primaryChanged_ = false;
  const unsigned seq = ++copySeq_;
  disconnect(focusWait_);
  pendingCopy_ = 0;
  pendingHandOver_ = 0;
  if (QGuiApplication::focusWindow()) {
    OnActive(true);
    return;
  }
  pendingCopy_ = seq;
  focusWait_ = connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
    if (focus) StartPendingCopy(true);
  });
  QTimer::singleShot(kActivationWait, this, [this, seq] {
    if (pendingCopy_ == seq) StartPendingCopy(false);
  });
}

void PrimaryCopy::StartPendingCopy(bool focused) {
  if (!pendingCopy_) return;
  pendingCopy_ = 0;
  disconnect(focusWait_);
  OnActive(focused);
}

void PrimaryCopy::OnActive(bool focused) {
  emit active(focused);
  // The selection the user made in a Wayland window reaches PRIMARY only when the compositor
  // hands it over, which it may do only now that an X11 window is active: a PRIMARY that has
  // not changed since the hotkey may still be an older one of an X11 program. Wait a little for
  // the hand-over, then take what there is.
  if (primaryChanged_) {
    CopyPrimary();
    return;
  }
  const unsigned seq = copySeq_;
  pendingHandOver_ = seq;
  QTimer::singleShot(handOverWait_, this, [this, seq] {
    if (pendingHandOver_ != seq) return;
    pendingHandOver_ = 0;
    CopyPrimary();
  });
}

void PrimaryCopy::OnSelectionOwnerChanged() {
  primaryChanged_ = true;
  if (!pendingHandOver_) return;
  pendingHandOver_ = 0;
  CopyPrimary();
}

void PrimaryCopy::CopyPrimary() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    PutOnClipboard(QGuiApplication::clipboard()->text(QClipboard::Selection));
    return;
  }
  // Read on a worker thread like the clipboard itself: the selection's owner may be slow or hung.
  if (!primary_) {
    try {
      auto source = std::make_unique<XcbClipSource>(display_, QSize(), "PRIMARY", false);
      primary_ = std::make_unique<ClipboardWorker>(std::move(source), [this](ClipSnapshot s) {
        if (s.secret || !s.text) return;  // a password manager's secret is never copied
        QString text = QString::fromStdString(*s.text);
        QMetaObject::invokeMethod(
            this, [this, text] { PutOnClipboard(text); }, Qt::QueuedConnection);
      });
    } catch (const std::exception&) {
      return;  // no X connection: nothing to copy
    }
  }
  primary_->Request();
}

void PrimaryCopy::PutOnClipboard(const QString& text) {
  if (text.isEmpty()) return;  // nothing selected: Ctrl+C would copy nothing either
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
  emit copied(text);
}

}  // namespace pv::clip
