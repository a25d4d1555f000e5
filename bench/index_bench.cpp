// A table with three tags beside SQLite with three indexes, in one run:
// appending N records of about 200 bytes, seeking random keys, reading a
// whole tag in order, and loading the same number of records into a fresh
// table in one bulk (ours: Table::beginBulkAppend, the non-unique tags built
// from sorted keys at the commit; SQLite: one transaction of inserts into a
// table without indexes, then the three CREATE INDEX, then COMMIT). Prints
// seconds, the ratio ours / SQLite, and the peak memory of each phase. Not a
// test; scripts/bench runs it.
//   index_bench [records] [seeks] [ours]   (defaults 1000000 and 100000;
//   "ours" skips SQLite, for profiling)
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "table/field_value.h"
#include "table/table.h"

namespace {

// Spreads consecutive row numbers over all 64 bits. Every step can be undone (an addition,
// xor-shifts, odd multipliers, all modulo 2^64), so different inputs give different outputs;
// repeats arise only where a caller reduces the result.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Row i, made on demand so the data set takes no memory of its own.
struct Row {
  // Each field is NUL-terminated text, which is what the SQLite binds with length -1 rely on.
  char code[16];
  char name[64];
  char city[48];
  char amount[24];
  char day[16];
  char notes[64];
};

// Depends on i alone, so both engines get identical rows and the seek phase can rebuild a key from
// its row number without keeping a list. The second hash starts 2^40 further on, which gives b
// bits unrelated to those of a for any realistic record count.
Row rowAt(std::uint64_t i) {
  Row r{};
  const std::uint64_t a = mix(i), b = mix(i + (1ULL << 40));
  // The remainder can repeat between rows, so codes are not guaranteed unique and both append
  // loops have to accept a duplicate. For a = 1234567890123 the code is K567890123.
  std::snprintf(r.code, sizeof r.code, "K%09llu", static_cast<unsigned long long>(a % 1000000000ULL));
  // Ending in i makes every name different, even where the three letters repeat.
  std::snprintf(r.name, sizeof r.name, "Patient %c%c%c %llu", 'A' + int(b % 26), 'a' + int((b >> 8) % 26),
                'a' + int((b >> 16) % 26), static_cast<unsigned long long>(i));
  std::snprintf(r.city, sizeof r.city, "City %llu", static_cast<unsigned long long>((b >> 24) % 5000));
  // The cast to signed comes before the subtraction, so small remainders turn negative instead of
  // wrapping. 250000 becomes -750000 and prints as -7500.00; the range is -10000.00 to 9999.99.
  std::snprintf(r.amount, sizeof r.amount, "%.2f", static_cast<double>(static_cast<long long>((b >> 32) % 2000000) - 1000000) / 100.0);
  // Years run from 1950 to 2019, and days stop at 28 so that the date exists in every month.
  std::snprintf(r.day, sizeof r.day, "%04d%02d%02d", 1950 + int((b >> 40) % 70), 1 + int((b >> 48) % 12),
                1 + int((b >> 52) % 28));
  std::snprintf(r.notes, sizeof r.notes, "Note %llu for the record", static_cast<unsigned long long>(a % 100000));
  return r;
}

// A code for row i of the bulk load that no other row below 10^9 has: the
// bulk commits all or nothing, and SQLite's CREATE UNIQUE INDEX refuses a
// table with a duplicate, so both sides get the same rows and keep them all.
// A four-round Feistel permutation of 30 bits keeps the order as scattered
// as rowAt's; values of 10^9 and above are permuted again until they fall
// below it, which keeps the mapping one to one.
std::uint32_t scatter30(std::uint32_t x) {
  std::uint32_t left = x >> 15, right = x & 0x7FFF;
  for (std::uint32_t round = 0; round < 4; ++round) {
    const std::uint32_t next = left ^ static_cast<std::uint32_t>(mix(right + (std::uint64_t{round} << 32)) & 0x7FFF);
    left = right;
    right = next;
  }
  return (left << 15) | right;
}

Row bulkRowAt(std::uint64_t i) {
  Row r = rowAt(i);
  std::uint32_t code = static_cast<std::uint32_t>(i);
  do code = scatter30(code);
  while (code >= 1000000000u);
  std::snprintf(r.code, sizeof r.code, "K%09u", code);
  return r;
}

double since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Peak resident memory since the last reset, in KiB.
long peakKb() {
  // Linux reports the peak as the VmHWM line. The 6 skips that label, and atol passes over the
  // blanks and stops at the unit. Without such a line the result is -1.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}
// Writing 5 sets the peak back to the current resident size, so a phase's figure still includes
// memory already held when it began. The temporary stream closes, and so flushes, within this
// statement.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Ends the whole run at the first failure, so no table of figures is printed after one.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "index_bench: %s failed\n", what);
    std::exit(1);
  }
}

void sqliteExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
    std::exit(1);
  }
}

