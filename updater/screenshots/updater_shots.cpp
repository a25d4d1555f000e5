// updater_shots - pictures of the Updater's windows at the sizes they are laid out for,
// for the documentation and for checking that no control cuts or covers its
// text: the main window after a successful installation, with the "&File"
// menu open, and the Printers dialog. Works offscreen or under Xvfb.
//
// usage: updater_shots OUTPUT_FOLDER
#include "WindowHarness.h"

#include "updater/ui/UpdatePrnLst.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include <cstdio>

#include "window_shot.h"

using namespace updater;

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
  return ok ? 0 : 1;
}
