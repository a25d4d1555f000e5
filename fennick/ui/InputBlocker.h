// InputBlocker.h - keeps a window painted but deaf while an operation runs on its thread.
//
// While it lives, user input meant for the given window (mouse, keys, closing)
// is dropped rather than queued, so nothing the user did during the copy runs
// afterwards. Message boxes the operation shows are other windows and work.
#pragma once

#include <QObject>

class QWidget;

namespace fennick {

class InputBlocker : public QObject {
  Q_OBJECT
 public:
  explicit InputBlocker(QWidget* window);
  ~InputBlocker() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
};

}  // namespace fennick
