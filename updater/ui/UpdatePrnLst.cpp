/*
 * Lists the installed printers with the application's current one selected, and prints a one-line
 * page on the chosen printer. The choice is kept in the caller's ApplicationPrinter, held by
 * reference: a test print sets it, and closing the dialog sets it again to the first installed
 * printer.
 */
#include "updater/ui/UpdatePrnLst.h"
#include "updater/core/UpdaterServices.h"

#include "ui/Fonts.h"
#include "ui/Twips.h"

#include <QFont>
#include <QListWidget>
#include <QPushButton>

namespace updater {

const QString UpdatePrnLst::kTestLine = QStringLiteral("Test print sent directly to the printer");

UpdatePrnLst::UpdatePrnLst(printing::PrinterSystem& printers, ApplicationPrinter& applicationPrinter,
                           ui::Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      printers_(printers),
      applicationPrinter_(applicationPrinter),
      dialogs_(dialogs) {
  setObjectName(QStringLiteral("updatePrnLst"));
  setWindowTitle(QStringLiteral("Printers"));
  setFixedSize(ui::px(7920), ui::px(4650));
  setModal(true);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("List1"));
  list_->setGeometry(ui::twipRect(180, 240, 5700, 4110));
  list_->setFont(ui::fixedFont());

  cmdOK_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setGeometry(ui::twipRect(6120, 255, 1425, 330));
  cmdOK_->setDefault(true);  // Enter closes; Escape closes through reject()
  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::reject);

  cmdTest_ = new QPushButton(QStringLiteral("Test Print"), this);
  cmdTest_->setObjectName(QStringLiteral("cmdTest"));
  cmdTest_->setGeometry(ui::twipRect(6120, 735, 1410, 330));
  // Without this, the button would become the default on gaining focus and Enter would print
  // instead of closing.
  cmdTest_->setAutoDefault(false);
  connect(cmdTest_, &QPushButton::clicked, this, &UpdatePrnLst::testPrint);

  const QStringList lines = sortedPrinterLines(printers_.printerNames());
  list_->addItems(lines);
  // A negative result means no line to select, and no row is then chosen here.
  const int selected = lineToSelect(lines, applicationPrinter_.name);
  if (selected >= 0) list_->setCurrentRow(selected);
}

void UpdatePrnLst::testPrint() {
  const QListWidgetItem* line = list_->currentItem();
  // Nothing selected: nothing to print to.
  if (line == nullptr || !line->isSelected()) return;
  // The list shows display lines, so the line's text is mapped back to a printer name. The names
  // are fetched afresh, and an empty result ends the attempt before the current choice is touched.
  const QString printer = printerForLine(printers_.printerNames(), line->text());
  if (printer.isEmpty()) return;
  applicationPrinter_.name = printer;
  const printing::PrintResult result = printers_.printPage(printer, QStringLiteral("Updater test print"), {kTestLine});
  if (!result.ok()) {
    dialogs_.tell({(QStringLiteral("Error # ") + QString::number(result.number) + QStringLiteral("\r\n") +
                    result.description +
                    QStringLiteral("\r\nCheck that the printer %1 is switched on, connected and has paper, then "
                                   "press \"Test Print\" again.")
                        .arg(printer))
                       .toStdString(),
                   kProgramTitle, ui::Icon::Stop, ui::Buttons::Ok, ui::Answer::Ok});
  }
}

// Both accept() and reject() end here, so the reset happens on Cancel and Escape too. With no
// printers installed the name becomes empty.
void UpdatePrnLst::done(int result) {
  const QStringList installed = printers_.printerNames();
  applicationPrinter_.name = installed.isEmpty() ? QString() : installed.front();
  QDialog::done(result);
}

}  // namespace updater
