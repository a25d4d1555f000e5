// QtDialogs.h - Dialogs shown as QMessageBox over a parent window.
#pragma once

#include "updater/Dialogs.h"

class QWidget;
namespace shell {
class DocumentOpener;
}

namespace updater {

class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  // Opens a box's help page on F1; without one, F1 does nothing.
  void setHelpOpener(shell::DocumentOpener* opener) { helpOpener_ = opener; }
  Answer ask(const Message& message) override;

 private:
  QWidget* parent_;
  shell::DocumentOpener* helpOpener_ = nullptr;
};

}  // namespace updater
