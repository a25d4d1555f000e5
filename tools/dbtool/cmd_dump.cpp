// dump: every record as CSV or JSON lines, with its deletion mark and memo texts.
#include <cstdio>

#include "commands.h"
#include "cp1252.h"
#include "open_table.h"
#include "table/field_value.h"
#include "text_rows.h"
#include "value_codec.h"

namespace dbtool {

int runDump(const std::string& path, const std::string& format, Io io) {
  auto t = openTable(path, false, io.err);
  if (!t) return kExitBadInput;
  const bool json = format == "json";
  if (!json) {
    std::vector<std::string> names = {"_recno", "_deleted"};
    for (const auto& f : t->fields()) names.push_back(f.name);
    writeCsvRecord(io.out, names);
  }
  int problems = 0;
  auto warn = [&](const std::string& line) {
    io.err << path << ": " << line << "\n";
    ++problems;
  };
  // Count and length as one moment shows them: records appended elsewhere
  // meanwhile are neither dumped nor taken for leftovers.
  const dbase::FileFacts facts = t->facts();
  const uint32_t count = facts.count;
  const uint32_t visit = recordsToVisit(facts);
  std::vector<uint8_t> rec;
  for (uint32_t n = 1; n <= visit; ++n) {
    const std::string where = "record " + std::to_string(n);
    if (dbase::Status s = t->readRecord(n, rec); s != dbase::Status::ok) {
      warn(where + ": " + dbase::statusText(s));
      continue;
    }
    // Only a blank or '*' is a deletion mark; anything else is damage, said
    // rather than shown as a live record.
    if (rec[0] != ' ' && rec[0] != '*') {
      char mark[8];
      std::snprintf(mark, sizeof mark, "0x%02X", rec[0]);
      warn(where + ": deletion mark is " + mark);
    }
    Row row;
    row.values.push_back({"_recno", {Value::Kind::number, std::to_string(n)}});
    const bool deleted = rec[0] == '*';
    row.values.push_back({"_deleted", json ? Value{Value::Kind::boolean, deleted ? "true" : "false"}
                                           : Value{Value::Kind::text, deleted ? "*" : ""}});
    for (const auto& f : t->fields()) {
      Value v;
      if (dbase::isMemoField(f)) {
        std::string memo;
        if (dbase::Status m = t->readMemo(rec, f, memo); m != dbase::Status::ok) {
          warn(where + " field " + f.name + ": " + dbase::statusText(m));
          v.kind = Value::Kind::null;
        } else {
          v.text = cp1252ToUtf8(memo);
        }
      } else {
        bool garbage = false;
        v = outputValue(f, dbase::fieldBytes(rec, f), garbage);
        if (garbage) warn(where + " field " + f.name + ": not a valid " + std::string(1, f.type) + " value");
      }
      row.values.push_back({f.name, std::move(v)});
    }
    if (json) {
      writeJsonLine(io.out, row);
    } else {
      std::vector<std::string> cells;
      for (const auto& [name, v] : row.values) cells.push_back(v.text);
      writeCsvRecord(io.out, cells);
    }
  }
  if (visit < count) warn("records " + std::to_string(visit + 1) + " to " + std::to_string(count) + ": missing");
  // Whole records past the header count (a writer stopped before it wrote
  // the count) are not exported: say so, so that nothing is lost unnoticed.
  if (facts.recordsInFile > count)
    warn("the file holds " + std::to_string(facts.recordsInFile - count) + " whole record(s) past the header count of " +
         std::to_string(count) + "; they are not in this dump");
  return problems ? kExitProblems : kExitOk;
}

}  // namespace dbtool
