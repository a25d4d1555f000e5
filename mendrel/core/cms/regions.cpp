/*
 * Files an ICD-10 code under one of thirteen body regions by its letter and the two digits after
 * it. regionForIcd10 turns those digits into a number from 0 to 99 and walks the rule table from
 * the top. A code that is too short, lacks the digits or meets no rule gets kRegionCount, the
 * catch-all region.
 */
#include "regions.h"

#include <cctype>

namespace mendrel::cms {

const std::array<std::string_view, kRegionCount> kRegionNames = {
    "Head, brain and nerves",      // 1
    "Eyes and ears",               // 2
    "Mouth, neck and throat",      // 3
    "Chest, heart and lungs",      // 4
    "Abdomen and digestion",       // 5
    "Kidneys and urinary tract",   // 6
    "Genital organs and breast",   // 7
    "Pregnancy and newborn",       // 8
    "Skin",                        // 9
    "Back, bones and joints",      // 10
    "Shoulders, arms and hands",   // 11
    "Hips, legs and feet",         // 12
    "Whole body and other",        // 13
};

namespace {

// One rule: codes whose letter is `letter` and whose two-digit category number
// lies in [from, to] go to `region`. The first matching rule wins.
struct Rule {
  char letter;
  int from;
  int to;
  int region;
};

// Narrow ranges must stand above the wide one for the same letter: J32 meets J 30 to 39 and gives
// 3, while J45 passes both short J rows and reaches J 0 to 99, giving 4.
constexpr Rule kRules[] = {
    {'F', 0, 99, 1},  {'G', 0, 99, 1},  {'S', 0, 9, 1},
    {'H', 0, 99, 2},
    {'K', 0, 14, 3},  {'J', 0, 6, 3},   {'J', 30, 39, 3}, {'E', 0, 7, 3},  {'S', 10, 19, 3},
    {'I', 0, 99, 4},  {'J', 0, 99, 4},  {'S', 20, 29, 4},
    {'K', 15, 99, 5}, {'S', 30, 39, 5},
    {'N', 0, 39, 6},
    {'N', 40, 99, 7},
    {'O', 0, 99, 8},  {'P', 0, 99, 8},
    {'L', 0, 99, 9},
    {'M', 0, 99, 10},
    {'S', 40, 69, 11},
    {'S', 70, 99, 12},
};

}  // namespace

int regionForIcd10(std::string_view code) {
  if (code.size() < 3 || !std::isdigit(static_cast<unsigned char>(code[1])) ||
      !std::isdigit(static_cast<unsigned char>(code[2]))) {
    return kRegionCount;
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
  const int category = (code[1] - '0') * 10 + (code[2] - '0');
  for (const Rule& rule : kRules) {
    if (rule.letter == letter && category >= rule.from && category <= rule.to) return rule.region;
  }
  return kRegionCount;
}

}  // namespace mendrel::cms
