// SPDX-License-Identifier: GPL-3.0-or-later
// A worker's wake-up on Windows: a packet on the completion port it waits on, or an event.
#include <stdexcept>

#include "platform/win32/Win32DirectoryWatch.h"

namespace pv {

Win32WakeSignal::Win32WakeSignal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!event_.valid()) throw std::runtime_error("CreateEvent failed: " + win32::ErrorText(GetLastError()));
}

Win32WakeSignal::~Win32WakeSignal() = default;

void Win32WakeSignal::Wake() {
  std::lock_guard lock(mu_);
  if (raised_) return;  // one packet per raise is enough: the worker lowers it when it wakes
  raised_ = true;
  if (port_) PostQueuedCompletionStatus(port_, 0, 0, nullptr);
  SetEvent(event_.get());
}

void Win32WakeSignal::WaitIdle() {
  WaitForSingleObject(event_.get(), INFINITE);
  Consume();
}

std::intptr_t Win32WakeSignal::NativeHandle() const { return reinterpret_cast<std::intptr_t>(event_.get()); }

void Win32WakeSignal::Consume() {
  std::lock_guard lock(mu_);
  raised_ = false;
  ResetEvent(event_.get());
}

bool Win32WakeSignal::Attach(HANDLE port) {
  std::lock_guard lock(mu_);
  if (raised_) return false;
  port_ = port;
  return true;
}

void Win32WakeSignal::Detach() {
  std::lock_guard lock(mu_);
  port_ = nullptr;
}

bool Win32WakeSignal::Raised() {
  std::lock_guard lock(mu_);
  return raised_;
}

std::unique_ptr<WakeSignal> WakeSignal::Create() { return std::make_unique<Win32WakeSignal>(); }

}  // namespace pv
