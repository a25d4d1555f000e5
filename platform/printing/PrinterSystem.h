// PrinterSystem.h - the workstation's printers and a one-page text print.
#pragma once

#include <QString>
#include <QStringList>

namespace printing {

enum PrintError : int {
  kPrinted = 0,
  kPrinterError = 482,        // the printer refused the document or the page
  kNoSuchPrinter = 484,       // the named printer is not installed
};

struct PrintResult {
  int number = kPrinted;
  QString description;
  bool ok() const { return number == kPrinted; }
};

class PrinterSystem {
 public:
  virtual ~PrinterSystem() = default;

  // Device names of the installed printers, in the platform's order.
  virtual QStringList printerNames() const = 0;
  // The workstation's default printer; empty when there is none.
  virtual QString defaultPrinterName() const = 0;
  // Prints `lines` from the top of one page, measured in points, and ends the
  // document so the page goes out. On a failure the document is abandoned.
  // `documentName` is the job's title in the print queue.
  virtual PrintResult printPage(const QString& printerName, const QString& documentName,
                                const QStringList& lines) = 0;
};

}  // namespace printing
