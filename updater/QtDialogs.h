// QtDialogs.h - Dialogs shown as QMessageBox over a parent window.
#pragma once

#include "updater/Dialogs.h"

class QWidget;

namespace updater {

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer ask(const Message& message) override;

 private:
  QWidget* parent_;
};

}  // namespace updater
