// The Updater: one window over the product's program folder (the current
// directory), or setup mode for installers (see SetupCommand.h).
#include "updater/KeychainSecretStore.h"
#include "updater/QtDialogs.h"
#include "updater/Settings.h"
#include "updater/SetupCommand.h"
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
#include <iostream>

namespace {

constexpr cli::ProgramText kHelp{
    "Updater",
    "Downloads and installs the product's update packages, checks the published version,\n"
    "starts the maintenance programs and lists the printers.\n"
    "usage: Updater                         the window, over the current folder (the product folder)\n"
    "       Updater --setup KEY=VALUE... [--password-stdin]\n"
    "                                       stores the settings (the password read from standard input)\n"
    "       Updater --show-settings         shows what is set and what is missing\n"
    "       Updater --help | --version\n"};

}  // namespace

int main(int argc, char* argv[]) {
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  if (updater::isSetupInvocation(arguments)) {
    QCoreApplication app(argc, argv);
    updater::KeychainSecretStore secrets;
    QTextStream in(stdin), out(stdout), err(stderr);
    return updater::runSetup(arguments, updater::defaultSettingsPath(), secrets, in, out, err);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updater"));

  updater::KeychainSecretStore secrets;
  const QString settingsPath = updater::defaultSettingsPath();
  const updater::LoadedSettings loaded = updater::loadSettings(settingsPath, secrets);

  updater::QtDialogs dialogs;
  shell::QtDocumentOpener opener;
  process::QtProgramStarter starter(QStringLiteral("Updater"));
  net::SystemConnectionProbe connection;
  const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
  const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
  printing::QtPrinterSystem printers;

  updater::UpDateProg window({dialogs, opener, starter, connection, *ftp, *zip, printers, loaded.values,
                              QDir::currentPath(), QCoreApplication::applicationDirPath(),
                              QStringLiteral(OKV_UPDATER_DEVELOPER_FOLDER)});
  dialogs.setParent(&window);
  window.show();
  if (!loaded.problems.isEmpty()) {
    dialogs.tell({updater::describeProblems(settingsPath, loaded.problems), updater::kProgramTitle,
                  updater::Icon::Exclamation, updater::Buttons::Ok, updater::Answer::Ok});
  }
  return app.exec();
}
