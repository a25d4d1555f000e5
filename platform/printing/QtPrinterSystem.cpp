/*
 * Prints text lines on one page through Qt's painter. The printer name is resolved first, then the
 * job is opened, drawn and closed, and a failure to find, open or close returns its own message.
 * No further page is started, so lines beyond the bottom edge do not flow onto another sheet.
 */
#include "platform/printing/QtPrinterSystem.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace printing {

QStringList QtPrinterSystem::printerNames() const { return QPrinterInfo::availablePrinterNames(); }

QString QtPrinterSystem::defaultPrinterName() const { return QPrinterInfo::defaultPrinterName(); }

PrintResult QtPrinterSystem::printPage(const QString& printerName, const QString& documentName,
                                       const QStringList& lines) {
  const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
  if (info.isNull()) return {kNoSuchPrinter, QStringLiteral("Printer not found: ") + printerName};

  QPrinter printer(info, QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::NativeFormat);
  printer.setDocName(documentName);
  QPainter painter;
  if (!painter.begin(&printer)) {
    return {kPrinterError, QStringLiteral("The printer ") + printerName + QStringLiteral(" did not accept the document")};
  }
  // A point-sized font on the printer; lines go down from the printable area's top.
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPointSizeF(12);
  painter.setFont(font);
  // Measured for the printer, since screen metrics would space the lines wrongly at print
  // resolution.
  const QFontMetricsF metrics(painter.font(), &printer);
  // drawText places the baseline, so starting at 0 would push the first line's letters above the
  // printable area.
  qreal baseline = metrics.ascent();
  for (const QString& line : lines) {
    painter.drawText(QPointF(0, baseline), line);
    baseline += metrics.lineSpacing();
  }
  if (!painter.end()) {
    printer.abort();
    return {kPrinterError, QStringLiteral("The page could not be sent to ") + printerName};
  }
  return {};
}

}  // namespace printing
