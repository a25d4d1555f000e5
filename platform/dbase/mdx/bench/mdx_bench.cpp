// Index-side timing: 1,000,000 appended records with three tags (character,
// numeric, date), 100,000 random seeks and one full ordered read, beside
// SQLite doing the same with three indexes in one transaction. Prints
// seconds, ratios (ours / SQLite) and peak memory. Not a test.

#include "mdx.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace dbase::mdx;

namespace {

struct Row {
  std::string code;  // C(10), in random order
  double amount;
  double day;
};

// A pure function of x: the same input gives the same output, and unsigned arithmetic wraps on
// overflow by definition. That lets any row be made again later without storing it.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Row i, made on demand so the data set takes no memory of its own.
Row rowAt(std::size_t i) {
  // Three neighbouring inputs per row keep the columns independent: row 0 uses 0, 1 and 2, row 1
  // uses 3, 4 and 5, so no input is shared between rows.
  const std::uint64_t a = mix(3 * i), b = mix(3 * i + 1), c = mix(3 * i + 2);
  char buf[16];
  // Zero padding to ten digits makes byte order equal numeric order, and fills the C(10) key
  // exactly. The remainder is at most 9999999999, so ten digits and the terminator fit in buf.
  std::snprintf(buf, sizeof buf, "%010llu", static_cast<unsigned long long>(a % 10000000000ULL));
  // The remainder becomes signed before the subtraction, since an unsigned one would wrap below
  // zero. A remainder of 5 gives -999995, hence -9999.95; the range is -10000.00 to 9999.99. Days
  // run from 2440000 to 2469999.
  return {buf, static_cast<double>(static_cast<long long>(b % 2000000) - 1000000) / 100.0,
          2440000.0 + static_cast<double>(c % 30000)};
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void sqliteExec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    std::exit(1);
  }
}

