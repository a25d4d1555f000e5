// Twips.h - the windows are laid out in twips (1/1440 inch), as designed;
// on screen 15 twips make one pixel at 96 dots per inch.
#pragma once

#include <QRect>

namespace updater {

constexpr int twips(int value) { return (value + 7) / 15; }
inline QRect twipsRect(int left, int top, int width, int height) {
  return {twips(left), twips(top), twips(width), twips(height)};
}

}  // namespace updater
