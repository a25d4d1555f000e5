// RepairForm.h - "DBF Repair": start the memo checker inside the DOS emulator
// for any table file the user names, logging each command.
#pragma once

#include <QDialog>

#include <string>

namespace ui { class Dialogs; }
class QLineEdit;
namespace process {
class ProgramStarter;
}

namespace fennick {

class RepairForm : public QDialog {
  Q_OBJECT
 public:
  // programFolder without its final separator; commandLog relative to it unless absolute.
  RepairForm(std::string programFolder, std::string commandLog, ui::Dialogs& dialogs,
             process::ProgramStarter& starter, QWidget* parent = nullptr);

 private:
  void pick();
  void repair();

  std::string programFolder_;
  std::string commandLog_;
  ui::Dialogs& dialogs_;
  process::ProgramStarter& starter_;
  QLineEdit* filePathEdit_ = nullptr;
};

}  // namespace fennick
