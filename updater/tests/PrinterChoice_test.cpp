// Which printer a line of the printer list chooses.
#include "updater/core/PrinterChoice.h"
#include "LogicHelpers.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

// Checks both directions of the choice: from a printer's name to the line to select in the sorted
// list, and from a line's text back to a printer.
TEST(PrinterChoice, SelectionRules) {
  const QStringList platformOrder{"Office Laser", "Back Office Laser", "Label"};
  const QStringList lines = sortedPrinterLines(platformOrder);
  EXPECT_EQ(lines, (QStringList{"Back Office Laser", "Label", "Office Laser"}));
  EXPECT_EQ(lineToSelect(lines, "Office Laser"), 2);  // the last line containing it
  EXPECT_EQ(lineToSelect(lines, "Label"), 1);
  EXPECT_EQ(lineToSelect(lines, "office laser"), -1);  // letter case counts
  EXPECT_EQ(lineToSelect(lines, "Elsewhere"), -1);
  EXPECT_EQ(lineToSelect(lines, ""), -1);
  EXPECT_EQ(lineToSelect({}, "Office Laser"), -1);
  EXPECT_EQ(s(printerForLine(platformOrder, "  Office Laser ")), "Office Laser");
  // Both lasers contain "Laser"; "Office Laser" comes first in the platform's order.
  EXPECT_EQ(s(printerForLine(platformOrder, "Laser")), "Office Laser");
  EXPECT_EQ(s(printerForLine(platformOrder, "Back Office Laser")), "Back Office Laser");
  EXPECT_EQ(s(printerForLine(platformOrder, "laser")), "");
  // Blank text chooses nothing, rather than matching every name.
  EXPECT_EQ(s(printerForLine(platformOrder, "   ")), "");
}

}  // namespace
}  // namespace updater
