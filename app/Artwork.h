// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application icon and the pictures of the flat buttons, drawn at start-up so they are sharp
// at every size and screen scale.
#include <QIcon>
#include <QPixmap>

namespace pv {

enum class Picture { Monitor, Stop, Setup, Hide, Help, Close, NoFolder, HaveFolder };

QIcon AppIcon();
QPixmap AppIconPixmap(int size);
QIcon PictureIcon(Picture p);

}  // namespace pv
