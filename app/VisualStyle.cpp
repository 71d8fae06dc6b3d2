// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/VisualStyle.h"

#include <QApplication>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "platform/Dialogs.h"

// Resources of a static library must be registered by name, outside any namespace.
static void InitAppResources() { Q_INIT_RESOURCE(parvanel); }

namespace pv {
namespace {

// Colours set without a group apply to the active, inactive and disabled states alike.
QPalette AquaLightSlatePalette() {
  const QColor window("#e8edf2"), text("#1e2b38"), base("#ffffff"), button("#dde5ee"), highlight("#3d8fc6");
  const QColor disabledText("#98a4b1");
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor("#f1f4f8"));
  p.setColor(QPalette::ToolTipBase, QColor("#fbfbef"));
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor("#8a97a6"));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, QColor("#ffffff"));
  p.setColor(QPalette::Light, QColor("#ffffff"));
  p.setColor(QPalette::Midlight, QColor("#eef2f6"));
  p.setColor(QPalette::Mid, QColor("#aab7c4"));
  p.setColor(QPalette::Dark, QColor("#7d8c9b"));
  p.setColor(QPalette::Shadow, QColor("#4a5866"));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, QColor("#ffffff"));
  p.setColor(QPalette::Link, QColor("#1f6fb2"));
  p.setColor(QPalette::LinkVisited, QColor("#5b4fa8"));
  // Has to come after the general colours, since setting a role for all groups again would
  // overwrite these disabled shades.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  p.setColor(QPalette::Disabled, QPalette::Highlight, QColor("#aab7c4"));
  return p;
}

// Registers the resources before opening the path, which could not be found otherwise. A file that
// cannot be opened gives an empty string, which ApplyVisualStyle treats as failure.
QString StyleSheet(const QString& resource) {
  InitAppResources();
  QFile f(resource);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

}  // namespace

// Families are tried in the listed order, and the sans-serif hint guides the choice when none is
// installed. The size is in pixels, so it does not follow the font DPI as a point size would.
QFont UiFont(int pixelSize) {
  QFont f;
  // The font's Chinese name, then its English one (how a Windows in another language lists it).
  f.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                 QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                 QStringLiteral("Source Han Sans SC"), QStringLiteral("Droid Sans Fallback")});
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  return f;
}

std::vector<std::string> VisualStyleNames() { return {kDefaultVisualStyle}; }

// Gathers the style sheet and the base style before changing anything, so a false return leaves
// the application's look as it was, after an error box has told the user.
bool ApplyVisualStyle(const std::string& name) {
  if (name != kDefaultVisualStyle) {
    dialogs().Error("找不到界面风格“" + name + "”，程序将以默认外观运行。");
    return false;
  }
  QString sheet = StyleSheet(QStringLiteral(":/style/AquaLightSlate.qss"));
  QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"));
  if (sheet.isEmpty() || !base) {
    // The sheet may be missing although the style was created; the application does not own the
    // style yet, so it is freed here. Deleting null does nothing.
    delete base;
    dialogs().Error("无法应用界面风格“" + name + "”，程序将以默认外观运行。");
    return false;
  }
  QApplication::setStyle(base);  // the application takes ownership
  // Set after the style, because switching styles can bring back default colours.
  QApplication::setPalette(AquaLightSlatePalette());
  QApplication::setFont(UiFont(12));
  // The sheet is laid over Fusion and the palette, which still draw whatever its rules leave open.
  qApp->setStyleSheet(sheet);
  return true;
}

}  // namespace pv
