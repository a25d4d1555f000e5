// fixture.h - small product folders for the tests: the two tables written
// through the engine, the agreement with its digest, and documents.
#pragma once

#include "codebase/CodeBase.h"
#include "mendrel/core/cms/tables.h"

#include <QTemporaryDir>

#include <string>
#include <vector>

namespace mendrel::test {

// A diagnosis in plain form; the helper encodes the ICD-10 code.
cms::MappingRow dx(const std::string& icd9, const std::string& icd10, const std::string& desc, int region);

struct RegionTableShape {
  int records = 13;
  int deletedRecord = 0;  // 1-based; 0: none
};

// A product folder in a fresh temporary folder: data/ICD-10, data/ICDCAT-10,
// icdEula.txt and icdEula.sha1 (correct unless told otherwise). writeFile
// makes the folders a name needs.
class ProductFolder {
 public:
  explicit ProductFolder(const std::vector<cms::MappingRow>& rows, RegionTableShape regions = {});
  std::string folder() const;      // ends with "/"
  std::string dataFolder() const;  // folder() + "data/"
  void writeFile(const std::string& name, const std::string& bytes) const;
  bool valid() const { return valid_; }

 private:
  QTemporaryDir dir_;
  bool valid_ = false;
};

// Region names "Region 1" to "Region n".
std::vector<std::string> regionNames(int count);

}  // namespace mendrel::test
