/*
 * Sees the application's events from construction to destruction, and swallows input, shortcuts
 * and close requests aimed at a widget of one window.
 */
#include "InputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace fennick {

InputBlocker::InputBlocker(QWidget* window) : window_(window) { qApp->installEventFilter(this); }

InputBlocker::~InputBlocker() { qApp->removeEventFilter(this); }

bool InputBlocker::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Close: {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == window_) {
        // Close events start out accepted: without this the window would close although the event
        // is swallowed.
        event->ignore();
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

}  // namespace fennick
