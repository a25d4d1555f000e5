// Mendrel: maps ICD-9-CM codes to ICD-10-CM and keeps the diagnosis list.
#include "dbsupport/DBsupport.h"
#include "ui/QtDialogs.h"
#include "mendrel/core/file_failures.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/session.h"
#include "mendrel/ui/MendrelWindow.h"
#include "platform/cli/InfoOptions.h"
#include "platform/shell/QtDocumentOpener.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <iostream>

#include <sys/stat.h>

namespace {

constexpr cli::ProgramText kHelp{
    "mendrel",
    "Maps ICD-9-CM diagnosis codes to ICD-10-CM and keeps the practice's ICD-10 diagnosis list.\n"
    "usage: mendrel [--help | --version]\n"
    "Start it in the product folder: its tables ICD-10 and ICDCAT-10 are in the data folder\n"
    "there, the agreement and the reference documents beside it. It takes no other arguments.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  // The data folder is shared by the practice's staff through its group: a
  // file this program creates there (the error log) stays writable for them.
  umask(umask(0) & ~S_IWGRP);
  QApplication app(argc, argv);
  static mendrel::ProgramState state;
  state.exeFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
  // Watches the engine's files for the termination report, from before the
  // first table is opened to the end of the process.
  static mendrel::ScopedFileFailureWitness witness;
  state.witness = &witness.witness();

  static ui::QtDialogs dialogs(nullptr, mendrel::kProgramTitle);
  DBsupportPolicy policy = mendrel::programPolicy(state, dialogs);
  policy.restorePointer = [] {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  };
  installDBsupportPolicy(policy);

  shell::QtDocumentOpener opener;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mendrel::MendrelWindow window(state, dialogs, opener, &mendrel::Session::programEngine);
  dialogs.setParent(&window);
  window.startUp();
  QObject::connect(&window, &mendrel::MendrelWindow::endRequested, &app, [&window] {
    window.close();
    QCoreApplication::exit(0);
  });
  window.move(QGuiApplication::primaryScreen()->availableGeometry().center() - window.rect().center());
  window.show();
  return QApplication::exec();
}
