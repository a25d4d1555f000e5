// documents.h - the small reference documents of the demo product folder.
#pragma once

#include <string>
#include <vector>

namespace icddata {

struct PdfDocument {
  std::string fileName;
  std::string title;
  std::vector<std::string> lines;
};

// Writes a one- or few-page PDF; false when the file cannot be written.
bool writePdf(const std::string& path, const PdfDocument& doc);

// The six documents the program's "File" menu opens, with their contents
// drawn from the mapping rows' codes and titles (`sample`: "code  title" lines).
std::vector<PdfDocument> referenceDocuments(const std::vector<std::string>& sample,
                                            const std::vector<std::string>& regionRule);

}  // namespace icddata
