// shot.h - saves a picture of a window for the demo's tour.
#pragma once

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdio>

namespace tour {

// Shows `window`, lets it paint, and saves what it draws as OUT/name.
// Returns false (and says so) when the file could not be written.
inline bool shot(QWidget* window, const QString& out, const char* name) {
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) std::fprintf(stderr, "tour: %s was not exposed\n", name);
  QApplication::processEvents();
  const QString path = out + "/" + name;
  const bool ok = window->grab().save(path);
  std::printf("%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace tour
