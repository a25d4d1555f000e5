/*
 * Builds a throwaway product folder on disk: both tables are written through a temporary engine,
 * one region record is optionally marked deleted, and the agreement and its digest follow. Success
 * ends up in valid_, which stays false if the folder cannot be made, so a test checks valid()
 * before relying on the tables.
 */
#include "fixture.h"

#include "mendrel/core/HashMod.h"
#include "mendrel/core/mapper/mapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mendrel::test {

cms::MappingRow dx(const std::string& icd9, const std::string& icd10, const std::string& desc, int region) {
  return {icd9, icdUp(icd10), desc, region};
}

std::vector<std::string> regionNames(int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back("Region " + std::to_string(n));
  return names;
}

ProductFolder::ProductFolder(const std::vector<cms::MappingRow>& rows, RegionTableShape regions) {
  if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("data"))) return;
  CODE4 engine = code4initVB();
  std::string error;
  bool ok = cms::writeMappingTable(engine, dataFolder() + "ICD-10", rows, &error) &&
            cms::writeRegionTable(engine, dataFolder() + "ICDCAT-10", regionNames(regions.records), &error);
  // Deletion marks the record and leaves it in the file, so {13, 5} still has 13 physical records,
  // with number 5 flagged.
  if (ok && regions.deletedRecord > 0) {
    DATA4 t = d4open(engine, dataFolder() + "ICDCAT-10");
    ok = t != nullptr && d4goLow(t, regions.deletedRecord, 1) == 0;
    if (ok) {
      d4delete(t);
      ok = d4writeVB(t, -1) == 0;
    }
    if (t != nullptr) d4close(t);
  }
  code4initUndo(engine);
  writeFile(kEulaFile, "First line\r\nSecond line\r\nThird line\r\n");
  // The digest is computed from the file on disk, so the agreement has to be written first.
  writeFile(kEulaDigestFile, digestLine(*sha1OfFile(folder() + kEulaFile)) + "\r\n");
  valid_ = ok;
}

std::string ProductFolder::folder() const { return dir_.path().toStdString() + "/"; }
std::string ProductFolder::dataFolder() const { return folder() + "data/"; }

void ProductFolder::writeFile(const std::string& name, const std::string& bytes) const {
  QFile file(QString::fromStdString(folder() + name));
  QDir().mkpath(QFileInfo(file).absolutePath());
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

}  // namespace mendrel::test
