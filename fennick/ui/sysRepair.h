// sysRepair.h - "Repair Memo File": start the memo checker on the patient or
// the appointment table of the data folder.
#pragma once

#include <QDialog>

#include <string>

namespace ui { class Dialogs; }
class QCheckBox;
class QLabel;
class QRadioButton;
namespace process {
class ProgramStarter;
}

namespace fennick {

class sysRepair : public QDialog {
  Q_OBJECT
 public:
  // programFolder without its final separator; currentFolder: where the memo checker (FENNICK_DBTCHECK_PROGRAM) is looked for.
  sysRepair(std::string programFolder, std::string currentFolder, ui::Dialogs& dialogs,
            process::ProgramStarter& starter, QWidget* parent = nullptr);

 private:
  void repair();

  std::string programFolder_;
  std::string currentFolder_;
  ui::Dialogs& dialogs_;
  process::ProgramStarter& starter_;
  QRadioButton* opDBT_[2] = {};
  QCheckBox* ckDosBox_ = nullptr;
  QLabel* panel_ = nullptr;
};

}  // namespace fennick
