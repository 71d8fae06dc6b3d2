// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Visual styles of the application, applied by name to the whole application before any window
// exists, so that every window is drawn in it.
#include <QFont>
#include <string>
#include <vector>

namespace pv {

inline constexpr const char* kDefaultVisualStyle = "Aqua Light Slate";

// The names ApplyVisualStyle knows.
std::vector<std::string> VisualStyleNames();
// The windows' font: "微软雅黑" where it is installed, else a CJK sans-serif font of the system.
QFont UiFont(int pixelSize);

// Applies the style called name (base style, palette, style sheet, and UiFont(12) as the
// application's font: under a style sheet, widgets take the application's font rather than their
// window's). An unknown name is reported through the error box and changes nothing: the
// application stays unstyled.
bool ApplyVisualStyle(const std::string& name);

}  // namespace pv
