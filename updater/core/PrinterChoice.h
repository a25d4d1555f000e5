// PrinterChoice.h - which printer the Printers dialog selects and prints to.
#pragma once

#include <QString>
#include <QStringList>

namespace updater {

// The Updater's own printer: the workstation's default at start, changed by
// "Test Print" and by closing the Printers dialog; never the workstation's.
struct ApplicationPrinter {
  QString name;
};

// The dialog's list: the printers' device names in alphabetical order.
QStringList sortedPrinterLines(const QStringList& printers);

// The line to select: the last one that contains the application printer's
// name (letter case counts); -1 when none does or there is no such printer.
int lineToSelect(const QStringList& lines, const QString& applicationPrinter);

// The printer for a selected line: the first, in the platform's order, whose
// name contains the line without its outer blanks; empty when none does.
QString printerForLine(const QStringList& printers, const QString& line);

}  // namespace updater
