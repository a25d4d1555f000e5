// Icd10Edit.h - the diagnosis dialog `icd10edit` (add and edit).
#pragma once

#include <QDialog>

#include "mendrel/core/maintenance.h"

namespace ui { class Dialogs; }
class QComboBox;
class QLineEdit;
class QPushButton;

namespace mendrel {

struct ProgramState;

class Icd10Edit : public QDialog {
  Q_OBJECT
public:
  Icd10Edit(ProgramState& state, ui::Dialogs& dialogs, QWidget* parent);

  QLineEdit* txtICD9() const { return txtICD9_; }
  QLineEdit* txtICD10() const { return txtICD10_; }
  QLineEdit* txtDesc() const { return txtDesc_; }
  QComboBox* comboCat() const { return comboCat_; }

  // Add: the title "Add Diagnosis", and "&OK" writes a new record. Edit: the
  // title "Edit Diagnosis", and "&OK" writes over the current record.
  void setMode(DiagnosisMode mode);
  DiagnosisMode mode() const { return mode_; }

  // The "&OK" of the dialog: checks, writes, hides.
  void save();
  // Double-click on the ICD-9 box: between "###.##" and the free "UUUUUU" form.
  void switchIcd9Form();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ProgramState& state_;
  ui::Dialogs& dialogs_;
  DiagnosisMode mode_ = DiagnosisMode::Add;
  QLineEdit* txtICD9_;
  QLineEdit* txtICD10_;
  QLineEdit* txtDesc_;
  QComboBox* comboCat_;
  QPushButton* cmdOK_;
  QPushButton* cmdCan_;
};

}  // namespace mendrel