// ru_maxrss is a high-water mark, in kilobytes on Linux, and it never falls. It has to be read
// before SQLite runs, or SQLite's memory would count as ours.
long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 1000000;
  const std::size_t seeks = 100000;
  MdxOptions options;
  if (argc > 2) options.cacheBytes = std::stoul(argv[2]) << 20;  // cache size in MB
  // The process id keeps two runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("okv-mdx-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string payload(170, 'x');  // the rest of a ~200-byte record, for SQLite's rows
  // A fixed seed gives the same probes on every run, and both engines look up this same list.
  std::mt19937 rng(7);
  std::vector<std::size_t> probe(seeks);
  for (auto& p : probe) p = rng() % n;

  // --- ours
  auto t0 = std::chrono::steady_clock::now();
  {
    std::unique_ptr<MdxFile> made;
    if (MdxFile::create(dir / "BENCH.MDX", 0x1B, made, options) != Status::ok) return 1;
    MdxFile& mdx = *made;
    TagSpec code{"CODE", "CODE", "", KeyType::Character, 10, false, false};
    TagSpec amount{"AMOUNT", "AMOUNT", "", KeyType::Numeric, 0, false, false};
    TagSpec seen{"SEEN", "SEEN", "", KeyType::Date, 0, false, false};
    MdxTag *ap = nullptr, *bp = nullptr, *cp = nullptr;
    if (mdx.addTag(code, &ap) != Status::ok || mdx.addTag(amount, &bp) != Status::ok ||
        mdx.addTag(seen, &cp) != Status::ok)
      return 1;
    MdxTag &a = *ap, &b = *bp, &c = *cp;
    for (std::size_t i = 0; i < n; ++i) {
      // Record numbers start at 1, while rows count from 0.
      const auto rec = static_cast<std::uint32_t>(i + 1);
      const Row r = rowAt(i);
      a.insert(r.code, rec);
      b.insert(encodeNumericKey(r.amount, 10), rec);
      c.insert(encodeDateKey(r.day), rec);
    }
    // Closing is inside the timed part, as COMMIT is for SQLite, so work put off until then is
    // counted too.
    if (mdx.close() != Status::ok) return 1;
  }
  const double oursAppend = seconds(t0);
  const long oursPeak = peakKb();
  double oursSeek = 0, oursScan = 0;
  {
    std::unique_ptr<MdxFile> opened;
    if (MdxFile::open(dir / "BENCH.MDX", OpenMode::ReadOnly, opened, options) != Status::ok) return 1;
    MdxFile& mdx = *opened;
    MdxTag& a = *mdx.tag("CODE");
    MdxCursor cursor(a);
    t0 = std::chrono::steady_clock::now();
    std::size_t found = 0;
    // Making the row is part of the measured time here and in SQLite's seek loop, so it weighs on
    // both sides alike.
    for (std::size_t p : probe) found += cursor.seek(rowAt(p).code) == SeekResult::Found;
    oursSeek = seconds(t0);
    t0 = std::chrono::steady_clock::now();
    std::size_t walked = 0;
    for (bool ok = cursor.first(); ok; ok = cursor.next()) ++walked;
    oursScan = seconds(t0);
    // Each probe names a row that was inserted, so every seek must hit and the walk must meet all
    // n entries. A mismatch means the timings compare different work; it is printed and the run
    // goes on.
    if (found != seeks || walked != n) std::fprintf(stderr, "ours: found %zu walked %zu\n", found, walked);
  }

  // --- SQLite
  sqlite3* db = nullptr;
  sqlite3_open((dir / "bench.sqlite").c_str(), &db);
  t0 = std::chrono::steady_clock::now();
  sqliteExec(db, "CREATE TABLE t(code TEXT, amount REAL, seen REAL, rest TEXT)");
  // The indexes exist before the first row, so SQLite maintains them insert by insert, like the
  // three tags.
  sqliteExec(db, "CREATE INDEX t_code ON t(code)");
  sqliteExec(db, "CREATE INDEX t_amount ON t(amount)");
  sqliteExec(db, "CREATE INDEX t_seen ON t(seen)");
  // One transaction for all rows; otherwise each INSERT would commit on its own and the commits
  // would dominate the time.
  sqliteExec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?)", -1, &ins, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const Row r = rowAt(i);
    // r ends with each pass, so SQLite must take its own copy (SQLITE_TRANSIENT). The payload
    // outlives the statement and can be bound by pointer, which spares a copy per row.
    sqlite3_bind_text(ins, 1, r.code.c_str(), static_cast<int>(r.code.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(ins, 2, r.amount);
    sqlite3_bind_double(ins, 3, r.day);
    sqlite3_bind_text(ins, 4, payload.c_str(), static_cast<int>(payload.size()), SQLITE_STATIC);
    sqlite3_step(ins);
    // A statement must be reset after stepping before new values can be bound to it.
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  sqliteExec(db, "COMMIT");
  const double liteAppend = seconds(t0);
  sqlite3_stmt* sel = nullptr;
  sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE code = ?", -1, &sel, nullptr);
  t0 = std::chrono::steady_clock::now();
  for (std::size_t p : probe) {
    const Row r = rowAt(p);
    sqlite3_bind_text(sel, 1, r.code.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(sel);
    sqlite3_reset(sel);
  }
  const double liteSeek = seconds(t0);
  sqlite3_finalize(sel);
  // An SQLite index entry holds the column and the rowid, so this query can be answered from
  // t_code alone, without visiting the table rows. That matches a walk along one tag.
  sqlite3_prepare_v2(db, "SELECT code, rowid FROM t ORDER BY code", -1, &sel, nullptr);
  t0 = std::chrono::steady_clock::now();
  while (sqlite3_step(sel) == SQLITE_ROW) {
  }
  const double liteScan = seconds(t0);
  sqlite3_finalize(sel);
  sqlite3_close(db);

  std::printf("%-28s %10s %10s %8s\n", "work", "ours s", "sqlite s", "ratio");
  std::printf("%-28s %10.3f %10.3f %8.2f\n", "append, 3 tags/indexes", oursAppend, liteAppend, oursAppend / liteAppend);
  std::printf("%-28s %10.3f %10.3f %8.2f\n", "100000 random seeks", oursSeek, liteSeek, oursSeek / liteSeek);
  std::printf("%-28s %10.3f %10.3f %8.2f\n", "ordered read of one tag", oursScan, liteScan, oursScan / liteScan);
  std::printf("peak memory after our append: %.1f MB; MDX size %.1f MB\n", oursPeak / 1024.0,
              static_cast<double>(std::filesystem::file_size(dir / "BENCH.MDX")) / 1048576.0);
  // Must come after the report, which still asks for the size of BENCH.MDX.
  std::filesystem::remove_all(dir);
  return 0;
}
