/*
 * Shrinks a font in quarter-point steps until the widest of the given texts fits, or the size is
 * down to 5 points.
 */
#include "fitted_fonts.h"

#include <QFontMetricsF>

#include <algorithm>

namespace mendrel {

QFont fontFitting(const QFont& base, const QStringList& texts, int width) {
  QFont font = base;
  auto widest = [&font, &texts] {
    qreal w = 0;
    for (const QString& t : texts) w = std::max(w, QFontMetricsF(font).horizontalAdvance(t));
    return w;
  };
  while (widest() > width && font.pointSizeF() > 5.0) font.setPointSizeF(font.pointSizeF() - 0.25);
  return font;
}

}  // namespace mendrel
