// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the Windows clipboard for ClipboardWorker's thread: the text as Unicode, a picture as a
// bitmap, and the marks by which password managers keep their content from clipboard viewers.
#include <windows.h>

#include <QSize>
#include <atomic>
#include <chrono>

#include "clip/ClipboardWorker.h"

namespace pv::clip {

class WinClipSource : public ClipSource {
 public:
  // Pictures are scaled to imageSize, whatever their proportions.
  explicit WinClipSource(QSize imageSize);
  ~WinClipSource() override;
  WinClipSource(const WinClipSource&) = delete;
  WinClipSource& operator=(const WinClipSource&) = delete;

  // Another program may hold the clipboard open for a moment (the one that has just written
  // it, or another viewer reading it): the clipboard is asked again until `idle` has passed,
  // then the read gives Status::Timeout. Content an earlier read took already (the clipboard's
  // sequence number unchanged: a change notice told after the read that took it) gives
  // Status::Unchanged.
  ClipSnapshot Read(std::chrono::milliseconds idle) override;
  void Cancel() override;

 private:
  ClipSnapshot ReadOpen();

  QSize imageSize_;
  HANDLE cancel_;  // a manual-reset event, set by Cancel()
  std::atomic<bool> cancelled_{false};
  DWORD lastRead_ = 0;  // the sequence number of the content read last; 0: none
};

}  // namespace pv::clip
