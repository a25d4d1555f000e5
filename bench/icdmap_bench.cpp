// icdmap over the whole ICD-9-CM code list (the 14,567 codes of the forward
// mapping, with periods, one per line in a file), the way a practice converts
// its old diagnoses, and over one code, the way a script asks: opening the
// data, every lookup, the CSV written. Each from the compact file (the build's
// share/data, as installed) and from the CMS files alone (read and parsed each
// run). The whole-process figures against the Python peer
// (bench/icdmap_dict.py) are taken from outside; see bench/README.md.
#include "icdmap_run.h"

#include "gem/code_text.h"
#include "gem/gem_reference.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

const std::string kData = ICDMAP_DATA_DIR;
const std::string kCompact = ICDMAP_COMPACT_DIR;

std::string icd9ListFile() {
  const std::string path = "/tmp/icdmap-bench-icd9-list.txt";
  std::set<std::string> codes;
  std::ifstream gem(kData + "2018_I9gem.txt");
  std::string source, target, flags;
  while (gem >> source >> target >> flags) codes.insert(source);
  std::ofstream out(path);
  for (const std::string& c : codes) out << gem::writtenForm(c, gem::CodeSystem::Icd9) << "\n";
  return path;
}

// Arg 0: the compact file; 1: the CMS files.
const std::string& folderOf(const benchmark::State& state) { return state.range(0) == 0 ? kCompact : kData; }

void BM_IcdmapOneCode(benchmark::State& state) {
  for (auto _ : state) {
    std::ostringstream out, err;
    if (icdmap::run({"250.00"}, out, err, folderOf(state)) != icdmap::kExitOk) state.SkipWithError(err.str().c_str());
  }
}
BENCHMARK(BM_IcdmapOneCode)->ArgName("cms")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IcdmapWholeIcd9List(benchmark::State& state) {
  const std::string list = icd9ListFile();
  size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out, err;
    const int rc = icdmap::run({"--file", list}, out, err, folderOf(state));
    if (rc != icdmap::kExitOk) state.SkipWithError(err.str().c_str());
    bytes = out.str().size();
  }
  state.counters["csv_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_IcdmapWholeIcd9List)->ArgName("cms")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_IcdmapWholeIcd9List_Json(benchmark::State& state) {
  const std::string list = icd9ListFile();
  for (auto _ : state) {
    std::ostringstream out, err;
    if (icdmap::run({"--format", "json", "--file", list}, out, err, folderOf(state)) != icdmap::kExitOk) {
      state.SkipWithError(err.str().c_str());
    }
  }
}
BENCHMARK(BM_IcdmapWholeIcd9List_Json)->ArgName("cms")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The part of the run that is not reading the files: lookups and CSV only.
void BM_IcdmapLookupsOnly(benchmark::State& state) {
  const auto reference = gem::GemReference::load(kData, gem::Direction::Forward);
  std::set<std::string> codes;
  std::ifstream gem(kData + "2018_I9gem.txt");
  std::string source, target, flags;
  while (gem >> source >> target >> flags) codes.insert(source);
  for (auto _ : state) {
    size_t rows = 0;
    for (const std::string& c : codes) rows += reference.translate(c).rows.size();
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_IcdmapLookupsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
