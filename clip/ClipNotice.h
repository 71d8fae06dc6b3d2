// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one clipboard change notice does, decided from what was read off the clipboard.
//
// The reading happens away from the main thread (see ClipboardWorker); the result is a
// ClipSnapshot, and PlanNotice turns it into the steps the main window carries out, in order:
// the text step (current text + history line), then the bitmap step (history line + picture),
// or an error notice for status panel 3.
#include <memory>
#include <optional>
#include <string>

namespace pv::clip {

// Fixed texts of the viewer.
inline constexpr const char* kBitmapLine = "BITMAP图片";
inline constexpr const char* kJoinError = "剪贴板错误";
inline constexpr const char* kNoticeErrorPrefix = "CB错误";
// Short reasons written after kNoticeErrorPrefix.
inline constexpr const char* kReasonTimeout = "剪贴板所有者无响应";
inline constexpr const char* kReasonNoServer = "无法连接X服务器";
inline constexpr const char* kReasonBadImage = "无法读取图片";

// A decoded picture; the user-interface side derives its own kind (a scaled QImage).
struct ClipImage {
  virtual ~ClipImage() = default;
};

struct ClipSnapshot {
  enum class Status {
    Ok,         // the owner answered; the fields below say what it offered
    NoOwner,    // the clipboard is empty (no owner, for example after the owner exited)
    Timeout,    // the owner stopped answering
    Failed,     // the clipboard could not be read at all (reason says why)
    Unchanged,  // what an earlier read took already; nothing to do
  };
  Status status = Status::NoOwner;
  std::string reason;  // for Timeout and Failed
  // The owner marked its content as a secret (a password manager): nothing is taken from it.
  bool secret = false;
  // The text, when one was offered and could be read; null otherwise (an offered text that could
  // not be read is left out rather than taken as an empty text).
  std::shared_ptr<const std::string> text;
  // A picture format was offered; image is its decoded form, null when it could not be decoded.
  bool imageOffered = false;
  std::shared_ptr<const ClipImage> image;
};

struct NoticePlan {
  // Text step: becomes the current text and a new last history line.
  std::shared_ptr<const std::string> text;
  // Bitmap step: the line kBitmapLine, then the picture (when image is not null).
  bool bitmap = false;
  std::shared_ptr<const ClipImage> image;
  // Status panel 3 gets kNoticeErrorPrefix + *error after the steps above.
  std::optional<std::string> error;
};

NoticePlan PlanNotice(const ClipSnapshot& s);

}  // namespace pv::clip
