// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads an X11 selection (CLIPBOARD, or PRIMARY for the selection copy of a Wayland session) over
// an X connection of its own, for ClipboardWorker's thread: the owner is asked for its formats, a
// secret mark, the text and a picture, each with a deadline, so a hung owner costs at most the
// deadline and never the main thread.
#include <QImage>
#include <QSize>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clip/ClipboardWorker.h"
#include "clip/ui/ClipSources.h"

struct xcb_connection_t;

namespace pv::clip {

class XcbClipSource : public ClipSource {
 public:
  // Connects to `display` (empty: $DISPLAY). Throws std::runtime_error when that fails. Pictures
  // are scaled to imageSize, whatever their proportions; with pictures false only text is read.
  // With onlyChanges, a read gives Status::Unchanged when the selection has had no new owner
  // since an earlier read that surely saw its whole content: a change notice that comes after a
  // read which already took that change (a copy made just before the read started) is not read
  // twice.
  XcbClipSource(const std::string& display, QSize imageSize, std::string selection = "CLIPBOARD",
                bool pictures = true, bool onlyChanges = false);
  ~XcbClipSource() override;
  XcbClipSource(const XcbClipSource&) = delete;
  XcbClipSource& operator=(const XcbClipSource&) = delete;

  ClipSnapshot Read(std::chrono::milliseconds idle) override;
  void Cancel() override;

  // Texts larger than this are treated as unreadable (a runaway owner cannot exhaust memory).
  static constexpr std::size_t kMaxBytes = std::size_t(512) << 20;

 private:
  enum class Got { Ok, Refused, Timeout, Cancelled, Broken };
  using Clock = std::chrono::steady_clock;

  bool Connect();
  void Disconnect();
  std::uint32_t Intern(const char* name);
  std::string AtomName(std::uint32_t atom);
  // Waits for an event that `match` accepts (it takes ownership of the event only when it
  // returns true); other events are dropped. The deadline is `idle` after *progress.
  template <class Match>
  Got WaitEvent(Match&& match, Clock::time_point* progress, std::chrono::milliseconds idle);
  Got ServerTime(std::uint32_t* time, std::chrono::milliseconds idle);
  // Counts a notice of a new selection owner (XFixes, by the event's response type); false for
  // any other event.
  bool CountOwnerChange(std::uint8_t responseType);
  // Takes every event that has arrived, counting the owner changes among them.
  void TakeQueuedEvents();
  // The count of owner changes as of now: every change made before this call is counted.
  std::uint64_t OwnerChangesNow();
  // Converts the selection to `target`, following the INCR protocol for large data.
  Got Convert(std::uint32_t target, std::uint32_t time, std::chrono::milliseconds idle, std::string* data,
              std::uint32_t* type);
  Got ReadText(const std::vector<std::uint32_t>& targets, std::uint32_t time, std::chrono::milliseconds idle,
               ClipSnapshot* out);
  Got ReadImage(const std::vector<std::uint32_t>& targets, std::uint32_t time, std::chrono::milliseconds idle,
                ClipSnapshot* out);
  // Reads the selection's content, whatever was read before.
  ClipSnapshot ReadContent(std::chrono::milliseconds idle);
  static ClipSnapshot Failure(ClipSnapshot::Status status, const std::string& reason);

  std::string display_;
  QSize imageSize_;
  std::string selection_;
  bool pictures_;
  bool onlyChanges_;
  xcb_connection_t* conn_ = nullptr;
  std::uint8_t xfixesFirstEvent_ = 0;  // 0: the server has no XFixes, every read reads
  // Owner changes seen on this connection; the count at the start of the last read that ended
  // with the same count (no new owner while it read), or none.
  std::uint64_t ownerChanges_ = 0;
  std::optional<std::uint64_t> wholeReadAt_;
  std::uint32_t root_ = 0;
  std::uint32_t window_ = 0;
  int wakeFd_ = -1;
  std::atomic<bool> cancelled_{false};
  std::map<std::string, std::uint32_t> atoms_;
  std::map<std::uint32_t, std::string> names_;
};

}  // namespace pv::clip
