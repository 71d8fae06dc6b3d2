// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures of the folder grid and the quick tools, drawn at run time.
#include <QIcon>
#include <QPixmap>

namespace pv {

// 48×48: a folder for a bound button, an empty dashed frame with "+" for an unbound one.
QPixmap FolderPicture(bool bound);

enum class ToolPictureKind { Search, Everything, Google, Translation, Calculator, Help };
// 32×32 pictures of the quick-tool buttons and of 更新与帮助.
QIcon ToolPicture(ToolPictureKind kind);

}  // namespace pv
