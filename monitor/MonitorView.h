// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The controls of the main window that the new-file monitor drives.
#include <string>

namespace pv {

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void SetMonitorButtonEnabled(bool enabled) = 0;   // "开始监控"
  virtual void SetStopButtonEnabled(bool enabled) = 0;      // "停止监控"
  virtual void SetStatusText(const std::string& text) = 0;  // status-bar panel 3
  virtual std::string StatusText() const = 0;               // what panel 3 says now
  // Hands a new file to the tip window and shows it.
  virtual void ShowTip(const std::string& file, const std::string& folder) = 0;
};

}  // namespace pv
