/*
 * Sets plain text lines on Letter pages as PDF, and holds the contents of the six reference
 * documents. referenceDocuments only fills structs in memory; writePdf turns one of them into a
 * file at the path its caller gives and does not look at fileName.
 */
#include "documents.h"

#include "ui/Fonts.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace icddata {

bool writePdf(const std::string& path, const PdfDocument& doc) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::Letter));
  // At 72 dots per inch one painter unit is one point, so a Letter page is 792 units high.
  writer.setResolution(72);
  writer.setTitle(QString::fromStdString(doc.title));
  writer.setCreator(QStringLiteral("icddata"));
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  const int left = 54;
  const int bottom = 792 - 54;
  QFont title = ui::designFont(16, QFont::Bold);
  QFont body(ui::kFixedFamily, 9);
  int y = 72;
  painter.setFont(title);
  painter.drawText(left, y, QString::fromStdString(doc.title));
  y += 30;
  painter.setFont(body);
  for (const std::string& line : doc.lines) {
    // Page one starts its lines at 102 and holds 49 of them (the last at 726); later pages start
    // at 72 and hold 52. Long lines are not wrapped.
    if (y > bottom) {
      writer.newPage();
      y = 72;
    }
    painter.drawText(left, y, QString::fromLatin1(line.c_str()));
    y += 13;
  }
  return painter.end();
}

std::vector<PdfDocument> referenceDocuments(const std::vector<std::string>& sample,
                                            const std::vector<std::string>& regionRule) {
  const std::string note = "Demonstration copy generated from the CMS FY 2018 files.";
  std::vector<std::string> codes = {note, ""};
  // Four of the six documents share this list; the body regions document gets regionRule alone,
  // without the note.
  codes.insert(codes.end(), sample.begin(), sample.end());
  return {
      {"FY18_Tabular.pdf", "ICD-10-CM Tabular List FY 2018", codes},
      {"FY18_Guidelines.pdf", "ICD-10-CM Official Guidelines FY 2018",
       {note, "", "Code to the highest degree of specificity the record supports.",
        "An approximate mapping names codes that are not exact equivalents:",
        "check each one against the record before choosing it."}},
      {"FY18_MB_DXs.pdf", "Medicare Diagnosis List FY 2018", codes},
      {"Catagories.pdf", "Diagnosis Categories (body regions)", regionRule},
      {"ICD-10-FY15_Tabular.pdf", "Tabular Code List (demo)", codes},
      {"2015_Alaphabetical.pdf", "Alphabetical Code List (demo)", codes},
  };
}

}  // namespace icddata
