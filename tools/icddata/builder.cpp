/*
 * Builds the product folder: two tables and copies of the CMS files under data, then the
 * agreement, its digest and the PDF documents beside that folder. buildProduct runs the steps in
 * order; one that fails prints a message to stderr and returns 1, leaving what earlier steps wrote
 * in place. The mapping rows read at the start feed both the mapping table and the code sample
 * handed to the documents.
 */
#include "builder.h"
#include "documents.h"

#include "codebase/CodeBase.h"
#include "mendrel/core/HashMod.h"
#include "mendrel/core/cms/regions.h"
#include "mendrel/core/cms/tables.h"
#include "gem/gem_reference.h"
#include "mendrel/core/mapper/mapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <map>
#include <set>

namespace icddata {
namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "icddata: %s\n", what.c_str());
  return 1;
}

std::vector<std::string> regionRuleLines() {
  std::vector<std::string> lines = {"Each ICD-10-CM code is filed under one body region by its chapter;",
                                    "injuries (S) by their body-part block. A browsing aid, not clinical advice.", ""};
  // Regions are numbered from 1 but their names are indexed from 0.
  for (int n = 1; n <= mendrel::cms::kRegionCount; ++n) {
    lines.push_back(std::to_string(n) + "  " + std::string(mendrel::cms::kRegionNames[static_cast<size_t>(n - 1)]));
  }
  return lines;
}

}  // namespace

int buildProduct(const std::string& gemPath, const std::string& orderPath, const std::string& agreementPath,
                 const std::string& outFolder) {
  const std::string out = outFolder + "/";
  const std::string data = out + "data/";
  if (!QDir().mkpath(QString::fromStdString(data))) return fail("cannot create " + data);

  std::vector<mendrel::cms::MappingRow> rows;
  // The sources are read before the engine starts, so a failed read has no engine to release.
  try {
    const auto gem = mendrel::cms::readGemFile(gemPath);
    const auto titles = mendrel::cms::readIcd10ShortTitles(orderPath);
    rows = mendrel::cms::mappingRowsFromGem(gem, titles);
  } catch (const std::exception& e) {
    return fail(e.what());
  }

  CODE4 engine = code4initVB();
  if (engine == nullptr) return fail("cannot start the engine");
  std::string error;
  std::vector<std::string> names(mendrel::cms::kRegionNames.begin(), mendrel::cms::kRegionNames.end());
  const bool written = mendrel::cms::writeMappingTable(engine, data + "ICD-10", rows, &error) &&
                       mendrel::cms::writeRegionTable(engine, data + "ICDCAT-10", names, &error);
  // Released before the result is tested, so a failed write does not leave the engine open. The &&
  // above skips the region table once the mapping table has failed, which keeps the first error.
  code4initUndo(engine);
  if (!written) return fail(error);

  // The CMS files the lookup pages read for flags, long titles and the
  // ICD-10 to ICD-9 page: those of the GEM's folder, each under its own name
  // (without them the program shows the table alone).
  const std::string cmsFolder = QFileInfo(QString::fromStdString(gemPath)).absolutePath().toStdString() + "/";
  int cmsFiles = 0;
  for (const char* name : {gem::kForwardGemFile, gem::kBackwardGemFile,
                           gem::kIcd10TitlesFile, gem::kIcd9TitlesFile}) {
    const std::string from = gem::findDataFile(cmsFolder, name);
    if (from.empty()) continue;
    ++cmsFiles;
    // Cutting off cmsFolder keeps the file's name as found, so the path from findDataFile must
    // start with that folder.
    const QString to = QString::fromStdString(data + from.substr(cmsFolder.size()));
    // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
    QFile::remove(to);
    if (!QFile::copy(QString::fromStdString(from), to)) return fail("cannot copy " + from);
  }

  const QString agreement = QString::fromStdString(out + mendrel::kEulaFile);
  QFile::remove(agreement);
  if (!QFile::copy(QString::fromStdString(agreementPath), agreement)) return fail("cannot copy the agreement");
  // Taken from the copy, so the digest describes the file that lies beside it.
  const auto digest = mendrel::sha1OfFile(agreement.toStdString());
  QFile digestFile(QString::fromStdString(out + mendrel::kEulaDigestFile));
  if (!digest || !digestFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail("cannot write the digest");
  digestFile.write(QByteArray::fromStdString(mendrel::digestLine(*digest) + "\r\n"));
  digestFile.close();

  // A sample of codes for the documents: the first title of each ICD-10 category.
  std::vector<std::string> sample;
  std::set<std::string> categories;
  std::map<std::string, std::string> byCode;
  // For a code with several rows emplace keeps the first title. The map also sorts the codes, so
  // each category is met at its lowest code.
  for (const auto& row : rows) byCode.emplace(mendrel::icdDn(row.icd10), row.desc);
  for (const auto& [code, desc] : byCode) {
    // The insert succeeds only for a new category: of A000, A001 and A010 the first and third are
    // taken. The sample stops growing at 400.
    if (categories.insert(code.substr(0, 3)).second && sample.size() < 400) sample.push_back(code + "  " + desc);
  }
  for (const auto& doc : icddata::referenceDocuments(sample, regionRuleLines())) {
    if (!icddata::writePdf(out + doc.fileName, doc)) return fail("cannot write " + doc.fileName);
  }
  std::printf("icddata: %zu mapping records, %zu regions, %d CMS files, agreement, digest and %d documents in %s\n",
              rows.size(), names.size(), cmsFiles, 6, out.c_str());
  return 0;
}

}  // namespace icddata
