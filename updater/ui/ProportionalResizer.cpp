#include "updater/ui/ProportionalResizer.h"

#include <QEvent>
#include <cmath>

namespace updater {

ProportionalResizer::ProportionalResizer(QWidget* container, QSize designSize)
    : QObject(container), container_(container), design_(designSize) {
  // The container's controls and those inside its frames; the inner parts of
  // a control (a list's scroll bars) are the control's own business.
  QList<QWidget*> pending = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  while (!pending.isEmpty()) {
    QWidget* child = pending.takeFirst();
    designed_.append({child, child->geometry()});
    if (child->inherits("QGroupBox")) pending += child->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  }
  container->installEventFilter(this);
}

QRect ProportionalResizer::scaled(const QRect& designRect, QSize design, QSize now) {
  if (design.width() <= 0 || design.height() <= 0) return designRect;
  const double sx = double(now.width()) / design.width();
  const double sy = double(now.height()) / design.height();
  const int left = int(std::lround(designRect.left() * sx));
  const int top = int(std::lround(designRect.top() * sy));
  const int right = int(std::lround((designRect.left() + designRect.width()) * sx));
  const int bottom = int(std::lround((designRect.top() + designRect.height()) * sy));
  return {left, top, right - left, bottom - top};
}

bool ProportionalResizer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == container_ && event->type() == QEvent::Resize) apply();
  return QObject::eventFilter(watched, event);
}

void ProportionalResizer::apply() {
  const QSize now = container_->size();
  for (const auto& [widget, rect] : designed_) {
    if (!widget) continue;
    // Children of a frame scale by the same factors, relative to the frame.
    widget->setGeometry(scaled(rect, design_, now));
  }
}

}  // namespace updater
