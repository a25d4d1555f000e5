/*
 * Finds the chapter label of an ICD-9 code by walking a table of ascending upper bounds, then by
 * the first letter for E and V codes. The table holds no lower bounds: its order supplies them,
 * since a row is reached only when the rows before it did not match. icd9ChapterLabels lists the
 * same texts, so a label kept outside the table has to be added there as well.
 */
#include "chapters.h"

namespace mendrel {
namespace {

struct Bound {
  const char* limit;
  // True when the limit itself still belongs to the chapter: "799" stays with the symptoms, while
  // "140" already falls to the neoplasms.
  bool inclusive;
  const char* label;
};

// Compared by character codes on the first three characters, first match wins.
constexpr Bound kBounds[] = {
    {"140", false, " Infectious and Parasitic Diseases"},
    {"240", false, " Neoplasms"},
    {"280", false, " Endocrine, Nutritional and Metabolic Diseases and Immunity Disorders"},
    {"290", false, " Diseases of the Blood and Blood-Forming Organs"},
    {"320", false, " Mental Disorders"},
    {"390", false, " Diseases of the Nervous System and Sense Organs"},
    {"460", false, " Diseases of the Circulatory System"},
    {"520", false, " Diseases of the Respiratory System"},
    {"580", false, " Diseases of the Digestive System"},
    {"630", false, " Diseases of the Genitourinary System"},
    {"680", false, " Complications of Pregnancy, Childbirth and The Puerperium"},
    {"710", false, " Diseases of the Skin and Subcutaneous Tissue"},
    {"740", false, " Diseases of the Musculoskeletal System and Connective Tissue"},
    {"760", false, " Congenital Anomalies"},
    {"780", false, " Certain Conditions Originating in the Perinatal Period"},
    {"799", true, " Symptoms, Signs, and Ill-defined conditions"},
    {"999", true, " Injury and Poisoning"},
};

constexpr const char* kExternalCauses = " Supplementary Classification of External Causes of Injury and Poisioning";
constexpr const char* kHealthStatus = " Supplementary Classification of Factors Influencing Health Status";

}  // namespace

std::vector<std::string> icd9ChapterLabels() {
  std::vector<std::string> labels;
  for (const Bound& b : kBounds) labels.emplace_back(b.label);
  labels.emplace_back(kExternalCauses);
  labels.emplace_back(kHealthStatus);
  return labels;
}

std::optional<std::string> icd9Chapter(std::string_view code) {
  const std::string_view head = code.substr(0, 3);
  for (const Bound& b : kBounds) {
    if (head < b.limit || (b.inclusive && head == b.limit)) return b.label;
  }
  // Letters sort after digits in ASCII, so E and V codes pass all the bounds above and arrive
  // here; a lower-case letter gets no chapter.
  if (!code.empty() && code[0] == 'E') {
    return kExternalCauses;
  }
  if (!code.empty() && code[0] == 'V') {
    return kHealthStatus;
  }
  return std::nullopt;
}

}  // namespace mendrel
