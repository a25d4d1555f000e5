/*
 * Sorts printer names for display and matches names to lines, and lines back to printers, by
 * case-sensitive substring.
 */
#include "updater/core/PrinterChoice.h"

#include <algorithm>

namespace updater {

QStringList sortedPrinterLines(const QStringList& printers) {
  QStringList lines = printers;
  std::stable_sort(lines.begin(), lines.end(), [](const QString& a, const QString& b) {
    const int folded = a.compare(b, Qt::CaseInsensitive);
    // Names that differ only in letter case are ordered by character code, so "HP" precedes "hp"
    // whatever the input order.
    return folded != 0 ? folded < 0 : a < b;
  });
  return lines;
}

int lineToSelect(const QStringList& lines, const QString& applicationPrinter) {
  // Every line "contains" an empty name; with no printer there is nothing to select.
  if (applicationPrinter.isEmpty()) return -1;
  int selected = -1;
  for (int i = 0; i < lines.size(); ++i) {
    // No break here: "HP" against {"HP", "HP 2"} gives 1, not 0.
    if (lines[i].contains(applicationPrinter, Qt::CaseSensitive)) selected = i;
  }
  return selected;
}

QString printerForLine(const QStringList& printers, const QString& line) {
  const QString wanted = line.trimmed();
  if (wanted.isEmpty()) return {};
  for (const QString& printer : printers) {
    if (printer.contains(wanted, Qt::CaseSensitive)) return printer;
  }
  return {};
}

}  // namespace updater
