// window_shot.h - saves pictures of windows: the screenshot programs and the
// demo's tour write docs/ and demo/screenshots/ through it.
#pragma once

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace shots {

// Saves `picture` as OUT/name and says so on standard output ("saved" or
// "FAILED", the path and the size); false when the file could not be written.
inline bool savePicture(const QPixmap& picture, const QString& out, const char* name) {
  const QString path = out + "/" + name;
  const bool ok = picture.save(path);
  std::printf("%s %s (%dx%d)\n", ok ? "saved" : "FAILED", qPrintable(path), picture.width(), picture.height());
  return ok;
}

// Shows `window`, lets it paint, and saves what it draws as OUT/name.
inline bool save(QWidget* window, const QString& out, const char* name) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) std::fprintf(stderr, "shots: %s was not exposed\n", name);
  QApplication::processEvents();
  return savePicture(window->grab(), out, name);
}

}  // namespace shots
