// Mendrel: maps ICD-9-CM codes to ICD-10-CM and keeps the diagnosis list.
#include "DBsupport.h"
#include "QtDialogs.h"
#include "mendrel/app/program_state.h"
#include "mendrel/windows/MendrelWindow.h"
#include "platform/shell/QtDocumentOpener.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  static mendrel::ProgramState state;
  state.exeFolder = QCoreApplication::applicationDirPath().toStdString() + "/";

  static QtDialogs dialogs(nullptr, mendrel::kProgramTitle);
  DBsupportPolicy policy = mapperPolicy(state.dataFolder, state.devMode, dialogs);
  // Override cursors form a stack, so one restore would only uncover the cursor beneath; the loop
  // pops until none is left, the wait cursor set below included.
  policy.restorePointer = [] {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  };
  installDBsupportPolicy(policy);

  shell::QtDocumentOpener opener;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mendrel::MendrelWindow window(state, dialogs, opener, [] { return code4initVB(); });
  // The window's constructor needs dialogs, so dialogs is made first with a null parent and gets
  // the window as its parent only here.
  dialogs.setParent(&window);
  window.startUp();
  QObject::connect(&window, &mendrel::MendrelWindow::endRequested, &app, [&window] {
    window.close();
    QCoreApplication::exit(0);
  });
  // Subtracting the window's own centre turns a centre point into a top-left corner: a 1920x1040
  // area at the origin and an 800x600 window give (959-399, 519-299) = (560, 220).
  window.move(QGuiApplication::primaryScreen()->availableGeometry().center() - window.rect().center());
  window.show();
  return QApplication::exec();
}
