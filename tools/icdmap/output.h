// output.h - icdmap's rows as CSV or JSON.
//
// CSV: the header row, then one row per GEM row of each input code:
//   source,target,approximate,no_map,combination,scenario,choice_list,description
// flags 0 or 1, scenario and choice list as numbers. An input code the GEM
// does not hold gives one row with an empty target and "unknown code".
// JSON: one array of objects with the same keys (flags as true/false) and
// "flags", the flags in words.
#pragma once

#include "options.h"

#include "gem/gem_reference.h"

#include <ostream>

namespace icdmap {

inline constexpr const char* kUnknownCode = "unknown code";

class RowWriter {
 public:
  RowWriter(std::ostream& out, Format format);
  void write(const gem::Translation& t);
  // Closes the JSON array; the CSV needs nothing.
  void finish();

 private:
  void row(const std::string& source, const gem::MappedRow& r, bool known);
  std::ostream& out_;
  Format format_;
  bool first_ = true;
};

}  // namespace icdmap
