// production_index_verify.cpp - checking every tag against the table's records.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "table/table.h"

namespace dbase {

std::vector<IndexProblem> ProductionIndex::verify() {
  std::vector<IndexProblem> problems;
  // Tags and records as one moment shows them: no writer changes either
  // while the hold lasts.
  ReadHold hold(*this);
  if (const Status r = hold.status(); r != Status::ok) {
    problems.push_back({"", statusText(r)});
    return problems;
  }
  uint32_t count = 0;
  if (table_.readRecordCount(count) != Status::ok) {
    problems.push_back({"", "the table's record count cannot be read"});
    return problems;
  }
  // Records the header counts but the file does not hold cannot be checked
  // against the tags: that is damage of its own, never a sound result.
  if (const FileFacts facts = table_.factsWithoutLock(); facts.recordsInFile < count)
    problems.push_back({"", "records " + std::to_string(facts.recordsInFile + 1) + " to " + std::to_string(count) +
                                " are missing from the table file (the header counts " + std::to_string(count) + ")"});
  std::vector<uint8_t> record;
  for (const auto& tagPtr : tags_) {
    IndexTag& tag = *tagPtr;
    const std::string& name = tag.layout().name;
    auto problem = [&](const std::string& text) { problems.push_back({name, text}); };
    mdx::MdxTag& m = tag.mdx();
    std::vector<std::string> structure;
    std::vector<mdx::KeyEntry> entries;
    structure = m.verifyStructure();
    if (structure.empty() && m.allEntries(entries) != Status::ok) structure.push_back(file_->lastError());
    for (const auto& s : structure) problem(s);
    if (!structure.empty()) continue;

    // What the records say the tag must hold: what a rebuild makes of them,
    // in a unique tag only the first record (in record order) of each key.
    std::unordered_map<uint32_t, std::string> expected;
    std::unordered_set<std::string> keysTaken;
    std::string key;
    for (uint32_t recNo = 1; recNo <= count; ++recNo) {
      const Status s = table_.readRecord(recNo, record);
      if (s == Status::recordUnreadable) break;
      if (s != Status::ok) {
        problem("record " + std::to_string(recNo) + " cannot be read");
        continue;
      }
      if (!tag.keyOf(record, recNo, key)) continue;
      if (tag.layout().unique && !keysTaken.insert(key).second) continue;
      expected.emplace(recNo, key);
    }

    std::unordered_map<uint32_t, size_t> seen;
    for (size_t i = 0; i < entries.size(); ++i) {
      const mdx::KeyEntry& e = entries[i];
      if (i > 0) {
        const int c = m.compareKeys(entries[i - 1].key, e.key);
        if (c > 0 || (c == 0 && entries[i - 1].recNo > e.recNo))
          problem("entry " + std::to_string(i + 1) + " is out of order");
        else if (c == 0 && tag.layout().unique)
          problem("key '" + tag.displayKey(e.key) + "' appears twice in a unique tag");
      }
      if (!seen.emplace(e.recNo, i).second) {
        problem("record " + std::to_string(e.recNo) + " appears more than once");
        continue;
      }
      const auto want = expected.find(e.recNo);
      if (want == expected.end())
        problem("record " + std::to_string(e.recNo) + " is in the tag but should not be");
      else if (m.compareKeys(want->second, e.key) != 0 || want->second != e.key)
        problem("record " + std::to_string(e.recNo) + " has key '" + tag.displayKey(e.key) + "', expected '" +
                tag.displayKey(want->second) + "'");
    }
    std::vector<uint32_t> missing;
    for (const auto& [recNo, k] : expected)
      if (!seen.count(recNo)) missing.push_back(recNo);
    std::sort(missing.begin(), missing.end());
    for (const uint32_t recNo : missing) problem("record " + std::to_string(recNo) + " is missing from the tag");
  }
  return problems;
}

}  // namespace dbase
