// FakePrinterSystem.h - test double: a chosen printer list and default,
// remembers every page printed, can be told to fail.
#pragma once

#include "platform/printing/PrinterSystem.h"

#include <QList>

namespace printing {

class FakePrinterSystem final : public PrinterSystem {
 public:
  struct Page {
    QString printer;
    QString documentName;
    QStringList lines;
  };

  QStringList printerNames() const override { return printers; }
  QString defaultPrinterName() const override { return defaultPrinter; }
  PrintResult printPage(const QString& printerName, const QString& documentName,
                        const QStringList& lines) override {
    if (!failure.ok()) return failure;
    pages.append({printerName, documentName, lines});
    return {};
  }

  QStringList printers;
  QString defaultPrinter;
  PrintResult failure;  // returned by every print when set
  QList<Page> pages;
};

}  // namespace printing
