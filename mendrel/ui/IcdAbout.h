// IcdAbout.h - the About box `icdAbout` and the licence-agreement window `icdEula`.
#pragma once

#include <QDialog>

namespace ui { class Dialogs; }
class QPlainTextEdit;

namespace mendrel {

struct ProgramState;

class IcdEula : public QDialog {
  Q_OBJECT
public:
  IcdEula(const ProgramState& state, ui::Dialogs& dialogs, QWidget* owner);
  // Checks the agreement against its digest file and reads it into the text
  // box. False when the check failed ("Hash error encountered." was shown): the
  // program is to end and the window is not to be shown.
  bool load();
  QPlainTextEdit* text1() const { return text1_; }

private:
  const ProgramState& state_;
  ui::Dialogs& dialogs_;
  QPlainTextEdit* text1_;
};

class IcdAbout : public QDialog {
  Q_OBJECT
public:
  IcdAbout(const ProgramState& state, ui::Dialogs& dialogs, QWidget* owner);
  // "License ...": the agreement window, modally.
  void showLicense();
  // True when the agreement failed its digest check while the box was open.
  bool hashFailed() const { return hashFailed_; }

private:
  const ProgramState& state_;
  ui::Dialogs& dialogs_;
  bool hashFailed_ = false;
};

}  // namespace mendrel
