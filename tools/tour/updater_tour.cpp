// updater_tour - the Updater on the demo product folder against the demo's
// FTP server: its window, the installation of the program package, the
// version check and the printer list; saves a picture of each. Settings and
// password are the ones `Updater --setup` stored for the demo. Every message
// box is answered with its default button and printed.
//
// usage: updater_tour PRODUCT_FOLDER OUTPUT_FOLDER
#include "ui/testing/ScriptedDialogs.h"
#include "window_shot.h"
#include "updater/core/KeychainSecretStore.h"
#include "updater/core/MinisignCheck.h"
#include "updater/core/PrinterChoice.h"
#include "updater/core/Settings.h"
#include "updater/ui/UpDateProg.h"
#include "updater/ui/UpdatePrnLst.h"

#include "platform/ftp/FtpClient.h"
#include "platform/net/ConnectionProbe.h"
#include "platform/printing/QtPrinterSystem.h"
#include "platform/process/RecordingProgramStarter.h"
#include "platform/shell/RecordingDocumentOpener.h"
#include "platform/zip/ZipExtractor.h"

#include <QAction>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>

namespace {

// Prints a box's text before the scripted dialogs answer it, so the tour's output shows the boxes
// in the order they came up. Input boxes and file requests are passed on without a print.
class PrintingDialogs final : public ui::Dialogs {
 public:
  ui::Answer ask(const ui::Message& message) override {
    std::printf("updater says: %s\n", message.text.c_str());
    return scripted.ask(message);
  }
  std::string inputBox(const std::string& prompt, const std::string& title, const std::string& defaultText) override {
    return scripted.inputBox(prompt, title, defaultText);
  }
  std::optional<std::string> openFile(const ui::OpenFileRequest& request) override {
    return scripted.openFile(request);
  }
  ui::ScriptedDialogs scripted;
};

// Prints the whole list as it stands at the call, from the first entry, so entries still in it
// from an earlier step are printed again.
void printLog(const QListWidget* log) {
  for (int i = 0; i < log->count(); ++i) std::printf("updater log: %s\n", qPrintable(log->item(i)->text()));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Updater"));
  if (argc != 3) {
    std::fprintf(stderr, "usage: updater_tour PRODUCT_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  // Made absolute before the current folder changes below; a relative path would afterwards be
  // looked up inside the product folder itself.
  const QString product = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir::setCurrent(product);

  updater::KeychainSecretStore secrets;
  const updater::LoadedSettings loaded = updater::loadSettings(product + "/Updater.ini", secrets);
  // Problems with the settings are only reported: the tour goes on with the values that were
  // loaded.
  for (const QString& problem : loaded.problems) std::printf("updater settings: %s\n", qPrintable(problem));

  // What the window works with is declared before it and so outlives it, as locals are destroyed
  // in reverse order. Keep new collaborators above the window too.
  PrintingDialogs dialogs;
  shell::RecordingDocumentOpener opener;
  process::RecordingProgramStarter starter;
  net::SystemConnectionProbe connection;
  const std::unique_ptr<okv::ftp::FtpClient> ftp = okv::ftp::makeCurlFtpClient();
  const std::unique_ptr<okv::zip::ZipExtractor> zip = okv::zip::makeLibzipExtractor();
  printing::QtPrinterSystem printers;
  updater::MinisignCheck signatures(loaded.values.publicKey);
  updater::UpDateProg window({dialogs, opener, starter, connection, *ftp, *zip, printers, signatures, loaded.values, product,
                              product, product});
  // A picture that fails turns ok false without ending the tour, so the later ones are still tried
  // and the exit code is 1 at the end.
  bool ok = shots::save(&window, out, "upDateProg.png");

  // Widgets are looked up by object name, so renaming one in the window compiles but breaks the
  // tour at run time.
  auto* log = window.findChild<QListWidget*>("List1");
  // The choice has to be made before the click, which acts on whatever is selected at that moment.
  window.findChild<QRadioButton*>("opProg_0")->setChecked(true);
  window.findChild<QPushButton*>("cmdOK")->click();
  printLog(log);
  ok &= shots::save(&window, out, "upDateProg-install.png");

  window.findChild<QAction*>("mnuVersion")->trigger();
  printLog(log);
  ok &= shots::save(&window, out, "upDateProg-version.png");

  // The list starts with the system's default printer as the chosen one; it is only pictured here,
  // and nothing is picked in it.
  updater::ApplicationPrinter chosen{printers.defaultPrinterName()};
  updater::UpdatePrnLst printerList(printers, chosen, dialogs, &window);
  ok &= shots::save(&printerList, out, "updatePrnLst.png");
  return ok ? 0 : 1;
}
