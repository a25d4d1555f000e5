// Fennick: rebuilds a damaged table of the practice-management product.
// Apart from --help and --version, command-line arguments are ignored: the
// program behaves the same however it is started.
#include <QApplication>
#include <QScreen>

#include "dbsupport/DBsupport.h"
#include "FennickConfig.h"
#include "ui/QtDialogs.h"
#include "platform/cli/InfoOptions.h"
#include "platform/process/QtProgramStarter.h"
#include "sysFennick.h"

#include <iostream>

namespace {

constexpr cli::ProgramText kHelp{
    "fennick",
    "Repairs a damaged table of the product: the header's record count, then a copy record by\n"
    "record into a fresh table with the same fields and index tags, swapped in its place.\n"
    "usage: fennick [--help | --version]\n"
    "The data folder is named by LOCDATA.TXT beside the program, else data/ beside it.\n"
    "Other arguments are ignored.\n"};

}  // namespace

int main(int argc, char** argv) {
  // Answered before QApplication exists, so these options need no display; the value returned
  // becomes the exit code.
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Fennick");
  // Has no parent yet because the policy and the window both need it first; setParent below ties
  // it to the window.
  ui::QtDialogs dialogs(nullptr, "Fennick");
  DBsupportPolicy policy = fennick::fennickPolicy(dialogs);
  // Override cursors stack, so a single restore could leave a wait cursor showing. The loop pops
  // until none is left.
  policy.restorePointer = [] {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  };
  installDBsupportPolicy(policy);
  process::QtProgramStarter starter(QStringLiteral("Fennick"));

  fennick::FennickSetup setup;
  setup.programFolder = QCoreApplication::applicationDirPath().toStdString();
  setup.dialogs = &dialogs;
  setup.starter = &starter;
  setup.commandLog = FENNICK_SHELLCMD_FILE;
  // The setup holds plain pointers to dialogs and starter, which are declared earlier and so
  // destroyed after the window.
  fennick::sysFennick window(setup);
  dialogs.setParent(&window);
  if (!window.startUp()) return 1;
  // With an available area 1000 wide starting at 0 and a window 300 wide, x is 499 - 149 = 350.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - window.rect().center());
  window.show();
  return QApplication::exec();
}
