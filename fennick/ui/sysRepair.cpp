/*
 * Lets the user choose one of two tables and start a memo check on it. The constructor settles the
 * data folder and whether the emulator can be offered; repair() then reads the choices back from
 * the widgets on each click, so the widgets are the state. Repair leaves the dialog open, Cancel
 * rejects it.
 */
#include "sysRepair.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "CopyFile.h"
#include "DataFolder.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "support/Support.h"

namespace fennick {

sysRepair::sysRepair(std::string programFolder, std::string currentFolder, ui::Dialogs& dialogs,
                     process::ProgramStarter& starter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      programFolder_(std::move(programFolder)),
      currentFolder_(std::move(currentFolder)),
      dialogs_(dialogs),
      starter_(starter) {
  setObjectName("sysRepair");
  setWindowTitle("Repair Memo File");

  auto* layout = new QVBoxLayout(this);
  opDBT_[0] = new QRadioButton("Patient", this);
  opDBT_[1] = new QRadioButton("Appointment", this);
  for (int i = 0; i < 2; ++i) {
    opDBT_[i]->setObjectName(QString("opDBT_%1").arg(i));
    layout->addWidget(opDBT_[i]);
  }
  // Radio buttons with the same parent exclude one another, so one stays checked and repair()
  // needs to test only the first.
  opDBT_[0]->setChecked(true);
  ckDosBox_ = new QCheckBox("force dosbox DBT check method", this);
  ckDosBox_->setObjectName("ckDosBox");
  layout->addWidget(ckDosBox_);

  auto* buttons = new QHBoxLayout;
  auto* cmdOK = new QPushButton("&Repair", this);
  cmdOK->setObjectName("cmdOK");
  cmdOK->setDefault(true);
  auto* cmdCan = new QPushButton("&Cancel", this);
  cmdCan->setObjectName("cmdCan");
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCan);
  layout->addLayout(buttons);

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  panel_ = new QLabel(bar);
  panel_->setObjectName("StatusBar1_Panel1");
  bar->addWidget(panel_, 1);
  layout->addWidget(bar);

  connect(cmdOK, &QPushButton::clicked, this, [this] { repair(); });
  connect(cmdCan, &QPushButton::clicked, this, &QDialog::reject);

  // Without the emulator in the program folder the box stays clear and greyed, so repair() passes
  // false; with it, the user may still untick.
  if (fileExists(withTrailingSeparator(programFolder_) + FENNICK_DOSBOX_PROGRAM))
    ckDosBox_->setChecked(true);
  else
    ckDosBox_->setEnabled(false);
  // repair() puts the table name straight after this text, so it must be the bare folder with its
  // final separator: "/srv/data/" gives "/srv/data/patient.dbf".
  panel_->setText(QString::fromStdString(findDataFolder(programFolder_)));
  // Comes last, since the hint counts the folder text.
  setFixedSize(sizeHint());
}

void sysRepair::repair() {
  const std::string table = opDBT_[0]->isChecked() ? "patient.dbf" : "app_note.dbf";
  const MemoCheckSetup setup{withTrailingSeparator(programFolder_), withTrailingSeparator(currentFolder_)};
  runMemoCheck(panel_->text().toStdString() + table, ckDosBox_->isChecked(), setup, dialogs_, starter_);
}

}  // namespace fennick
