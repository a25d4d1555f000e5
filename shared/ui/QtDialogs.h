// QtDialogs.h - the Dialogs of a running program, shown with Qt's standard
// message box, input dialog and file dialog.
#pragma once

#include "ui/Dialogs.h"

#include <functional>
#include <string>

class QWidget;

namespace ui {

class QtDialogs final : public Dialogs {
 public:
  // Opens a box's help page (a file path) while the box stays up.
  using HelpOpener = std::function<void(const std::string& page)>;

  // parent: the window the dialogs are modal to (may be null);
  // programTitle: shown when a box names no title of its own.
  explicit QtDialogs(QWidget* parent = nullptr, std::string programTitle = {});

  void setParent(QWidget* parent) { parent_ = parent; }
  // Without an opener, F1 in a box does nothing.
  void setHelpOpener(HelpOpener opener) { helpOpener_ = std::move(opener); }

  Answer ask(const Message& message) override;
  std::string inputBox(const std::string& prompt, const std::string& title,
                       const std::string& defaultText = {}) override;
  std::optional<std::string> openFile(const OpenFileRequest& request) override;

 private:
  QWidget* parent_;
  std::string programTitle_;
  HelpOpener helpOpener_;
};

}  // namespace ui
