// regions.h - the thirteen body regions of the demo data and the rule that
// files an ICD-10-CM code under one of them.
//
// This is a grouping for browsing the diagnosis list, not clinical advice:
// the rule goes by the code's chapter, and for injuries (S) by the body part
// block. See mendrel/README.md for the rule as a table.
#pragma once

#include <array>
#include <string_view>

namespace mendrel::cms {

inline constexpr int kRegionCount = 13;

// Region n (1 to 13) is kRegionNames[n - 1]; record n of ICDCAT-10.
extern const std::array<std::string_view, kRegionCount> kRegionNames;

// The region (1 to 13) for a plain ICD-10 code, with or without its period
// ("S52.5" and "S525" alike). Anything unrecognised goes to region 13.
int regionForIcd10(std::string_view code);

}  // namespace mendrel::cms
