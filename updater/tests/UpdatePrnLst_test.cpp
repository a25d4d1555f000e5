// The Printers dialog over a fake list of printers.
#include "updater/ui/UpdatePrnLst.h"

#include "WindowHarness.h"

#include <QListWidget>
#include <QTest>

using namespace updater;

// Drives the Printers dialog with simulated clicks and keys and reads back its list, its pages and
// its message boxes. Most tests build their own fake printer system, scripted dialogs and
// ApplicationPrinter and hand them to the dialog, which writes the chosen printer back into that
// same ApplicationPrinter. The closing test goes through a whole Updater window instead, because
// it checks what the window still knows after the dialog is gone. Widgets are looked up by object
// name, so renaming one in the dialog leaves these tests with a null pointer.
class UpdatePrnLstTest : public QObject {
  Q_OBJECT

 private slots:
  void listsSortedAndSelectsTheApplicationPrinter();
  void testPrintGoesToTheFirstPrinterContainingTheLine();
  void testPrintFailureIsToldAndTheDialogStays();
  void testPrintWithoutSelectionDoesNothing();
  void closingMakesTheFirstPrinterTheApplicationPrinter();
  void enterAndEscapeClose();
};

void UpdatePrnLstTest::listsSortedAndSelectsTheApplicationPrinter() {
  printing::FakePrinterSystem printers;
  // Plain character order would put "archive pdf" last, since small letters sort after capitals.
  // The expected list has it first, so the sorting must ignore letter case.
  printers.printers = {"Office Laser", "Back Office Laser", "archive pdf"};
  ui::ScriptedDialogs dialogs;
  ApplicationPrinter app{"Office Laser"};
  UpdatePrnLst dialog(printers, app, dialogs);
  auto* list = dialog.findChild<QListWidget*>("List1");
  QCOMPARE(dialog.windowTitle(), QString("Printers"));
  QStringList lines;
  for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
  QCOMPARE(lines, (QStringList{"archive pdf", "Back Office Laser", "Office Laser"}));
  // Both office lines contain the name; the last one stays selected.
  QCOMPARE(list->currentRow(), 2);
  QCOMPARE(dialog.findChild<QPushButton*>("cmdOK")->text(), QString("&Cancel"));
  QCOMPARE(dialog.findChild<QPushButton*>("cmdTest")->text(), QString("Test Print"));
}

void UpdatePrnLstTest::testPrintGoesToTheFirstPrinterContainingTheLine() {
  printing::FakePrinterSystem printers;
  printers.printers = {"Back Office Laser", "Office Laser"};
  ui::ScriptedDialogs dialogs;
  ApplicationPrinter app{"Office Laser"};
  UpdatePrnLst dialog(printers, app, dialogs);
  // "Office Laser" is part of both names: the first in the platform's order wins.
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdTest"), Qt::LeftButton);
  QCOMPARE(printers.pages.size(), 1);
  QCOMPARE(printers.pages[0].printer, QString("Back Office Laser"));
  QCOMPARE(printers.pages[0].lines, QStringList{"Test print sent directly to the printer"});
  // Printing also changes the application printer: the name moves from the one selected to the one
  // that really got the page.
  QCOMPARE(app.name, QString("Back Office Laser"));
  QVERIFY(dialogs.boxes().empty());
}

void UpdatePrnLstTest::testPrintFailureIsToldAndTheDialogStays() {
  printing::FakePrinterSystem printers;
  printers.printers = {"Office Laser"};
  // Both parts of the failure must reach the user: 482 becomes the "Error # 482" line and the text
  // becomes the line after it.
  printers.failure = {482, "Paper jam"};
  ui::ScriptedDialogs dialogs;
  ApplicationPrinter app{"Office Laser"};
  UpdatePrnLst dialog(printers, app, dialogs);
  dialog.show();
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdTest"), Qt::LeftButton);
  QCOMPARE(dialogs.boxes().size(), 1u);
  QCOMPARE(dialogs.boxes()[0], (ui::Message{"Error # 482\r\nPaper jam\r\nCheck that the printer Office Laser is "
                                            "switched on, connected and has paper, then press \"Test Print\" again.",
                                            "Updater", ui::Icon::Stop}));
  QVERIFY(dialog.isVisible());
}

void UpdatePrnLstTest::testPrintWithoutSelectionDoesNothing() {
  printing::FakePrinterSystem printers;
  printers.printers = {"Office Laser"};
  ui::ScriptedDialogs dialogs;
  // Two ways to end up without a selection. The empty name needs its own case, because an empty
  // string is contained in any string and a bare contains test would select a line.
  for (const QString& appPrinter : {QString("Elsewhere"), QString()}) {
    ApplicationPrinter app{appPrinter};
    UpdatePrnLst dialog(printers, app, dialogs);
    QCOMPARE(dialog.findChild<QListWidget*>("List1")->selectedItems().size(), 0);
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdTest"), Qt::LeftButton);
  }
  QVERIFY(printers.pages.isEmpty());
  QVERIFY(dialogs.boxes().empty());
}

void UpdatePrnLstTest::closingMakesTheFirstPrinterTheApplicationPrinter() {
  WindowHarness h;
  // "Zeta Ink" is first in the platform's order but last in the sorted list, so the result below
  // shows that the platform's order decides.
  h.printers.printers = {"Zeta Ink", "Office Laser"};
  h.printers.defaultPrinter = "Office Laser";
  h.open();
  QStringList selected;
  // The runner is given the dialog the window has built and plays the user: it notes the line
  // selected at the start, then closes the dialog.
  h.window->setPrintersDialogRunner([&](QDialog& dialog) {
    auto* list = dialog.findChild<QListWidget*>("List1");
    selected << list->currentItem()->text();
    QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
  });
  h.menu("mnuCkPRN")->trigger();
  QCOMPARE(h.window->applicationPrinter().name, QString("Zeta Ink"));
  // The second opening starts on "Zeta Ink", which proves that the window kept the choice.
  h.menu("mnuCkPRN")->trigger();
  QCOMPARE(selected, (QStringList{"Office Laser", "Zeta Ink"}));
  QCOMPARE(h.printers.defaultPrinter, QString("Office Laser"));  // the workstation's own default is untouched
}

void UpdatePrnLstTest::enterAndEscapeClose() {
  printing::FakePrinterSystem printers;
  printers.printers = {"Office Laser"};
  ui::ScriptedDialogs dialogs;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    ApplicationPrinter app{"Office Laser"};
    UpdatePrnLst dialog(printers, app, dialogs);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, key);
    QVERIFY(!dialog.isVisible());
    // Return can press a default button in a Qt dialog, so the empty page list shows that it did
    // not start a test print.
    QVERIFY(printers.pages.isEmpty());
  }
}

QTEST_MAIN(UpdatePrnLstTest)
#include "UpdatePrnLst_test.moc"
