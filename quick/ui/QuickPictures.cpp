// SPDX-License-Identifier: GPL-3.0-or-later
#include "quick/ui/QuickPictures.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

namespace pv {

// Paints small icons with QPainter on transparent pixmaps, so no image files are needed.
// FolderPicture draws one of two fixed shapes depending on whether a button is bound; ToolPicture
// draws one shared rounded tile and takes only its colour and glyph from a table. Neither keeps
// state between calls apart from that constant table.
QPixmap FolderPicture(bool bound) {
  QPixmap pm(48, 48);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (bound) {
    // Folder: a tab on the back sheet, the front sheet slightly lower.
    QPainterPath back;
    back.moveTo(4, 12);
    back.lineTo(18, 12);
    back.lineTo(22, 8);
    back.lineTo(44, 8);
    back.lineTo(44, 40);
    back.lineTo(4, 40);
    back.closeSubpath();
    p.setPen(QPen(QColor(0xb0, 0x80, 0x10), 1.5));
    p.setBrush(QColor(0xf0, 0xc0, 0x40));
    p.drawPath(back);
    p.setBrush(QColor(0xff, 0xd8, 0x60));
    // Painted second with the same outline pen, it covers the back sheet from y = 16 down and
    // leaves the tab visible above.
    p.drawRoundedRect(QRectF(4, 16, 40, 25), 2, 2);
  } else {
    p.setPen(QPen(QColor(0x90, 0x98, 0xa8), 2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(6, 6, 36, 36), 5, 5);
    p.setPen(QPen(QColor(0x60, 0x70, 0x88), 3, Qt::SolidLine, Qt::RoundCap));
    // Both strokes run from 15 to 33, so they cross at the pixmap's centre (24, 24).
    p.drawLine(QPointF(24, 15), QPointF(24, 33));
    p.drawLine(QPointF(15, 24), QPointF(33, 24));
  }
  return pm;
}

QIcon ToolPicture(ToolPictureKind kind) {
  struct Look {
    QColor color;
    const char* glyph;
  };
  // Indexed by the enum's value, so the rows must keep the order of ToolPictureKind: Translation
  // is 3 and gets "译". A new kind needs a row here, as the lookup has no range check.
  static const Look looks[] = {
      {QColor(0x2b, 0x6c, 0xd9), "搜"}, {QColor(0xe0, 0x80, 0x20), "E"}, {QColor(0x30, 0x9a, 0x48), "G"},
      {QColor(0x8a, 0x4f, 0xc8), "译"}, {QColor(0x50, 0x5a, 0x68), "="}, {QColor(0x1f, 0x93, 0xa8), "?"},
  };
  const Look& look = looks[static_cast<int>(kind)];
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(look.color);
  p.drawRoundedRect(QRectF(1, 1, 30, 30), 7, 7);
  QFont f;
  f.setFamilies({"WenQuanYi Micro Hei", "Noto Sans CJK SC", "DejaVu Sans"});
  f.setPixelSize(18);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QString::fromUtf8(look.glyph));
  return QIcon(pm);
}

}  // namespace pv
