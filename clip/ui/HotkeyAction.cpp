// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/HotkeyAction.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

namespace pv::clip {

HotkeyAction::HotkeyAction(QWidget* window, QWidget* command, QObject* parent)
    : QObject(parent), window_(window), command_(command) {}

HotkeyAction::~HotkeyAction() { Cancel(); }

void HotkeyAction::Cancel() {
  disconnect(clipboardWait_);
  if (copyDeadline_) copyDeadline_->stop();
}

bool HotkeyAction::Act(const Chord& chord) {
  // The portal's notice may come several times for one chord (KDE's compositor sends it two or
  // three times within some 30 ms while a native Wayland window has the focus): each would copy
  // and bring the window forward again. The X grab follows the key's press and release itself,
  // and Windows registers the hotkey without repeats, so only the portal's notices are filtered.
  if (chord.source == ChordSource::Portal && !portalRepeats_.Accept(clock_())) return false;
  Cancel();
  emit started();
  // A key bound to the trigger command is the desktop's own: no lock of ours was turned over.
  if (lock_ && chord.source != ChordSource::Command) lock_->KeepLock(chord.lockWasOn);
  if (copy_ && copy_->BeforeForward()) {
    // The program in front copies its selection before our window takes the keyboard from it.
    copy_->Copy();
    const auto wait = copy_->ClipboardWait();
    if (wait.count() > 0) {
      ForwardAfterTheCopy(wait, chord.forward);
      return true;
    }
    Forward(chord.forward);
  } else {
    Forward(chord.forward);
    if (copy_) copy_->Copy();
  }
  emit handled();
  return true;
}

void HotkeyAction::Forward(const ForwardRequest& request) {
  ForwardRequest r = request;
  // Asked for only now, after the copy's key strokes: a window manager measures our request
  // against the user's last input.
  if (!r.x11Time && serverTime_) r.x11Time = serverTime_();
  BringForward(window_.data(), command_.data(), r);
}

void HotkeyAction::ForwardAfterTheCopy(std::chrono::milliseconds wait, const ForwardRequest& request) {
  // The strokes go to the program that is in front when the system hands them out, which it does
  // after this call has returned: were our window in front by then, it would get them itself. So
  // it comes forward when the clipboard has changed, or when nothing was copied in time (nothing
  // was selected).
  if (!copyDeadline_) {
    copyDeadline_ = new QTimer(this);
    copyDeadline_->setSingleShot(true);
  }
  disconnect(copyDeadline_, nullptr, this, nullptr);
  connect(copyDeadline_, &QTimer::timeout, this, [this, request] {
    disconnect(clipboardWait_);
    Forward(request);
    emit handled();
  });
  clipboardWait_ = connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this, request] {
    Cancel();
    Forward(request);
    emit handled();
  });
  copyDeadline_->start(wait);
}

}  // namespace pv::clip
