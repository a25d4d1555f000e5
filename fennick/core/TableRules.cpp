/*
 * Corrects one record's field texts in place, choosing the rule function by exact match on the
 * upper-case table name. The rule functions take Fields by value, but it wraps a reference, so
 * their edits land in the caller's vector. Only the TRANSACT rules can return true.
 */
#include "TableRules.h"

#include <algorithm>
#include <array>

namespace fennick {
namespace {

class Fields {
 public:
  explicit Fields(FieldTexts& f) : f_(f) {}
  bool has(std::size_t j) const { return j >= 1 && j <= f_.size(); }
  // A field the record lacks reads as an empty string, so callers can compare without checking has
  // first.
  const std::string& get(std::size_t j) const {
    static const std::string none;
    return has(j) ? f_[j - 1] : none;
  }
  void set(std::size_t j, std::string text) {
    if (has(j)) f_[j - 1] = std::move(text);
  }

 private:
  FieldTexts& f_;
};

std::string trimBlanks(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool startsWithNul(const std::string& s) { return !s.empty() && s[0] == '\0'; }
bool hasBlank(const std::string& s) { return s.find(' ') != std::string::npos; }
bool allDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool transactRules(Fields f, bool sourceDeleted) {
  const std::string& patient = f.get(1);
  const std::string& second = f.get(2);
  // A record marked here returns before any clearing, so " 0012" keeps its "T" in field 22. A
  // deleted source record skips the NUL and digit tests on field 1, but not the blank tests.
  if ((startsWithNul(patient) && !sourceDeleted) || hasBlank(patient) || hasBlank(second) ||
      startsWithNul(second))
    return true;
  if (!allDigits(patient) && !sourceDeleted) return true;
  if (f.get(22) == "T" && f.get(24) == "0") {
    f.set(22, "");
    f.set(24, "");
  } else if (f.get(22) == "T") {
    f.set(22, "");
  } else if (f.get(24) == "T") {
    f.set(24, "");
  }
  f.set(28, "");
  return false;
}

void patientRules(Fields f, MemoMode memoMode) {
  constexpr std::size_t kMemo = 84;
  // Only a non-empty memo gets the extra blank: "abc" becomes "abc ", while an empty one stays
  // empty.
  if (memoMode == MemoMode::Recover && f.has(kMemo) && !f.get(kMemo).empty())
    f.set(kMemo, f.get(kMemo) + " ");
  else if (memoMode == MemoMode::Delete)
    f.set(kMemo, "");
  if (f.get(61) == "lblAt") f.set(61, "");
}

void diagcondRules(Fields f) {
  if (f.has(20) && trimBlanks(f.get(20)) == ".") f.set(20, "");
  constexpr std::array<std::array<std::size_t, 3>, 4> groups{{{22, 23, 24}, {29, 30, 31}, {32, 33, 34}, {39, 40, 41}}};
  for (const auto& g : groups) {
    // "724.2" trims to five characters and stays; "724" has three, so its group is reset. The
    // placeholder itself trims to one character, so applying the rule again changes nothing.
    if (!f.has(g[0]) || trimBlanks(f.get(g[0])).size() >= 5) continue;
    f.set(g[0], "   .  ");
    f.set(g[1], "");
    f.set(g[2], "");
  }
}

}  // namespace

bool isPatientNumberTable(const std::string& upperTableName) {
  for (const char* name : {"PATIENT.DBF", "INSURED.DBF", "DIAGCOND.DBF", "TRANSACT.DBF", "LOG.DBF", "CAS.DBF"})
    if (upperTableName == name) return true;
  return false;
}

bool hasTableRules(const std::string& upperTableName) {
  // Keep these names in step with the branches of applyTableRules.
  return upperTableName == "TRANSACT.DBF" || upperTableName == "PATIENT.DBF" || upperTableName == "DIAGCOND.DBF";
}

bool applyTableRules(const std::string& upperTableName, FieldTexts& fields, MemoMode memoMode,
                     bool sourceDeleted) {
  if (upperTableName == "TRANSACT.DBF") return transactRules(Fields(fields), sourceDeleted);
  if (upperTableName == "PATIENT.DBF") patientRules(Fields(fields), memoMode);
  if (upperTableName == "DIAGCOND.DBF") diagcondRules(Fields(fields));
  return false;
}

}  // namespace fennick
