// The ICD-9 chapter of a code.
#include "mendrel/core/chapters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace mendrel {
namespace {

TEST(Chapters, BoundariesOfTheChapterTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"001.0 ", " Infectious and Parasitic Diseases"},
      {"139.8 ", " Infectious and Parasitic Diseases"},
      {"140.0 ", " Neoplasms"},
      {"289.9 ", " Diseases of the Blood and Blood-Forming Organs"},
      {"311.  ", " Mental Disorders"},
      {"779.9 ", " Certain Conditions Originating in the Perinatal Period"},
      {"780.0 ", " Symptoms, Signs, and Ill-defined conditions"},
      {"799.9 ", " Symptoms, Signs, and Ill-defined conditions"},
      {"800.0 ", " Injury and Poisoning"},
      {"999.9 ", " Injury and Poisoning"},
      {"E800.0", " Supplementary Classification of External Causes of Injury and Poisioning"},
      {"V01.81", " Supplementary Classification of Factors Influencing Health Status"},
  };
  // Wrapping the label in an optional makes a missing chapter fail as a mismatch, without
  // dereferencing an empty result.
  for (auto [code, label] : cases) EXPECT_EQ(icd9Chapter(code), std::optional<std::string>(label)) << code;
  // A leading letter other than E or V belongs to no ICD-9 chapter.
  EXPECT_EQ(icd9Chapter("A00.0 "), std::nullopt);
  EXPECT_EQ(icd9Chapter("v01.81"), std::nullopt);  // comparisons are case-sensitive
}

}  // namespace
}  // namespace mendrel
