// expr_test_support.h - a small table layout and record builder for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "table/field_desc.h"

namespace dbase::expr::testing {

// NAME C10, FIRST C8, AMOUNT N8.2, QTY N4, BORN D, ACTIVE L, NOTES M, CODE C6.
inline std::vector<FieldDesc> layout() {
  return {
      {"NAME", 'C', 10, 0, 1}, {"FIRST", 'C', 8, 0, 11},  {"AMOUNT", 'N', 8, 2, 19}, {"QTY", 'N', 4, 0, 27},
      {"BORN", 'D', 8, 0, 31}, {"ACTIVE", 'L', 1, 0, 39}, {"NOTES", 'M', 10, 0, 40}, {"CODE", 'C', 6, 0, 50},
  };
}

using Overrides = std::vector<std::pair<std::string, std::string>>;

// Smith John, 123.45, 7, 1985-07-04, active, code AB12, not deleted; then
// the overrides ("*" as name sets the deletion mark). Numbers are
// right-aligned as in a real record, everything else left-aligned.
inline std::vector<uint8_t> record(const Overrides& overrides = {}) {
  std::vector<uint8_t> rec(56, ' ');
  const auto put = [&](const std::string& name, const std::string& value) {
    if (name == "*") {
      rec[0] = static_cast<uint8_t>(value.empty() ? ' ' : value[0]);
      return;
    }
    for (const FieldDesc& f : layout()) {
      if (f.name != name) continue;
      std::string text = value.substr(0, f.length);
      if (f.type == 'N') text.insert(0, f.length - text.size(), ' ');
      text.resize(f.length, ' ');
      std::memcpy(rec.data() + f.offset, text.data(), f.length);
    }
  };
  for (const auto& [name, value] : Overrides{{"NAME", "Smith"},
                                             {"FIRST", "John"},
                                             {"AMOUNT", "123.45"},
                                             {"QTY", "7"},
                                             {"BORN", "19850704"},
                                             {"ACTIVE", "T"},
                                             {"NOTES", "0000000012"},
                                             {"CODE", "AB12"}}) {
    put(name, value);
  }
  for (const auto& [name, value] : overrides) put(name, value);
  return rec;
}

}  // namespace dbase::expr::testing
