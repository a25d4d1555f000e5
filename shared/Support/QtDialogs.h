// QtDialogs.h - the Dialogs of a running program, shown with Qt's standard dialogs.
#pragma once

#include "Dialogs.h"

class QWidget;

class QtDialogs : public Dialogs {
public:
  // parent: the window the dialogs are modal to (may be null);
  // programTitle: shown when a message box names no title of its own.
  QtDialogs(QWidget* parent, std::string programTitle);

  void setParent(QWidget* parent) { parent_ = parent; }

  MsgResult messageBox(const std::string& text, MsgIcon icon, MsgButtons buttons = MsgButtons::OK,
                       const std::string& title = {},
                       MsgDefault defaultButton = MsgDefault::First) override;
  std::string inputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText = {}) override;
  std::optional<std::string> openFileDialog(const OpenFileRequest& request) override;

private:
  QWidget* parent_;
  std::string programTitle_;
};