// The table and its production index (CODE unique, UPPER(NAME), AMOUNT),
// opened alone (deny all), as a program filling a table holds it.
void createOurs(const std::filesystem::path& path, std::unique_ptr<dbase::Table>& table,
                std::unique_ptr<dbase::ProductionIndex>& index) {
  const std::vector<dbase::FieldDesc> fields = {{"CODE", 'C', 10, 0, 0},  {"NAME", 'C', 60, 0, 0},
                                                {"CITY", 'C', 40, 0, 0},  {"AMOUNT", 'N', 12, 2, 0},
                                                {"SEEN", 'D', 8, 0, 0},   {"NOTES", 'C', 60, 0, 0},
                                                {"ACTIVE", 'L', 1, 0, 0}, {"FILLER", 'C', 8, 0, 0}};
  dbase::TableOptions options;
  options.share = dbase::ShareMode::denyAll;
  check(dbase::Table::create(path.string(), fields, true, options, table) == dbase::Status::ok, "create");
  check(dbase::ProductionIndex::create(*table,
                                       {{"CODE", "CODE", "", true, false},
                                        {"NAME", "UPPER(NAME)", "", false, false},
                                        {"AMOUNT", "AMOUNT", "", false, false}},
                                       index) == dbase::Status::ok,
        "index create");
}

void storeRow(const dbase::Table& table, const Row& r, std::vector<uint8_t>& record) {
  const auto& f = table.fields();
  dbase::storeText(record, f[0], r.code);
  dbase::storeText(record, f[1], r.name);
  dbase::storeText(record, f[2], r.city);
  dbase::storeText(record, f[3], r.amount);
  dbase::storeText(record, f[4], r.day);
  dbase::storeText(record, f[5], r.notes);
  dbase::storeText(record, f[6], "T");
}

void sqliteOpen(const std::filesystem::path& path, sqlite3*& db) {
  check(sqlite3_open(path.string().c_str(), &db) == SQLITE_OK, "sqlite open");
  // The same memory for page caching as the production index gets.
  sqliteExec(db, "PRAGMA cache_size=-32768");
  sqliteExec(db,
             "CREATE TABLE t(code TEXT, name TEXT, city TEXT, amount REAL, seen TEXT, notes TEXT, active INTEGER,"
             " filler TEXT)");
}

void sqliteBind(sqlite3_stmt* insert, const Row& r) {
  sqlite3_bind_text(insert, 1, r.code, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, r.name, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 3, r.city, -1, SQLITE_TRANSIENT);
  sqlite3_bind_double(insert, 4, std::atof(r.amount));
  sqlite3_bind_text(insert, 5, r.day, -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 6, r.notes, -1, SQLITE_TRANSIENT);
}

constexpr const char* kSqliteIndexes =
    "CREATE UNIQUE INDEX t_code ON t(code); CREATE INDEX t_name ON t(upper(name));"
    "CREATE INDEX t_amount ON t(amount);";

// Times are in seconds and peaks in KiB. The SQLite members stay 0 when that half is skipped.
struct Phase {
  const char* name;
  double ours = 0;
  double sqlite = 0;
  long oursKb = 0;
  long sqliteKb = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const std::uint64_t seeks = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  const bool oursOnly = argc > 3 && std::string(argv[3]) == "ours";
  const auto dir = std::filesystem::temp_directory_path() / ("okv-index-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::vector<Phase> phases = {{"append"}, {"seek"}, {"ordered read"}, {"bulk load"}};
  // The bulk load's tables stay apart from the others, so that neither
  // phase meets the other's files in the system's cache.
  std::filesystem::create_directories(dir / "bulk");
  std::uint64_t checksum = 0;

  // ---- ours
  {
    std::unique_ptr<dbase::Table> table;
    std::unique_ptr<dbase::ProductionIndex> index;
    createOurs(dir / "BENCH.DBF", table, index);
    resetPeak();
    auto t0 = std::chrono::steady_clock::now();
    std::vector<uint8_t> record = table->blankRecord();
    for (std::uint64_t i = 0; i < records; ++i) {
      storeRow(*table, rowAt(i), record);
      uint32_t recNo = 0;
      const dbase::Status s = table->appendRecord(record, recNo);
      check(s == dbase::Status::ok || s == dbase::Status::duplicateKey, "append");
    }
    // Up to records and index on the disk, as SQLite's COMMIT is.
    check(table->sync() == dbase::Status::ok, "table sync");
    check(index->sync() == dbase::Status::ok, "index sync");
    phases[0].ours = since(t0);
    phases[0].oursKb = peakKb();

    resetPeak();
    dbase::mdx::MdxTag& code = index->findTag("CODE")->mdx();
    std::mt19937_64 rng(42);
    std::vector<uint8_t> read;
    t0 = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < seeks; ++i) {
      const Row r = rowAt(rng() % records);
      dbase::mdx::MdxCursor cursor(code);
      if (cursor.seek(r.code) == dbase::mdx::SeekResult::Found) {
        check(table->readRecord(cursor.recNo(), read) == dbase::Status::ok, "read");
        checksum += read[1];
      }
    }
    phases[1].ours = since(t0);
    phases[1].oursKb = peakKb();

    resetPeak();
    t0 = std::chrono::steady_clock::now();
    check(index->readInOrder(*index->findTag("NAME"),
                             [&](uint32_t, std::span<const uint8_t> record) {
                               checksum += record[12];
                               return true;
                             }) == dbase::Status::ok,
          "ordered read");
    phases[2].ours = since(t0);
    phases[2].oursKb = peakKb();
  }
  malloc_trim(0);

