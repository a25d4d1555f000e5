// gem_reference.h - the CMS General Equivalence Mappings with their flags and
// the CMS long titles, for looking codes up in either direction.
//
// Forward: ICD-9-CM to ICD-10-CM (2018_I9gem.txt, titles from the ICD-10-CM
// order file). Backward: ICD-10-CM to ICD-9-CM (2018_I10gem.txt, titles from
// the ICD-9-CM long-title file). Each file may lie in the folder plain or
// gzip-compressed with ".gz" added to its name.
#pragma once

#include "gem/code_text.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace gem {

enum class Direction { Forward, Backward };

inline CodeSystem sourceSystem(Direction d) { return d == Direction::Forward ? CodeSystem::Icd9 : CodeSystem::Icd10; }
inline CodeSystem targetSystem(Direction d) { return d == Direction::Forward ? CodeSystem::Icd10 : CodeSystem::Icd9; }

inline constexpr const char* kForwardGemFile = "2018_I9gem.txt";
inline constexpr const char* kBackwardGemFile = "2018_I10gem.txt";
inline constexpr const char* kIcd10TitlesFile = "icd10cm_order_2018.txt";
inline constexpr const char* kIcd9TitlesFile = "CMS32_DESC_LONG_DX.txt";

// The five flag digits of a GEM row.
struct GemFlags {
  bool approximate = false;  // the two codes are not exact equivalents
  bool noMap = false;        // the source code has no counterpart
  bool combination = false;  // the source needs one target from each choice list of its scenario
  int scenario = 0;          // 0 to 9
  int choiceList = 0;        // 0 to 9
  bool operator==(const GemFlags&) const = default;
};

// "exact", "approximate", "no map", "approximate; combination: scenario 1,
// choice list 2".
std::string flagWords(const GemFlags& flags);

// One row of a GEM file: its target in CMS form ("" for NoDx) and its flags.
struct GemRow {
  std::string target;
  GemFlags flags;
};

// Code -> text, both as the CMS files hold them (titles in UTF-8).
using Titles = std::unordered_map<std::string, std::string>;

// The rows of one GEM file by source code, each source's rows in file order.
// Throws std::runtime_error naming the file and line when the file cannot be
// read or holds a line that is not a GEM row.
std::unordered_map<std::string, std::vector<GemRow>> readGem(const std::string& path);
// Long titles of the ICD-10-CM order file (columns 7-13 code, 78 on title).
Titles readIcd10LongTitles(const std::string& path);
// Long titles of the ICD-9-CM title file (columns 1-6 code, 7 on the Latin-1 title).
Titles readIcd9LongTitles(const std::string& path);

// `folder` + name, or + name + ".gz" when only the compressed file is there;
// "" when neither is.
std::string findDataFile(const std::string& folder, const std::string& name);

// One output row of a translation.
struct MappedRow {
  std::string target;       // written form ("E11.9"); "" when the GEM row is a no-map row
  GemFlags flags;
  std::string description;  // the target's CMS long title; "" when there is none
};

struct Translation {
  std::string source;  // written form; the input, blanks trimmed, when it is no code the GEM holds
  bool known = false;  // the GEM holds the source code
  std::vector<MappedRow> rows;  // the GEM's rows of the code in file order; empty when unknown
};

class GemReference {
 public:
  // Reads the GEM of `direction` and its target titles from `folder` (ending
  // in "/"). Throws std::runtime_error with a message for the user when a file
  // is missing or unreadable.
  static GemReference load(const std::string& folder, Direction direction);
  GemReference(Direction direction, std::unordered_map<std::string, std::vector<GemRow>> rows, Titles targetTitles)
      : direction_(direction), rows_(std::move(rows)), titles_(std::move(targetTitles)) {}

  Direction direction() const { return direction_; }
  // The rows of a code typed with or without its period.
  Translation translate(std::string_view typed) const;
  // The GEM rows of a source code in CMS form; nullptr when the GEM lacks it.
  const std::vector<GemRow>* rowsOf(const std::string& cmsSource) const;
  // The long title of a target code in CMS form; "" when there is none.
  const std::string& targetTitle(const std::string& cmsTarget) const;
  size_t sourceCount() const { return rows_.size(); }

 private:
  Direction direction_;
  std::unordered_map<std::string, std::vector<GemRow>> rows_;
  Titles titles_;
};

}  // namespace gem
