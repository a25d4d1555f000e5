// Twips.h - window layouts are given in twips (1/1440 inch); at 96 dpi a pixel
// is 15 twips, and Qt scales the pixels on high-dpi screens. Every window of the
// three programs converts through here, so they all round the same way.
#pragma once

#include <QRect>
#include <QSize>

namespace ui {

// Twips to pixels, rounded to the nearest pixel (halves away from zero).
constexpr int px(int twips) { return (twips >= 0 ? twips + 7 : twips - 7) / 15; }

inline QRect twipRect(int left, int top, int width, int height) {
  return {px(left), px(top), px(width), px(height)};
}
inline QSize twipSize(int width, int height) { return {px(width), px(height)}; }

}  // namespace ui
