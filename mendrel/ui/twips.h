// twips.h - window layouts are designed in twips (1/1440 inch); at 96 dpi a
// pixel is 15 twips. Qt scales the pixels on high-dpi screens.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace mendrel {

constexpr int px(int twips) { return twips / 15; }
inline QRect twipRect(int left, int top, int width, int height) {
  return QRect(px(left), px(top), px(width), px(height));
}
inline QSize twipSize(int width, int height) { return QSize(px(width), px(height)); }

// The proportional font the layouts were designed for (8 point, so captions
// fit the designed control sizes).
inline QFont designFont() { return QFont(QStringLiteral("DejaVu Sans"), 8); }

// The fixed-pitch font of the code boxes and lists, named explicitly so the
// columns line up on every machine (fonts-dejavu-core).
inline QFont fixedFont() {
  QFont font(QStringLiteral("DejaVu Sans Mono"), 9);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

}  // namespace mendrel
