// Fonts.h - the fonts the windows are laid out for, named in this one place.
// Both families come with fonts-dejavu-core, so texts measure the same on
// every machine.
#pragma once

#include <QFont>
#include <QString>

namespace ui {

inline const QString kProportionalFamily = QStringLiteral("DejaVu Sans");
inline const QString kFixedFamily = QStringLiteral("DejaVu Sans Mono");

// The proportional font of captions and labels; at the default 8 point the
// captions fit the laid-out control sizes.
inline QFont designFont(int pointSize = 8, int weight = QFont::Normal) {
  return QFont(kProportionalFamily, pointSize, weight);
}

// The fixed-pitch font of code boxes and column lists, so columns line up.
inline QFont fixedFont(int pointSize = 9) {
  QFont font(kFixedFamily, pointSize);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return font;
}

}  // namespace ui
