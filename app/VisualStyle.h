#pragma once
// Visual styles of the application, applied by name to the whole application before any window
// exists, so that every window is drawn in it.
#include <string>
#include <vector>

namespace pv {

inline constexpr const char* kDefaultVisualStyle = "Aqua Light Slate";

// The names ApplyVisualStyle knows.
std::vector<std::string> VisualStyleNames();
// Applies the style called name (base style, palette and style sheet). An unknown name is
// reported through the error box and changes nothing: the application stays unstyled.
bool ApplyVisualStyle(const std::string& name);

}  // namespace pv
