// cms_codes.h - reading the CMS reference files and putting their codes into
// the forms the program's masked boxes produce.
//
// CMS writes codes without the decimal point ("00320", "A0100"); the program
// stores them exactly as its ICD-9 and ICD-10 boxes show them ("003.20",
// "A01.00  "), so a lookup typed into the box seeks the same text.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mendrel::cms {

// One line of the forward General Equivalence Mapping (ICD-9-CM to ICD-10-CM).
struct GemRow {
  std::string icd9;   // as CMS writes it, no period
  std::string icd10;  // as CMS writes it, no period; "NoDx" when there is no mapping
  std::string flags;  // five digits: approximate, no-map, combination, scenario, choice list
  bool noMap() const { return icd10 == "NoDx"; }
};

// Parses one line (its CR LF already removed or not); nullopt for a line that
// is not a GEM row.
std::optional<GemRow> parseGemLine(std::string_view line);

// Reads a whole forward GEM file. Throws std::runtime_error when the file
// cannot be read or holds a line that is not a GEM row.
std::vector<GemRow> readGemFile(const std::string& path);

// Reads the ICD-10-CM tabular order file (plain or gzip-compressed): the
// short title of every billable code, keyed by the code as CMS writes it.
// Throws std::runtime_error when the file cannot be read.
std::map<std::string, std::string> readIcd10ShortTitles(const std::string& path);

// "0010" -> "001.0 ", "311" -> "311.  ", "E8000" -> "E800.0", "V0181" -> "V01.81":
// six characters, as the ICD-9 box makes them in its three forms.
std::string formatIcd9(std::string_view cmsCode);

// "A0100" -> "A01.00  ", "A70" -> "A70.    ": eight characters, as the ICD-10
// box (mask "A#N.NNNN") makes them. Plain text, not yet encoded.
std::string formatIcd10(std::string_view cmsCode);

}  // namespace mendrel::cms
