// fitted_fonts.h - a font chosen so that fixed texts fit the control that
// shows them, whatever the metrics of the fonts installed.
#pragma once

#include <QFont>
#include <QStringList>

namespace mendrel {

// `base`, made smaller where needed (never larger) so that each of `texts`
// fits in `width` pixels.
QFont fontFitting(const QFont& base, const QStringList& texts, int width);

}  // namespace mendrel
