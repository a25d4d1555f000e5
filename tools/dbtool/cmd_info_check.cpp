// info and check: what the header says, and whether the files agree with it.
#include <cstdio>
#include <string>

#include "commands.h"
#include "index/production_index.h"
#include "open_table.h"
#include "table/field_value.h"
#include "table/table_paths.h"

namespace dbtool {
namespace {

// The mask keeps the number to two digits, so 0x8B prints as "0x8B" and the text always fits the
// buffer.
std::string hexByte(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", v & 0xFF);
  return buf;
}

// For display only: an unlisted version byte gets the general name, and runInfo prints the byte
// itself beside it.
std::string versionName(uint8_t v) {
  switch (v) {
    case 0x03:
      return "dBASE III/IV, no memo";
    case 0x83:
      return "dBASE III with memo";
    case 0x8B:
      return "dBASE IV with memo";
    default:
      return "dBASE IV variant";
  }
}

std::string isoDate(const dbase::CivilDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// Only N and F show decimals: an N field of length 7 with 2 decimals gives "7,2", a C field of
// length 20 gives "20".
std::string fieldWidth(const dbase::FieldDesc& f) {
  std::string w = std::to_string(f.length);
  if (f.type == 'N' || f.type == 'F') w += "," + std::to_string(f.decimals);
  return w;
}

}  // namespace

int runInfo(const std::string& path, Io io) {
  auto t = openTable(path, false, io.err);
  if (!t) return kExitBadInput;
  const dbase::TableHeader& h = t->header();
  const dbase::FileFacts facts = t->facts();
  // The header's count and the number of whole records in the file are printed side by side
  // without being judged; runInfo returns kExitOk even if they differ. runCheck is the command
  // that compares them.
  io.out << "file: " << path << "\n"
         << "version: " << hexByte(h.version) << " (" << versionName(h.version) << ")\n"
         << "last update: " << isoDate(h.lastUpdate) << "\n"
         << "records: " << t->recordCount() << " (file holds " << facts.recordsInFile << ")\n"
         << "header length: " << h.headerLength << "\n"
         << "record length: " << h.recordLength << "\n"
         << "language driver: " << hexByte(h.languageDriver) << "\n"
         << "production index: " << (h.productionIndex ? "yes" : "no") << "\n";
  if (h.hasMemoFields()) {
    io.out << "memo file: ";
    // The memo file is asked for its details only when its status is ok; otherwise the status text
    // takes their place.
    if (t->memoStatus() == dbase::Status::ok)
      io.out << t->memoPath() << " (" << (t->memoFile().dbase3() ? "dBASE III" : "dBASE IV") << ", block size "
             << t->memoFile().blockSize() << ", next free block " << t->memoFile().nextFreeBlock() << ")\n";
    else
      io.out << dbase::statusText(t->memoStatus()) << "\n";
  }
  io.out << "fields: " << h.fields.size() << "\n";
  for (size_t i = 0; i < h.fields.size(); ++i) {
    const auto& f = h.fields[i];
    io.out << "  " << i + 1 << " " << f.name << " " << f.type << "(" << fieldWidth(f) << ") offset " << f.offset
           << "\n";
  }
  return kExitOk;
}

// Each finding goes through report, which prints it and counts it. The count alone decides the
// exit code, and checking goes on after a finding so that one run lists them all.
int runCheck(const std::string& path, Io io) {
  auto t = openTable(path, false, io.err);
  if (!t) return kExitBadInput;
  int problems = 0;
  auto report = [&](const std::string& line) {
    io.out << line << "\n";
    ++problems;
  };
  const dbase::FileFacts facts = t->facts();
  const uint32_t count = facts.count;
  // With a count of 10 and 9 whole records plus a piece of a tenth, this reads "header count 10
  // but the file holds 9 whole records and a cut-off one".
  if (facts.recordsInFile != count || facts.partialRecord)
    report("header count " + std::to_string(count) + " but the file holds " + std::to_string(facts.recordsInFile) +
           " whole records" + (facts.partialRecord ? " and a cut-off one" : ""));
  // A note and not a problem: it bypasses report and leaves the exit code alone. It is given only
  // when the counts agree, since a mismatch has been reported above.
  if (!facts.endMark && facts.recordsInFile == count && !facts.partialRecord)
    io.out << "note: no end-of-file mark after the last record\n";
  if (t->header().hasMemoFields() && t->memoStatus() != dbase::Status::ok)
    report(std::string("memo file: ") + dbase::statusText(t->memoStatus()));

  const uint32_t visit = recordsToVisit(facts);
  std::vector<uint8_t> rec;
  for (uint32_t n = 1; n <= visit; ++n) {
    const std::string where = "record " + std::to_string(n);
    const dbase::Status s = t->readRecord(n, rec);
    if (s != dbase::Status::ok) {
      report(where + ": " + dbase::statusText(s));
      continue;
    }
    // A bad mark does not end the record's check; its fields are still looked at.
    if (rec[0] != ' ' && rec[0] != '*') report(where + ": deletion mark is " + hexByte(rec[0]));
    for (const auto& f : t->fields()) {
      const std::string_view bytes = dbase::fieldBytes(rec, f);
      // This test has to come before the memo is read: the message below dereferences
      // parseMemoPointer(bytes) untested and relies on an invalid pointer having been turned away
      // here.
      if (!dbase::storedValueValid(f, bytes)) {
        report(where + " field " + f.name + ": not a valid " + std::string(1, f.type) + " value");
        continue;
      }
      // A memo file that cannot be used was reported once above, so it is not reported again for
      // every record.
      if (!dbase::isMemoField(f) || t->memoStatus() != dbase::Status::ok) continue;
      std::string memo;
      if (dbase::Status m = t->readMemo(rec, f, memo); m != dbase::Status::ok)
        report(where + " field " + f.name + ": memo block " + std::to_string(*dbase::parseMemoPointer(bytes)) + " " +
               dbase::statusText(m));
    }
  }
  // If 7 records could be visited and the header counts 10, this says "records 8 to 10: missing".
  if (visit < count) report("records " + std::to_string(visit + 1) + " to " + std::to_string(count) + ": missing");
  std::unique_ptr<dbase::ProductionIndex> index;
  // Only an index marked for rebuild is a problem here, so a table without an index passes.
  // Comparing the tags with the records is left to runVerify.
  if (const dbase::Status r = dbase::ProductionIndex::open(*t, index); r == dbase::Status::needsRebuild)
    report(std::string("production index: ") + dbase::statusText(r) + " (run dbtool reindex)");
  io.out << (problems ? std::to_string(problems) + " problem(s) found" : std::string("no problems found")) << "\n";
  return problems ? kExitProblems : kExitOk;
}

}  // namespace dbtool
