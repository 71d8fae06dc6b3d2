// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace pv {
namespace {

// Every picture is drawn on a 20 x 20 grid and scaled to the pixmap's size.
constexpr double kGrid = 20.0;

void Begin(QPainter& p, int size) {
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / kGrid, size / kGrid);
}

// Traces the outline clockwise from the left edge, with the tab at the top left. Folder(2, 4, 16,
// 12.5) ends its tab at x = 8.08, slopes to 9.68 and runs on at y = 5.8. Only the tab's width
// follows w; corners and slope height are fixed, so very small boxes would distort.
QPainterPath Folder(double x, double y, double w, double h) {
  QPainterPath path;
  path.moveTo(x, y + 1.5);
  path.quadTo(x, y, x + 1.5, y);
  path.lineTo(x + w * 0.38, y);
  path.lineTo(x + w * 0.48, y + 1.8);
  path.lineTo(x + w - 1.2, y + 1.8);
  path.quadTo(x + w, y + 1.8, x + w, y + 3.0);
  path.lineTo(x + w, y + h - 1.2);
  path.quadTo(x + w, y + h, x + w - 1.2, y + h);
  path.lineTo(x + 1.2, y + h);
  path.quadTo(x, y + h, x, y + h - 1.2);
  path.closeSubpath();
  return path;
}

// The gradient's centre lies up and left of the disc's centre (10, 10), which makes the light seem
// to fall from there. Pen and brush stay changed on return, so callers set their own for the mark
// on top.
void Disc(QPainter& p, const QColor& light, const QColor& dark) {
  QRadialGradient g(QPointF(8, 7), 11);
  g.setColorAt(0, light);
  g.setColorAt(1, dark);
  p.setPen(QPen(dark.darker(130), 0.8));
  p.setBrush(g);
  p.drawEllipse(QRectF(2, 2, 16, 16));
}

