// QtPrinterSystem.h - PrinterSystem over Qt PrintSupport (CUPS on Linux).
// Needs a QGuiApplication for printing.
#pragma once

#include "platform/printing/PrinterSystem.h"

namespace printing {

class QtPrinterSystem final : public PrinterSystem {
 public:
  QStringList printerNames() const override;
  QString defaultPrinterName() const override;
  PrintResult printPage(const QString& printerName, const QString& documentName,
                        const QStringList& lines) override;
};

}  // namespace printing
