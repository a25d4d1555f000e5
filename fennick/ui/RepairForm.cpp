/*
 * Shows a path box that can be typed into or filled by a file picker, and hands its text to
 * runRepairFormCommand when Repair is clicked. The box is the only state the two buttons share, so
 * the last edit wins. The dialogs and starter are held by reference and must outlive the form.
 */
#include "RepairForm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CopyFile.h"
#include "ui/Dialogs.h"

namespace fennick {

RepairForm::RepairForm(std::string programFolder, std::string commandLog, ui::Dialogs& dialogs,
                       process::ProgramStarter& starter, QWidget* parent)
    : QDialog(parent),
      programFolder_(std::move(programFolder)),
      commandLog_(std::move(commandLog)),
      dialogs_(dialogs),
      starter_(starter) {
  setObjectName("RepairForm");
  setWindowTitle("DBF Repair");
  auto* layout = new QGridLayout(this);
  auto* label1 = new QLabel("File path:", this);
  label1->setObjectName("Label1");
  filePathEdit_ = new QLineEdit(this);
  filePathEdit_->setObjectName("FilePathEdit");
  filePathEdit_->setMinimumWidth(320);
  auto* choose = new QPushButton("Pick", this);
  choose->setObjectName("ChooseFileCommand");
  // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in the path box
  // would press one; both buttons turn that off.
  choose->setAutoDefault(false);
  auto* repairButton = new QPushButton("Repair", this);
  repairButton->setObjectName("RepairCommand");
  repairButton->setAutoDefault(false);
  layout->addWidget(label1, 0, 0);
  layout->addWidget(filePathEdit_, 0, 1);
  layout->addWidget(choose, 0, 2);
  layout->addWidget(repairButton, 1, 2);
  connect(choose, &QPushButton::clicked, this, [this] { pick(); });
  connect(repairButton, &QPushButton::clicked, this, [this] { repair(); });
}

void RepairForm::pick() {
  ui::OpenFileRequest request;
  request.title = "Choose database to restore";
  request.filter = "Database files (*.dbf)|*.dbf";
  request.defaultExtension = "dbf";
  // Cancelling leaves whatever the box held.
  if (const auto chosen = dialogs_.openFile(request)) filePathEdit_->setText(QString::fromStdString(*chosen));
}

void RepairForm::repair() {
  // The text goes on as it stands in the box, picked or typed, possibly empty.
  runRepairFormCommand(filePathEdit_->text().toStdString(), programFolder_, commandLog_, dialogs_, starter_);
}

}  // namespace fennick
