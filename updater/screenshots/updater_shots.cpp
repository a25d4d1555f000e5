// updater_shots - pictures of the Updater's windows at the sizes they are laid out for,
// for the documentation and for checking that no control cuts or covers its
// text: the main window after a successful installation, after a refused
// login, with the "&File" menu open, the same on a desktop with a dark
// palette, a message box with the line that says what to do, and the
// Printers dialog. Works offscreen or under Xvfb.
//
// usage: updater_shots OUTPUT_FOLDER
#include "WindowHarness.h"

#include "updater/ui/HelpPage.h"
#include "updater/ui/UpdatePrnLst.h"

#include "ui/QtDialogs.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include <cstdio>

#include "window_shot.h"

using namespace updater;

namespace {

// A desktop with a dark palette: light text on near-black.
QPalette darkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2B));
  dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  dark.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
  dark.setColor(QPalette::Text, QColor(0xF0, 0xF0, 0xF0));
  dark.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
  dark.setColor(QPalette::Highlight, QColor(0x3D, 0x6F, 0xB0));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  return dark;
}

// Saves the next message box that comes up, then closes it.
void shootNextBox(const QString& out, const char* name, bool& ok) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [=, &ok] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    QApplication::processEvents();
    ok = shots::savePicture(box->grab(), out, name) && ok;
    box->accept();
  });
  timer->start();
}

// A wrong stored password: the server refuses the login.
void refuseLogin(WindowHarness& h) {
  okv::ftp::FtpResult refused{okv::ftp::FtpErrors::LoginDenied, "Login denied: Access denied: 530 (server reply 530)\r\n"};
  refused.serverReply = "530 Login incorrect.";
  h.ftp.connectResult = refused;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: updater_shots OUTPUT_FOLDER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  bool ok = true;

  WindowHarness h;
  for (const char* name : {"okv.exe", "Mendrel.exe", "PRINTERS.DBF", "fennick.exe", "Restorix.exe"}) h.touch(name);
  h.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
  h.printers.printers = {"Office Laser", "Back Office Laser", "Reception Label Printer ZD420", "TestPDF"};
  UpDateProg& window = h.open();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "updater_shots: window not exposed\n");
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QApplication::processEvents();
  ok = shots::savePicture(window.grab(), out, "upDateProg.png") && ok;

  // A refused package: the longest line the Update command writes.
  h.ftp.files.insert("public_html\\OKVupdate.exe.minisig", "not the maker's");
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QApplication::processEvents();
  ok = shots::savePicture(window.grab(), out, "upDateProg-refused.png") && ok;

  // The longest verdict of the version check.
  h.touch("data/VERSION.TXT", "2018.11.07 build 4471");
  h.ftp.files.insert("public_html\\OKVupdate.txt", "2019.02.18 build 4502");
  window.findChild<QAction*>("mnuVersion")->trigger();
  QApplication::processEvents();
  ok = shots::savePicture(window.grab(), out, "upDateProg-version.png") && ok;

  // The menu drawn below the window's menu bar, as the user sees it open.
  QMenu* file = window.menuBar()->findChild<QMenu*>("mnuFile");
  file->popup(window.mapToGlobal(window.menuBar()->geometry().bottomLeft()));
  QApplication::processEvents();
  const QPixmap menu = file->grab();
  QPixmap both(window.width(), qMax(window.height(), window.menuBar()->height() + menu.height()));
  both.fill(Qt::white);
  {
    QPainter painter(&both);
    painter.drawPixmap(0, 0, window.grab());
    painter.drawPixmap(0, window.menuBar()->height(), menu);
  }
  file->hide();
  ok = shots::savePicture(both, out, "upDateProg-menu.png") && ok;

  ApplicationPrinter printer{"Office Laser"};
  UpdatePrnLst dialog(h.printers, printer, h.dialogs, &window);
  dialog.show();
  QApplication::processEvents();
  ok = shots::savePicture(dialog.grab(), out, "updatePrnLst.png") && ok;
  dialog.hide();

  // A refused login: the log names the server and says what to do.
  refuseLogin(h);
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QApplication::processEvents();
  ok = shots::savePicture(window.grab(), out, "upDateProg-login.png") && ok;
  window.hide();

  // The box of a companion program that would not start, as the real dialogs show it.
  {
    WindowHarness boxes;
    for (const char* name : {"okv.exe", "Mendrel.exe", "Upload.exe"}) boxes.touch(name);
    boxes.starter.results.insert("Upload.exe", {process::kCannotRun, "Updater", "Not allowed to run Upload.exe"});
    ui::QtDialogs dialogs(nullptr, kProgramTitle);
    dialogs.setHelpOpener(helpOpener(boxes.opener, dialogs));
    UpDateProg owner(UpdaterServices{dialogs, boxes.opener, boxes.starter, boxes.connection, boxes.ftp, boxes.zip,
                                     boxes.printers, boxes.signatures, boxes.settings, boxes.folder.path(),
                                     "/opt/okv", boxes.developerFolder.path()});
    dialogs.setParent(&owner);
    owner.show();
    shootNextBox(out, "upDateProg-error-box.png", ok);
    owner.findChild<QAction*>("mnuUpload")->trigger();
  }

  // The same window on a desktop with a dark palette: installed, then refused.
  QApplication::setPalette(darkPalette());
  WindowHarness dark;
  for (const char* name : {"okv.exe", "Mendrel.exe"}) dark.touch(name);
  dark.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
  UpDateProg& darkWindow = dark.open();
  darkWindow.show();
  if (!QTest::qWaitForWindowExposed(&darkWindow)) std::fprintf(stderr, "updater_shots: dark window not exposed\n");
  QTest::mouseClick(dark.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QApplication::processEvents();
  ok = shots::savePicture(darkWindow.grab(), out, "upDateProg-dark.png") && ok;
  refuseLogin(dark);
  QTest::mouseClick(dark.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QApplication::processEvents();
  ok = shots::savePicture(darkWindow.grab(), out, "upDateProg-dark-login.png") && ok;
  return ok ? 0 : 1;
}