// Expects a painter prepared by Begin(). Later shapes cover earlier ones, so the order within a
// case matters.
void DrawPicture(QPainter& p, Picture which) {
  switch (which) {
    case Picture::Monitor: {  // start: a green disc with a play mark
      Disc(p, QColor("#8fe08a"), QColor("#2f9a3a"));
      QPainterPath tri;
      // The corners average to x = 10.07, so the mark looks centred although its box is not.
      tri.moveTo(8, 6);
      tri.lineTo(14.2, 10);
      tri.lineTo(8, 14);
      tri.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawPath(tri);
      break;
    }
    case Picture::Stop: {  // stop: an orange-red disc with a square
      Disc(p, QColor("#ffb08a"), QColor("#d0452b"));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawRoundedRect(QRectF(7, 7, 6, 6), 0.8, 0.8);
      break;
    }
    case Picture::Setup: {  // settings: a slate gear
      QPainterPath gear;
      const double cx = 10, cy = 10;
      for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        QTransform t;
        // Qt applies the last added operation first: the tooth turns about its own origin, then
        // moves to the centre. For i = 2 its outer edge lands at x = 18.6, on the right.
        t.translate(cx, cy);
        t.rotateRadians(a);
        QPainterPath tooth;
        // The inner end, 4.6 from the centre, reaches inside the body's radius of 5.8, so no gap
        // opens between them.
        tooth.addRoundedRect(QRectF(-1.7, -8.6, 3.4, 4), 0.6, 0.6);
        gear.addPath(t.map(tooth));
      }
      gear.addEllipse(QPointF(cx, cy), 5.8, 5.8);
      // Merges teeth and body into one outline. Otherwise the pen would draw their hidden edges,
      // and the path's default odd-even fill would leave overlaps empty.
      gear = gear.simplified();
      QPainterPath hole;
      hole.addEllipse(QPointF(cx, cy), 2.3, 2.3);
      gear = gear.subtracted(hole);
      QLinearGradient g(0, 2, 0, 18);
      g.setColorAt(0, QColor("#9db3c8"));
      g.setColorAt(1, QColor("#4e6780"));
      p.setPen(QPen(QColor("#3c5166"), 0.7));
      p.setBrush(g);
      p.drawPath(gear);
      break;
    }
    case Picture::Hide: {  // hide: a window sinking to the tray
      QLinearGradient g(0, 3, 0, 13);
      g.setColorAt(0, QColor("#ffffff"));
      g.setColorAt(1, QColor("#dbe6f0"));
      p.setPen(QPen(QColor("#4e6780"), 1));
      p.setBrush(g);
      p.drawRoundedRect(QRectF(2.5, 2.5, 15, 11), 1.5, 1.5);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor("#3d8fc6"));
      // Starts at 3 because the frame's pen, 1 wide around 2.5, covers 2 to 3.
      p.drawRect(QRectF(3, 3, 14, 2.6));
      QPainterPath arrow;
      arrow.moveTo(10, 18.5);
      arrow.lineTo(5.5, 13.5);
      arrow.lineTo(8.3, 13.5);
      arrow.lineTo(8.3, 8.5);
      arrow.lineTo(11.7, 8.5);
      arrow.lineTo(11.7, 13.5);
      arrow.lineTo(14.5, 13.5);
      arrow.closeSubpath();
      p.setPen(QPen(QColor("#1c6a9e"), 0.6));
      p.setBrush(QColor("#5fb4e6"));
      p.drawPath(arrow);
      break;
    }
    case Picture::Help: {  // updates and help: a blue disc with a question mark
      Disc(p, QColor("#9fd3f7"), QColor("#2376b8"));
      QFont f;
      f.setBold(true);
      // In grid units: 24 pixels in the 40-pixel picture.
      f.setPixelSize(12);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRectF(2, 2, 16, 16.5), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case Picture::Close: {  // close: a red disc with a cross
      Disc(p, QColor("#ff9c9c"), QColor("#c62828"));
      p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(7, 7), QPointF(13, 13));
      p.drawLine(QPointF(13, 7), QPointF(7, 13));
      break;
    }
    case Picture::NoFolder: {  // a button without a folder: an outline with a dash
      p.setPen(QPen(QColor("#8796a6"), 1, Qt::DashLine));
      p.setBrush(QColor(255, 255, 255, 160));
      p.drawPath(Folder(2, 4, 16, 12.5));
      p.setPen(QPen(QColor("#6d7d8e"), 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(7, 11), QPointF(13, 11));
      break;
    }
    case Picture::HaveFolder: {  // a button bound to a folder: a filled folder
      QLinearGradient g(0, 4, 0, 17);
      g.setColorAt(0, QColor("#ffe28a"));
      g.setColorAt(1, QColor("#eab03a"));
      p.setPen(QPen(QColor("#b07d17"), 0.8));
      p.setBrush(g);
      p.drawPath(Folder(2, 4, 16, 12.5));
      p.setPen(QPen(QColor(255, 255, 255, 170), 0.8));
      p.drawLine(QPointF(3.2, 7.2), QPointF(16.8, 7.2));
      break;
    }
  }
}

}  // namespace

QPixmap AppIconPixmap(int size) {
  QPixmap pm(size, size);
  // A new pixmap's content is undefined until filled.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  Begin(p, size);
  // A rounded aqua-to-slate tile ...
  QLinearGradient tile(0, 0, 0, kGrid);
  tile.setColorAt(0, QColor("#5cc0ea"));
  tile.setColorAt(1, QColor("#2d5b84"));
  p.setPen(QPen(QColor("#23486a"), 0.5));
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(0.5, 0.5, 19, 19), 4.2, 4.2);
  // ... with a white folder ...
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawPath(Folder(3.2, 4.6, 12.2, 9.6));
  // ... watched through an aqua lens.
  p.setBrush(QColor("#bff0ff"));
  p.setPen(QPen(QColor("#10324f"), 1.3));
  p.drawEllipse(QPointF(13.3, 12.6), 3.2, 3.2);
  p.setPen(QPen(QColor("#10324f"), 1.8, Qt::SolidLine, Qt::RoundCap));
  // The handle starts about 3.25 from the lens centre, right at its rim of 3.2.
  p.drawLine(QPointF(15.6, 14.9), QPointF(17.6, 16.9));
  return pm;
}

QIcon AppIcon() {
  QIcon icon;
  // Each size is drawn afresh rather than scaled from one bitmap, which keeps edges sharp.
  for (int s : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(AppIconPixmap(s));
  return icon;
}

QIcon PictureIcon(Picture which) {
  QIcon icon;
  for (int s : {16, 20, 24, 32, 40}) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    Begin(p, s);
    DrawPicture(p, which);
    // Ends painting before the icon takes its copy of the pixmap.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

}  // namespace pv
