// mendrel_shots - pictures of Mendrel's windows on a product folder, for the
// documentation: runs the program's start-up, shows each window with typical
// content and saves what it draws as PNG files. Works without a display
// (offscreen) or under Xvfb.
//
// usage: mendrel_shots PRODUCT_FOLDER OUTPUT_FOLDER
// Run by an account that cannot write the product's data folder, every
// picture of the main window shows the status line that says so.
#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/session.h"
#include "mendrel/ui/Icd10Edit.h"
#include "mendrel/ui/IcdAbout.h"
#include "mendrel/ui/MendrelWindow.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#include "window_shot.h"

namespace {

using shots::save;

// The window with the tooltip of one list row drawn where the screen shows it
// (a tooltip is a window of its own, so grabbing the main window misses it).
bool saveWithToolTip(QWidget* window, QListWidget* list, int row, const QString& out, const char* name) {
  QListWidgetItem* item = list->item(row);
  const QPoint at = list->viewport()->mapToGlobal(list->visualItemRect(item).bottomLeft() + QPoint(4, 4));
  QToolTip::showText(at, item->toolTip(), list);
  QApplication::processEvents();
  QPixmap shot = window->grab();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->inherits("QTipLabel") && w->isVisible()) {
      QPainter painter(&shot);
      painter.drawPixmap(window->mapFromGlobal(w->pos()), w->grab());
    }
  }
  QToolTip::hideText();
  return shots::savePicture(shot, out, name);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: mendrel_shots PRODUCT_FOLDER OUTPUT_FOLDER\n");
    return 2;
  }
  mendrel::ProgramState state;
  state.exeFolder = std::string(argv[1]) + "/";
  ui::ScriptedDialogs dialogs;
  installDBsupportPolicy(mendrel::programPolicy(state, dialogs));
  shell::RecordingDocumentOpener opener;
  mendrel::MendrelWindow window(state, dialogs, opener, [] { return code4initVB(); });
  window.startUp();
  const QString out = QString::fromLocal8Bit(argv[2]);
  bool ok = true;

  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "mendrel_shots: window not exposed\n");
  auto* tabs = window.findChild<QTabWidget*>("SSTab1");
  tabs->setCurrentIndex(0);
  auto* box = window.findChild<QLineEdit*>("txtICD9");
  box->setCursorPosition(0);
  QTest::keyClicks(box, "25080");
  QTest::keyClick(box, Qt::Key_Return);
  ok &= save(&window, out, "mendrel-lookup.png");
  // A code whose lines carry mapping flags (a combination) in their tooltips.
  box->setCursorPosition(0);
  QTest::keyClicks(box, "0730");
  QTest::keyClick(box, Qt::Key_Return);
  auto* results = window.findChild<QListWidget*>("listICD10");
  if (results->count() > 0) ok &= saveWithToolTip(&window, results, 0, out, "mendrel-lookup-flags.png");
  tabs->setCurrentIndex(2);
  auto* icd10 = window.findChild<QLineEdit*>("txtICD10");
  icd10->setCursorPosition(0);
  QTest::keyClicks(icd10, "E0821");
  QTest::keyClick(icd10, Qt::Key_Return);
  ok &= save(&window, out, "mendrel-backward.png");
  auto* icd9 = window.findChild<QListWidget*>("listICD9");
  if (icd9->count() > 0) ok &= saveWithToolTip(&window, icd9, 0, out, "mendrel-backward-flags.png");
  tabs->setCurrentIndex(0);
  window.findChild<QRadioButton*>("opMask_1")->click();  // an E code shows the longest chapter text
  QTest::keyClicks(box, "E8859");
  QTest::keyClick(box, Qt::Key_Return);
  ok &= save(&window, out, "mendrel-lookup-ecode.png");
  tabs->setCurrentIndex(1);
  auto* list = window.findChild<QListView*>("ListDx");
  list->setCurrentIndex(list->model()->index(2, 0));
  ok &= save(&window, out, "mendrel-editor.png");

  mendrel::Icd10Edit* edit = window.editDialog();
  edit->setMode(mendrel::DiagnosisMode::Edit);
  edit->txtICD9()->setText("250.00");
  edit->txtICD10()->setText("E11.9   ");
  edit->txtDesc()->setText("Type 2 diabetes w/o complications");  // the box takes 40
  ok &= save(edit, out, "icd10edit.png");
  edit->hide();

  // An ICD-10-CM code in U, typed into the box as any other.
  edit->setMode(mendrel::DiagnosisMode::Add);
  edit->txtICD9()->setText("   .  ");
  edit->txtICD10()->setText("   .    ");
  edit->txtICD10()->setCursorPosition(0);
  QTest::keyClicks(edit->txtICD10(), "u071");
  edit->txtDesc()->setText("COVID-19");
  ok &= save(edit, out, "icd10edit-u.png");
  edit->hide();

  mendrel::IcdAbout about(state, dialogs, &window);
  ok &= save(&about, out, "icdAbout.png");
  mendrel::IcdEula eula(state, dialogs, &about);
  ok &= eula.load() && save(&eula, out, "icdEula.png");
  about.hide();

  // A code the mapping knows but pairs with nothing, then both lookup pages
  // under a dark desktop palette: the fixed colours bring their backgrounds.
  tabs->setCurrentIndex(0);
  window.findChild<QRadioButton*>("opMask_0")->click();
  QTest::keyClicks(box, "36570");
  QTest::keyClick(box, Qt::Key_Return);
  ok &= save(&window, out, "mendrel-nomap.png");
  QPalette dark;
  for (auto role : {QPalette::Window, QPalette::Button}) dark.setColor(role, QColor(0x35, 0x35, 0x35));
  dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) dark.setColor(role, QColor(0xee, 0xee, 0xee));
  QApplication::setPalette(dark);
  QTest::keyClicks(box, "25080");
  QTest::keyClick(box, Qt::Key_Return);
  ok &= save(&window, out, "mendrel-lookup-dark.png");
  tabs->setCurrentIndex(2);
  ok &= save(&window, out, "mendrel-backward-dark.png");
  return ok ? 0 : 1;
}
