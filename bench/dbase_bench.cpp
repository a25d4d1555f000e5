// Append and sequential read through the engine, on tables in the system's temp folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "table/field_value.h"
#include "table/table.h"
#include "table/table_paths.h"

namespace {

// The process id keeps two runs at the same time from using the same file. The name brings its own
// extension: in process 412, "append.dbf" gives okv-bench-412append.dbf.
std::string benchPath(const char* name) {
  return (std::filesystem::temp_directory_path() / ("okv-bench-" + std::to_string(getpid()) + name)).string();
}

// Also removes the memo file beside the table. A table without a memo field needs no special case,
// since filesystem::remove returns false for a file that is not there.
void removeTable(const std::string& path) {
  std::filesystem::remove(path);
  std::filesystem::remove(dbase::withExtension(path, ".DBT"));
}

// Returns null when the create fails, which callers test before use. NOTES goes last, so fields 0
// to 4 are the same with and without a memo and BM_Append can reach it as field 5.
std::unique_ptr<dbase::Table> createTable(const std::string& path, bool withMemo) {
  std::vector<dbase::FieldDesc> f = {{"CODE", 'C', 8, 0, 0},
                                     {"DESCR", 'C', 60, 0, 0},
                                     {"AMOUNT", 'N', 10, 2, 0},
                                     {"SEEN", 'D', 8, 0, 0},
                                     {"ACTIVE", 'L', 1, 0, 0}};
  if (withMemo) f.push_back({"NOTES", 'M', 10, 0, 0});
  std::unique_ptr<dbase::Table> t;
  if (dbase::Table::create(path, f, true, {}, t) != dbase::Status::ok) return nullptr;
  return t;
}

std::vector<uint8_t> sampleRecord(const dbase::Table& t, int i) {
  std::vector<uint8_t> r = t.blankRecord();
  dbase::storeText(r, t.fields()[0], "C" + std::to_string(i));
  dbase::storeText(r, t.fields()[1], "Description of record " + std::to_string(i));
  // Ten characters, the full width of AMOUNT, with the number already right-aligned.
  dbase::storeText(r, t.fields()[2], "    123.45");
  dbase::storeText(r, t.fields()[3], "20240315");
  dbase::storeText(r, t.fields()[4], "T");
  return r;
}

// Appends with every lock taken and the header rewritten, as a shared table
// needs; the argument: a memo with every n-th record (0: no memo field).
void BM_Append(benchmark::State& state) {
  const int memoEvery = static_cast<int>(state.range(0));
  const bool withMemo = memoEvery != 0;
  const std::string path = benchPath("append.dbf");
  auto t = createTable(path, withMemo);
  if (!t) {
    state.SkipWithError("cannot create the table");
    return;
  }
  const std::string memo(300, 'm');
  int i = 0;
  for (auto _ : state) {
    std::vector<uint8_t> r = sampleRecord(*t, i++);
    // sampleRecord has already moved i on, so with an argument of 3 the third, sixth and ninth
    // records get a memo. withMemo comes first, since a memoEvery of 0 would divide by zero.
    if (withMemo && i % memoEvery == 0) {
      uint32_t block = 0;
      t->writeMemo(memo, block);
      // The memo is written before its record because the record has to carry the block number.
      dbase::storeText(r, t->fields()[5], dbase::formatMemoPointer(block));
    }
    uint32_t recNo = 0;
    if (t->appendRecord(r, recNo) != dbase::Status::ok) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
  // Destroy the table before its files are removed.
  t.reset();
  removeTable(path);
}
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->Arg(3);

void BM_SequentialRead(benchmark::State& state) {
  const std::string path = benchPath("read.dbf");
  auto t = createTable(path, false);
  if (!t) {
    state.SkipWithError("cannot create the table");
    return;
  }
  const auto count = static_cast<uint32_t>(state.range(0));
  // Filling the table stays outside the timed loop, so only reads are measured.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t recNo = 0;
    t->appendRecord(sampleRecord(*t, int(i)), recNo);
  }
  std::vector<uint8_t> rec;
  for (auto _ : state) {
    // Record numbers start at 1. One iteration is a whole pass, hence the items processed are
    // iterations times count.
    for (uint32_t n = 1; n <= count; ++n) {
      if (t->readRecord(n, rec) != dbase::Status::ok) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(rec.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  t.reset();
  removeTable(path);
}
BENCHMARK(BM_SequentialRead)->Arg(10000);

}  // namespace