  // ---- ours, bulk load: the path `dbtool append` takes, up to the commit,
  // which ends with records, count and tags synced to the disk.
  {
    std::unique_ptr<dbase::Table> table;
    std::unique_ptr<dbase::ProductionIndex> index;
    createOurs(dir / "bulk" / "BULK.DBF", table, index);
    resetPeak();
    const auto t0 = std::chrono::steady_clock::now();
    check(table->beginBulkAppend() == dbase::Status::ok, "bulk begin");
    std::vector<uint8_t> record = table->blankRecord();
    for (std::uint64_t i = 0; i < records; ++i) {
      storeRow(*table, bulkRowAt(i), record);
      uint32_t recNo = 0;
      check(table->appendRecord(record, recNo) == dbase::Status::ok, "bulk append");
    }
    check(table->commitBulkAppend() == dbase::Status::ok, "bulk commit");
    phases[3].ours = since(t0);
    phases[3].oursKb = peakKb();
    check(table->recordCount() == records, "bulk record count");
    const std::vector<dbase::IndexProblem> problems = index->verify();
    for (const dbase::IndexProblem& p : problems) std::fprintf(stderr, "bulk load: tag %s: %s\n", p.tag.c_str(), p.text.c_str());
    check(problems.empty(), "bulk load verify");
  }

  // Hand our freed heap back so SQLite's peak is its own.
  malloc_trim(0);

  // ---- SQLite
  if (!oursOnly) {
    sqlite3* db = nullptr;
    sqliteOpen(dir / "bench.sqlite", db);
    sqliteExec(db, kSqliteIndexes);
    resetPeak();
    auto t0 = std::chrono::steady_clock::now();
    sqliteExec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO t VALUES(?,?,?,?,?,?,1,'')", -1, &insert, nullptr);
    for (std::uint64_t i = 0; i < records; ++i) {
      sqliteBind(insert, rowAt(i));
      check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteExec(db, "COMMIT");
    phases[0].sqlite = since(t0);
    phases[0].sqliteKb = peakKb();

    resetPeak();
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM t WHERE code = ?", -1, &query, nullptr);
    std::mt19937_64 rng(42);
    t0 = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < seeks; ++i) {
      const Row r = rowAt(rng() % records);
      sqlite3_bind_text(query, 1, r.code, -1, SQLITE_TRANSIENT);
      while (sqlite3_step(query) == SQLITE_ROW) checksum += static_cast<std::uint64_t>(sqlite3_column_bytes(query, 1));
      sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    phases[1].sqlite = since(t0);
    phases[1].sqliteKb = peakKb();

    resetPeak();
    t0 = std::chrono::steady_clock::now();
    sqlite3_prepare_v2(db, "SELECT * FROM t ORDER BY upper(name)", -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) checksum += static_cast<std::uint64_t>(sqlite3_column_bytes(query, 1));
    sqlite3_finalize(query);
    phases[2].sqlite = since(t0);
    phases[2].sqliteKb = peakKb();
    sqlite3_close(db);

    // Bulk load: the rows into a table without indexes, the indexes made
    // from them in the same transaction, one durable COMMIT.
    sqliteOpen(dir / "bulk" / "bulk.sqlite", db);
    resetPeak();
    t0 = std::chrono::steady_clock::now();
    sqliteExec(db, "BEGIN");
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,1,'')", -1, &insert, nullptr);
    for (std::uint64_t i = 0; i < records; ++i) {
      sqliteBind(insert, bulkRowAt(i));
      check(sqlite3_step(insert) == SQLITE_DONE, "sqlite bulk insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqliteExec(db, kSqliteIndexes);
    sqliteExec(db, "COMMIT");
    phases[3].sqlite = since(t0);
    phases[3].sqliteKb = peakKb();
    sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &query, nullptr);
    check(sqlite3_step(query) == SQLITE_ROW && std::uint64_t(sqlite3_column_int64(query, 0)) == records,
          "sqlite bulk count");
    sqlite3_finalize(query);
    sqlite3_close(db);
  }
  std::filesystem::remove_all(dir);

  std::printf("%llu records, %llu seeks (checksum %llu)\n", static_cast<unsigned long long>(records),
              static_cast<unsigned long long>(seeks), static_cast<unsigned long long>(checksum));
  std::printf("%-14s %10s %10s %8s %12s %12s\n", "phase", "ours s", "sqlite s", "ratio", "ours peak", "sqlite peak");
  for (const Phase& p : phases)
    std::printf("%-14s %10.3f %10.3f %8.2f %9ld MB %9ld MB\n", p.name, p.ours, p.sqlite, p.ours / p.sqlite,
                p.oursKb / 1024, p.sqliteKb / 1024);
  return 0;
}
