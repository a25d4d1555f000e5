// dump: every record as CSV or JSON lines, with its deletion mark and memo texts.
#include <cstdio>

#include "commands.h"
#include "index/production_index.h"
#include "cp1252.h"
#include "open_table.h"
#include "table/field_value.h"
#include "text_rows.h"
#include "value_codec.h"

namespace dbtool {
namespace {

// Output gathers in one buffer that goes out in large pieces.
constexpr size_t kOutputPiece = 64 * 1024;
// The record and memo blocks a dump keeps: it reads both files front to
// back, so a few blocks each are all it can use.
constexpr size_t kDumpReadCache = 4u << 20;

}  // namespace

int runDump(const std::string& path, const std::string& format, const std::string& order, Io io) {
  auto t = openTable(path, false, io.err);
  if (!t) return kExitBadInput;
  std::unique_ptr<dbase::ProductionIndex> index;
  dbase::IndexTag* tag = nullptr;
  if (!order.empty()) {
    std::string detail;
    const dbase::Status r = dbase::ProductionIndex::open(*t, index, &detail);
    if (r != dbase::Status::ok) {
      io.err << "dbtool: cannot open the production index of " << path << ": " << dbase::statusText(r)
             << (detail.empty() ? "" : " (" + cp1252ToUtf8(detail) + ")") << "\n";
      return kExitProblems;
    }
    const auto name = utf8ToCp1252(order);
    tag = name ? index->findTag(*name) : nullptr;
    if (!tag) {
      io.err << "dbtool: no tag " << order << "\n";
      return kExitBadInput;
    }
  }
  const bool json = format == "json";
  const auto& fields = t->fields();
  std::string out;
  out.reserve(kOutputPiece * 2);
  if (!json) {
    out += "_recno,_deleted";
    for (const auto& f : fields) {
      out += ',';
      appendCsvCell(out, f.name);
    }
    out += "\r\n";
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
  // One read run: records and memos come from large blocks of the files,
  // not one system call (and, for memos, a look at the file's length) each.
  // Only records up to the count read under the header lock are visited;
  // they were whole before the run began.
  // A dump in a tag's order reads the records where the tag says, so it
  // keeps as much of the file as the run may.
  t->setReadCache(true, tag ? dbase::Table::kReadCacheBytes : kDumpReadCache);
  std::vector<Value> values(fields.size());
  std::string memo;
  char number[16];
  const auto emit = [&](uint32_t n, std::span<const uint8_t> rec) {
    // Only a blank or '*' is a deletion mark; anything else is damage, said
    // rather than shown as a live record.
    if (rec[0] != ' ' && rec[0] != '*') {
      char mark[8];
      std::snprintf(mark, sizeof mark, "0x%02X", rec[0]);
      warn("record " + std::to_string(n) + ": deletion mark is " + mark);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
      const dbase::FieldDesc& f = fields[i];
      Value& v = values[i];
      if (dbase::isMemoField(f)) {
        v.kind = Value::Kind::text;
        v.text.clear();
        if (dbase::Status m = t->readMemo(rec, f, memo); m != dbase::Status::ok) {
          warn("record " + std::to_string(n) + " field " + f.name + ": " + dbase::statusText(m));
          v.kind = Value::Kind::null;
        } else {
          appendCp1252AsUtf8(v.text, memo);
        }
      } else {
        bool garbage = false;
        outputValueInto(f, dbase::fieldBytes(rec, f), v, garbage);
        if (garbage)
          warn("record " + std::to_string(n) + " field " + f.name + ": not a valid " + std::string(1, f.type) +
               " value");
      }
    }
    const int digits = std::snprintf(number, sizeof number, "%u", n);
    const bool deleted = rec[0] == '*';
    if (json) {
      out += "{\"_recno\":";
      out.append(number, size_t(digits));
      out += deleted ? ",\"_deleted\":true" : ",\"_deleted\":false";
      for (size_t i = 0; i < fields.size(); ++i) {
        out += ',';
        appendJsonMember(out, fields[i].name, values[i]);
      }
      out += "}\n";
    } else {
      out.append(number, size_t(digits));
      out += deleted ? ",*" : ",";
      for (const Value& v : values) {
        out += ',';
        appendCsvCell(out, v.text);
      }
      out += "\r\n";
    }
    if (out.size() >= kOutputPiece) {
      io.out.write(out.data(), static_cast<std::streamsize>(out.size()));
      out.clear();
    }
  };
  if (tag) {
    // The tags and the records they point to as one moment shows them:
    // writers elsewhere wait until the walk is done.
    const dbase::Status walked = index->readInOrder(*tag, [&](uint32_t n, std::span<const uint8_t> rec) {
      if (n > visit) {
        warn("record " + std::to_string(n) + " in tag " + order + ": past the records the table holds");
        return true;
      }
      emit(n, rec);
      return true;
    });
    if (walked != dbase::Status::ok) warn("tag " + order + ": " + dbase::statusText(walked) + " " + index->lastError());
  } else {
    std::vector<uint8_t> rec;
    for (uint32_t n = 1; n <= visit; ++n) {
      if (dbase::Status s = t->readRecord(n, rec); s != dbase::Status::ok) {
        warn("record " + std::to_string(n) + ": " + dbase::statusText(s));
        continue;
      }
      emit(n, rec);
    }
  }
  t->setReadCache(false);
  io.out.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (visit < count) warn("records " + std::to_string(visit + 1) + " to " + std::to_string(count) + ": missing");
  // Whole records past the header count (a writer stopped before it wrote
  // the count) are not exported: say so, so that nothing is lost unnoticed.
  if (facts.recordsInFile > count)
    warn("the file holds " + std::to_string(facts.recordsInFile - count) + " whole record(s) past the header count of " +
         std::to_string(count) + "; they are not in this dump");
  return problems ? kExitProblems : kExitOk;
}

}  // namespace dbtool
