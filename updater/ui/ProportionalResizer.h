// ProportionalResizer.h - keeps every child of a container where its layout
// put it, in proportion to the container's size: a control at a third of
// the width stays at a third when the user widens the window.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace updater {

class ProportionalResizer : public QObject {
  Q_OBJECT
 public:
  // Remembers the current geometry of every descendant of `container` as
  // designed for `designSize`, and follows the container's resizes from now on.
  ProportionalResizer(QWidget* container, QSize designSize);

  // Where `designRect` goes in a container of size `now`.
  static QRect scaled(const QRect& designRect, QSize design, QSize now);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply();
  QWidget* container_;
  QSize design_;
  QList<std::pair<QPointer<QWidget>, QRect>> designed_;
};

}  // namespace updater
