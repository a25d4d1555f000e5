// Fennick: rebuilds a damaged table of the practice-management product.
// Command-line arguments are ignored: the program behaves the same however it is started.
#include <QApplication>
#include <QScreen>

#include "DBsupport/DBsupport.h"
#include "FennickConfig.h"
#include "Support/QtDialogs.h"
#include "platform/process/QtProgramStarter.h"
#include "sysFennick.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Fennick");
  QtDialogs dialogs(nullptr, "Fennick");
  DBsupportPolicy policy = utilityPolicy(dialogs);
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
  fennick::sysFennick window(setup);
  dialogs.setParent(&window);
  if (!window.startUp()) return 1;
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window.move(screen->availableGeometry().center() - window.rect().center());
  window.show();
  return QApplication::exec();
}
