// The Updater: one window over the product's program folder (the current
// directory), setup mode for installers (see SetupCommand.h), or a headless
// update or version check (see HeadlessCommand.h).
#include "ui/QtDialogs.h"
#include "updater/core/HeadlessCommand.h"
#include "updater/core/MinisignCheck.h"
#include "updater/core/Settings.h"
#include "updater/core/SetupCommand.h"
#include "updater/core/UpdaterSession.h"
#include "updater/ui/HelpPage.h"
#include "updater/ui/UpDateProg.h"
#include "updater/core/KeychainSecretStore.h"
#include "updater/core/SystemSecretStore.h"

#include "platform/cli/InfoOptions.h"
#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/printing/QtPrinterSystem.h"
#include "platform/process/QtProgramStarter.h"
#include "platform/shell/QtDocumentOpener.h"
#include "platform/zip/ZipExtractor.h"

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace {

constexpr cli::ProgramText kHelp{
    "Updater",
    "Downloads and installs the product's update packages, checks the published version,\n"
    "starts the maintenance programs and lists the printers.\n"
    "usage: Updater                         the window, over the current folder (the product folder)\n"
    "       Updater --setup KEY=VALUE... [--system] [--password-stdin]\n"
    "                                       stores the settings (the password read from standard input;\n"
    "                                       --system: in the workstation-wide store)\n"
    "       Updater --show-settings         shows what is set and what is missing\n"
    "       Updater --update program|utilities|mapper|icd10|vitamins|newdata\n"
    "                                       installs one package without the window\n"
    "       Updater --check-version         compares the published version without the window\n"
    "       --allow-older                   with the window, --update or --check-version: a technician's\n"
    "                                       deliberate downgrade; packages older than the installed ones are\n"
    "                                       installed, older version files read, each logged, not refused\n"
    "       Updater --help | --version\n"};

}  // namespace

// Picks one of four ways to run, in this order: an information option, setup, a headless command,
// or the window. The first three return before a QApplication exists, so they need no display.
int main(int argc, char* argv[]) {
  // Answered before any Qt application object or session is created, so help and version output do
  // not depend on stored settings.
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  QStringList arguments;
  // Starts at 1 to leave out the program name. The arguments are decoded from the local 8-bit
  // encoding so that non-ASCII values survive.
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  if (updater::isSetupInvocation(arguments)) {
    // A core application is enough for console work. It is created before the session and so
    // outlives it.
    QCoreApplication app(argc, argv);
    updater::UpdaterSession session;
    QTextStream in(stdin), out(stdout), err(stderr);
    // Setup gets both secret stores, the user's own and the workstation-wide one, and its return
    // value becomes the exit code.
    return updater::runSetup(arguments, session.settingsPath(), session.ownSecrets(), session.workstationSecrets(), in,
                             out, err);
  }

  if (updater::isHeadlessInvocation(arguments)) {
    QCoreApplication app(argc, argv);
    updater::UpdaterSession session;
    const updater::LoadedSettings loaded = session.loadSettings();
    net::SystemConnectionProbe connection;
    const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
    const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
    // The signature check is built from the public key in the settings, so the settings must be
    // loaded first.
    updater::MinisignCheck signatures(loaded.values.publicKey);
    QTextStream out(stdout), err(stderr);
    // The full loaded result is passed, problems included, since no dialog can report them here.
    // The last argument tells whether standard output is a terminal rather than a file or pipe.
    return updater::runHeadless(arguments, loaded,
                                {connection, *ftp, *zip, signatures, session.workFolder(),
                                 updater::AcceptedFiles(session.acceptedFilesPath())},
                                out, err, ::isatty(STDOUT_FILENO) == 1);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updater"));

  updater::UpdaterSession session;
  const updater::LoadedSettings loaded = session.loadSettings();
  updater::MinisignCheck signatures(loaded.values.publicKey);

  // Dialogs and window need each other: the window's constructor takes the dialogs, so they start
  // without a parent and are given the window as parent further down.
  ui::QtDialogs dialogs(nullptr, updater::kProgramTitle);
  shell::QtDocumentOpener opener;
  process::QtProgramStarter starter(QStringLiteral("Updater"));
  net::SystemConnectionProbe connection;
  // The unique_ptr keeps ownership in main, and the window is given the object behind it.
  const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
  const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
  printing::QtPrinterSystem printers;

  // The values are matched to the fields of UpdaterServices by position, so their order must
  // follow that struct. The window is declared after the services it uses and is therefore
  // destroyed before them. Older packages are allowed if either the command line option or the
  // stored setting says so; leaving out the option does not override the setting.
  updater::UpDateProg window({dialogs, opener, starter, connection, *ftp, *zip, printers, signatures, loaded.values,
                              session.workFolder(), QCoreApplication::applicationDirPath(),
                              session.developerFolder(), updater::removeFromDisk, session.acceptedFilesPath(),
                              arguments.contains(QStringLiteral("--allow-older")) || loaded.values.allowOlder});
  dialogs.setParent(&window);
  // The help opener needs both the document opener and the dialogs, so it can be attached only
  // once both exist.
  dialogs.setHelpOpener(updater::helpOpener(opener, dialogs));
  window.show();
  // Problems in the settings do not stop the program. They are told after show(), so the message
  // has a visible window behind it, and the event loop starts once it is answered.
  if (!loaded.problems.isEmpty()) {
    dialogs.tell({updater::describeProblems(session.settingsPath(), loaded.problems).toStdString(), updater::kProgramTitle,
                  ui::Icon::Exclamation, ui::Buttons::Ok, ui::Answer::Ok});
  }
  return app.exec();
}
