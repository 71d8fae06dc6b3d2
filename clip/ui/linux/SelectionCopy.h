// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The selection copy of the hotkey on Linux.
//
// X11 session (KeyStrokeCopy): every program takes fake key strokes, so the program in front is
// sent Ctrl+C through XTest before our window takes the focus from it.
//
// Wayland session (PrimaryCopy): fake key strokes reach X11 programs only, so the window comes
// forward first and the text of the PRIMARY selection (what is selected, served to a focused
// client) is put on the clipboard, as Ctrl+C would have done, once the compositor has handed the
// selection of the window the user was in over to X11 (or a short wait has passed).
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <string>

#include "clip/ui/HotkeyAction.h"

namespace pv::clip {

class ClipboardWorker;
class XKeyGrab;

class KeyStrokeCopy : public SelectionCopy {
 public:
  explicit KeyStrokeCopy(XKeyGrab& keys) : keys_(keys) {}
  bool BeforeForward() const override { return true; }
  // Sends the strokes and waits for the X server's round trip: they have reached the focused
  // program before our window takes the focus.
  void Copy() override;

 private:
  XKeyGrab& keys_;
};

class PrimaryCopy : public QObject, public SelectionCopy {
  Q_OBJECT

 public:
  // display: the X display to read PRIMARY from (empty: the application's).
  explicit PrimaryCopy(std::string display, QObject* parent = nullptr);
  ~PrimaryCopy() override;

  bool BeforeForward() const override { return false; }
  // Waits (not longer than kActivationWait) until a window of ours has the focus, then for the
  // compositor's hand-over of the selection (not longer than the hand-over wait), then copies.
  void Copy() override;
  // Drops a copy still waiting.
  void Cancel();

  // How long the copy waits for our window to take the focus before it reads PRIMARY anyway
  // (some desktops serve it to X11 clients without the focus).
  static constexpr std::chrono::milliseconds kActivationWait{1000};
  // How long it waits, once our window is active, for the compositor to hand the selection of
  // the window the user was in to PRIMARY.
  static constexpr std::chrono::milliseconds kHandOverWait{300};
  void SetHandOverWait(std::chrono::milliseconds wait) { handOverWait_ = wait; }

 signals:
  // A window of ours is active (focused), or the wait for it is over (not focused).
  void active(bool focused);
  // The PRIMARY selection's text was put on the clipboard.
  void copied(const QString& text);

 private:
  void StartPendingCopy(bool focused);
  void OnActive(bool focused);
  void OnSelectionOwnerChanged();
  void CopyPrimary();
  void PutOnClipboard(const QString& text);

  std::string display_;
  std::unique_ptr<ClipboardWorker> primary_;
  unsigned copySeq_ = 0;
  unsigned pendingCopy_ = 0;
  unsigned pendingHandOver_ = 0;
  bool primaryChanged_ = false;  // PRIMARY has a new owner since the hotkey
  std::chrono::milliseconds handOverWait_{kHandOverWait};
  QMetaObject::Connection focusWait_;
};

}  // namespace pv::clip
