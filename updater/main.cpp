// The Updater: one window over the product's program folder (the current
// directory), setup mode for installers (see SetupCommand.h), or a headless
// update or version check (see HeadlessCommand.h).
#include "updater/HeadlessCommand.h"
#include "updater/KeychainSecretStore.h"
#include "updater/MinisignCheck.h"
#include "ui/QtDialogs.h"
#include "updater/Settings.h"
#include "updater/SetupCommand.h"
#include "updater/SystemSecretStore.h"
#include "updater/UpDateProg.h"

#include "platform/cli/InfoOptions.h"
#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/printing/QtPrinterSystem.h"
#include "platform/process/QtProgramStarter.h"
#include "platform/shell/QtDocumentOpener.h"
#include "platform/zip/ZipExtractor.h"

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <grp.h>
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
    "       Updater --help | --version\n"};

updater::SystemSecretStore workstationStore() {
  std::optional<unsigned> group;
  // getgrnam returns null when the group does not exist or the lookup fails, and the optional then
  // stays empty. The number is copied out at once because the returned struct may be overwritten
  // by a later lookup.
  if (const struct group* g = ::getgrnam(OKV_UPDATER_GROUP)) group = g->gr_gid;
  return updater::SystemSecretStore(QStringLiteral(OKV_UPDATER_SYSTEM_SECRETS), 0, group);
}

}  // namespace

// Tries the information options first, then setup, then a headless run, and falls through to the
// window. Each earlier way returns from its own block, so only the parts it needs are ever built.
int main(int argc, char* argv[]) {
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  // Collected by hand because no application object exists yet: the arguments decide which kind is
  // created. The program name is skipped, so "Updater --check-version" gives a list of one.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  if (updater::isSetupInvocation(arguments)) {
    // A core application needs no display. It has to exist before the user's store, which talks to
    // the desktop's credential service.
    QCoreApplication app(argc, argv);
    updater::KeychainSecretStore secrets;
    updater::SystemSecretStore workstation = workstationStore();
    QTextStream in(stdin), out(stdout), err(stderr);
    // Both stores are passed separately instead of layered, since --system selects which one
    // receives the password.
    return updater::runSetup(arguments, updater::defaultSettingsPath(), secrets, workstation, in, out, err);
  }

  if (updater::isHeadlessInvocation(arguments)) {
    QCoreApplication app(argc, argv);
    updater::KeychainSecretStore own;
    updater::SystemSecretStore workstation = workstationStore();
    // Looks in the user's store first, then the workstation's. Declared after both, it is also
    // destroyed before them.
    updater::LayeredSecretStore secrets(own, workstation);
    const updater::LoadedSettings loaded = updater::loadSettings(updater::defaultSettingsPath(), secrets);
    net::SystemConnectionProbe connection;
    const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
    const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
    // The public key comes from the settings, so they must be loaded before this line.
    updater::MinisignCheck signatures(loaded.values.publicKey);
    QTextStream out(stdout), err(stderr);
    // The last argument is true only when standard output is a terminal; with output sent to a
    // pipe or a file it is false.
    return updater::runHeadless(arguments, loaded, {connection, *ftp, *zip, signatures, QDir::currentPath()}, out,
                                err, ::isatty(STDOUT_FILENO) == 1);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updater"));

  updater::KeychainSecretStore own;
  updater::SystemSecretStore workstation = workstationStore();
  updater::LayeredSecretStore secrets(own, workstation);
  const QString settingsPath = updater::defaultSettingsPath();
  const updater::LoadedSettings loaded = updater::loadSettings(settingsPath, secrets);
  updater::MinisignCheck signatures(loaded.values.publicKey);

  // Created without a parent because the window, which needs the dialogs to be constructed, does
  // not exist yet.
  ui::QtDialogs dialogs(nullptr, updater::kProgramTitle);
  shell::QtDocumentOpener opener;
  process::QtProgramStarter starter(QStringLiteral("Updater"));
  net::SystemConnectionProbe connection;
  const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
  const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
  printing::QtPrinterSystem printers;

  // The values are matched to the fields of UpdaterServices by position. The last three are all
  // strings, so swapping them would still compile. The services are held by reference, so they are
  // declared before the window and outlive it.
  updater::UpDateProg window({dialogs, opener, starter, connection, *ftp, *zip, printers, signatures, loaded.values,
                              QDir::currentPath(), QCoreApplication::applicationDirPath(),
                              QStringLiteral(OKV_UPDATER_DEVELOPER_FOLDER)});
  // Closes the circle: boxes opened from here on belong to the window.
  dialogs.setParent(&window);
  dialogs.setHelpOpener([&opener](const std::string& page) { opener.open(QString::fromStdString(page)); });
  window.show();
  // Settings problems do not stop the start. They are told once the window has been shown, and the
  // event loop runs afterwards either way.
  if (!loaded.problems.isEmpty()) {
    dialogs.tell({updater::describeProblems(settingsPath, loaded.problems).toStdString(), updater::kProgramTitle,
                  ui::Icon::Exclamation, ui::Buttons::Ok, ui::Answer::Ok});
  }
  return app.exec();
}
