// SPDX-License-Identifier: GPL-3.0-or-later
#include "clip/ui/win32/WinClipSource.h"

#include <QImage>
#include <memory>
#include <stdexcept>
#include <string>

#include "clip/ui/ClipSources.h"
#include "platform/win32/WinText.h"

namespace pv::clip {
namespace {

constexpr const char* kReasonBusy = "剪贴板被其他程序占用";
// How long to wait between two attempts to open a clipboard that another program holds open.
constexpr DWORD kRetryMs = 10;

// Formats by which a program asks clipboard viewers to leave its content alone (password
// managers put them beside a password they copy).
bool MarkedSecret() {
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing", L"Clipboard Viewer Ignore"}) {
    const UINT format = RegisterClipboardFormatW(name);
    if (format != 0 && IsClipboardFormatAvailable(format)) return true;
  }
  return false;
}

// The clipboard's Unicode text (Windows offers it for every text format); null when it cannot be
// had.
std::shared_ptr<const std::string> UnicodeText() {
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  if (!data) return nullptr;
  const auto* text = static_cast<const wchar_t*>(GlobalLock(data));
  if (!text) return nullptr;
  // The text ends at its first NUL, and never after the memory block.
  const std::size_t units = GlobalSize(data) / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < units && text[length] != L'\0') ++length;
  auto out = std::make_shared<const std::string>(win32::NarrowUnits(text, length));
  GlobalUnlock(data);
  return out;
}

// The clipboard's bitmap (Windows offers one for every device-independent bitmap as well),
// scaled to `size`; null when it cannot be had or read.
std::shared_ptr<const ClipImage> Picture(QSize size) {
  auto* bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
  if (!bitmap) return nullptr;
  const QImage image = QImage::fromHBITMAP(bitmap);
  if (image.isNull()) return nullptr;
  auto picture = std::make_shared<QtClipImage>();
  picture->image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return picture;
}

ClipSnapshot Failure(ClipSnapshot::Status status, const std::string& reason) {
  ClipSnapshot s;
  s.status = status;
  s.reason = reason;
  return s;
}

}  // namespace

std::unique_ptr<ClipSource> OpenClipboardSource(const std::string& display, QSize imageSize) {
  if (!display.empty()) throw std::runtime_error("Windows has one clipboard");
  return std::make_unique<WinClipSource>(imageSize);
}

WinClipSource::WinClipSource(QSize imageSize)
    : imageSize_(imageSize.isValid() ? imageSize : QSize(240, 240)),
      cancel_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!cancel_) throw std::runtime_error("CreateEvent failed");
}

WinClipSource::~WinClipSource() { CloseHandle(cancel_); }

void WinClipSource::Cancel() {
  cancelled_ = true;
  SetEvent(cancel_);
}

ClipSnapshot WinClipSource::Read(std::chrono::milliseconds idle) {
  const auto deadline = std::chrono::steady_clock::now() + idle;
  // The clipboard is opened for this thread (no owner window); Windows tells nobody when a
  // program closes it again, so a busy clipboard is asked again after a short wait.
  while (!OpenClipboard(nullptr)) {
    if (cancelled_ || WaitForSingleObject(cancel_, kRetryMs) == WAIT_OBJECT_0)
      return Failure(ClipSnapshot::Status::Failed, "cancelled");
    if (std::chrono::steady_clock::now() >= deadline)
      return Failure(ClipSnapshot::Status::Timeout, kReasonBusy);
  }
  // Nobody can change the clipboard while it is open here: its number names what is read.
  const DWORD sequence = GetClipboardSequenceNumber();
  ClipSnapshot s;
  if (sequence != 0 && sequence == lastRead_) {
    s.status = ClipSnapshot::Status::Unchanged;
  } else {
    s = ReadOpen();
    const bool answered = s.status == ClipSnapshot::Status::Ok || s.status == ClipSnapshot::Status::NoOwner;
    lastRead_ = answered ? sequence : 0;
  }
  CloseClipboard();
  return s;
}

ClipSnapshot WinClipSource::ReadOpen() {
  if (cancelled_) return Failure(ClipSnapshot::Status::Failed, "cancelled");
  if (CountClipboardFormats() == 0) return Failure(ClipSnapshot::Status::NoOwner, "");
  ClipSnapshot s;
  s.status = ClipSnapshot::Status::Ok;
  if (MarkedSecret()) {
    s.secret = true;  // nothing of it is even fetched
    return s;
  }
  if (IsClipboardFormatAvailable(CF_UNICODETEXT)) s.text = UnicodeText();
  if (IsClipboardFormatAvailable(CF_BITMAP) || IsClipboardFormatAvailable(CF_DIB) ||
      IsClipboardFormatAvailable(CF_DIBV5)) {
    s.imageOffered = true;
    s.image = Picture(imageSize_);
  }
  return s;
}

}  // namespace pv::clip
