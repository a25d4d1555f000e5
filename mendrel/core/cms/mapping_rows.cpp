/*
 * Turns mapping rows into table rows in their input order, dropping those without a mapping and
 * repeats of a code pair.
 */
#include "mendrel/core/cms/tables.h"

#include "mendrel/core/cms/regions.h"
#include "mendrel/core/mapper/mapper.h"

#include <set>
#include <utility>

namespace mendrel::cms {

std::vector<MappingRow> mappingRowsFromGem(const std::vector<GemRow>& gem,
                                           const std::map<std::string, std::string>& titles) {
  std::vector<MappingRow> rows;
  std::set<std::pair<std::string, std::string>> seen;
  for (const GemRow& g : gem) {
    if (g.noMap() || !seen.emplace(g.icd9, g.icd10).second) continue;
    MappingRow row;
    row.icd9 = formatIcd9(g.icd9);
    row.icd10 = icdUp(formatIcd10(g.icd10));
    // Titles are keyed by the bare CMS code, so the search uses g.icd10 and not the encoded text;
    // a code without a title still gets its row.
    if (auto it = titles.find(g.icd10); it != titles.end()) row.desc = it->second.substr(0, kDescWidth);
    row.region = regionForIcd10(g.icd10);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace mendrel::cms
