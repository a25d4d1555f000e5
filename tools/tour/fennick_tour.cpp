// fennick_tour - Fennick on the demo product folder: its main window over the
// practice's tables, the repair of the damaged copy in data/damaged, and the
// two memo-repair windows; saves a picture of each. Every message box is
// answered with its first button and printed.
//
// usage: fennick_tour PRODUCT_FOLDER OUTPUT_FOLDER
#include "DBsupport/DBsupport.h"
#include "FolderList.h"
#include "RepairForm.h"
#include "Support/ScriptedDialogs.h"
#include "platform/process/RecordingProgramStarter.h"
#include "shot.h"
#include "sysFennick.h"
#include "sysRepair.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fennick_tour PRODUCT_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  const QString product = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir::setCurrent(product);

  ScriptedDialogs dialogs;
  dialogs.onCall = [](const DialogCall& call) { std::printf("fennick says: %s\n", call.text.c_str()); };
  // Nothing is started: the memo checker needs DOSBox and DBTcheck.exe.
  process::RecordingProgramStarter starter;
  fennick::FennickSetup setup;
  setup.programFolder = product.toStdString();
  setup.dialogs = &dialogs;
  setup.starter = &starter;
  setup.commandLog = "SHELLCMD.TXT";
  fennick::sysFennick window(setup);
  if (!window.startUp()) return 1;
  installDBsupportPolicy(utilityPolicy(dialogs));
  bool ok = tour::shot(&window, out, "sysFennick.png");

  auto* folders = window.findChild<fennick::FolderList*>("Dir1");
  auto* files = window.findChild<QListWidget*>("File1");
  if (folders == nullptr || files == nullptr || !folders->setPath(product + "/data/damaged")) {
    std::fprintf(stderr, "fennick_tour: no folder data/damaged to repair\n");
    return 1;
  }
  const auto found = files->findItems(QStringLiteral("PATIENT.DBF"), Qt::MatchFixedString);
  if (found.isEmpty()) {
    std::fprintf(stderr, "fennick_tour: data/damaged holds no PATIENT.DBF\n");
    return 1;
  }
  files->setCurrentItem(found.first());
  window.findChild<QPushButton*>("cmdOK")->click();
  ok &= tour::shot(&window, out, "sysFennick-repaired.png");

  fennick::sysRepair memoRepair(setup.programFolder, product.toStdString(), dialogs, starter, &window);
  ok &= tour::shot(&memoRepair, out, "sysRepair.png");
  memoRepair.hide();
  fennick::RepairForm repairForm(setup.programFolder, setup.commandLog, dialogs, starter, &window);
  ok &= tour::shot(&repairForm, out, "RepairForm.png");
  repairForm.hide();
  return ok ? 0 : 1;
}
