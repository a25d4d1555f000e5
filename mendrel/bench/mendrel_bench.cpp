// Speed of the two operations a user waits for: one ICD-9 lookup, and one
// refresh of the diagnosis list, on the real CMS table and on a synthetic
// table of 1,000,000 records (100,000 of them in region 1).
//
// Targets: a lookup within 1 ms; a refresh of 100,000 listed lines within 150 ms.
// The tables are built once into MENDREL_BENCH_DIR (default: a folder under
// the system's temporary folder) and reused by later runs.
#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/dx_list.h"
#include "mendrel/core/lookup.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/cms/cms_codes.h"
#include "mendrel/core/cms/tables.h"
#include "mendrel/core/mapper/mapper.h"
#include "mendrel/ui/MendrelWindow.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>

#include <cstdio>
#include <cstdlib>

namespace {

std::string benchFolder(const char* name) {
  const char* env = std::getenv("MENDREL_BENCH_DIR");
  const QString base = env != nullptr ? QString::fromLocal8Bit(env) : QDir::tempPath() + "/mendrel-bench";
  const QString folder = base + "/" + name + "/";
  QDir().mkpath(folder + "data");
  return folder.toStdString();
}

// Builds the product tables in `folder` from `makeRows()` unless they are there already.
void ensureTables(const std::string& folder, std::vector<mendrel::cms::MappingRow> (*makeRows)()) {
  if (QFile::exists(QString::fromStdString(folder + "data/ICD-10.MDX"))) return;
  const std::vector<mendrel::cms::MappingRow> rows = makeRows();
  CODE4 engine = code4initVB();
  std::string error;
  std::vector<std::string> names;
  for (int n = 1; n <= 13; ++n) names.push_back("Region " + std::to_string(n));
  if (!mendrel::cms::writeMappingTable(engine, folder + "data/ICD-10", rows, &error) ||
      !mendrel::cms::writeRegionTable(engine, folder + "data/ICDCAT-10", names, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    std::exit(1);
  }
  code4initUndo(engine);
}

std::vector<mendrel::cms::MappingRow> realRows() {
  const std::string data = MENDREL_CMS_DATA_DIR "/";
  return mendrel::cms::mappingRowsFromGem(mendrel::cms::readGemFile(data + "2018_I9gem.txt"),
                                          mendrel::cms::readIcd10ShortTitles(data + "icd10cm_order_2018.txt.gz"));
}

std::vector<mendrel::cms::MappingRow> syntheticRows() {
  std::vector<mendrel::cms::MappingRow> rows;
  rows.reserve(1000000);
  char icd9[16], icd10[16], desc[48];
  for (int i = 0; i < 1000000; ++i) {
    std::snprintf(icd9, sizeof icd9, "%03d.%02d", (i / 100) % 1000, i % 100);
    std::snprintf(icd10, sizeof icd10, "S%02d.%04d", (i / 10000) % 100, i % 10000);
    std::snprintf(desc, sizeof desc, "Synthetic diagnosis %07lld", (i * 7919LL) % 1000000);
    rows.push_back({icd9, mendrel::icdUp(icd10), desc, i % 10 == 0 ? 1 : 2 + i % 12});
  }
  return rows;
}

// A running Mendrel on a product folder.
struct Program {
  explicit Program(const std::string& folder) {
    state.exeFolder = folder;
    installDBsupportPolicy(mapperPolicy(state.dataFolder, state.devMode, dialogs));
    window = std::make_unique<mendrel::MendrelWindow>(state, dialogs, opener, [] { return code4initVB(); });
    window->startUp();
  }
  mendrel::ProgramState state;
  ui::ScriptedDialogs dialogs;
  shell::RecordingDocumentOpener opener;
  std::unique_ptr<mendrel::MendrelWindow> window;
};

Program& realProgram() {
  static const std::string folder = [] {
    const std::string f = benchFolder("real");
    ensureTables(f, realRows);
    return f;
  }();
  static Program* program = new Program(folder);  // outlives QApplication's end: never destroyed
  return *program;
}

Program& syntheticProgram() {
  static const std::string folder = [] {
    const std::string f = benchFolder("synthetic");
    ensureTables(f, syntheticRows);
    return f;
  }();
  static Program* program = new Program(folder);
  return *program;
}

void lookup(benchmark::State& s, Program& program, const std::string& code) {
  size_t lines = 0;
  for (auto _ : s) {
    const auto result = mendrel::lookupIcd9(program.state.mapping, code);
    lines = result.lines.size();
    benchmark::DoNotOptimize(lines);
  }
  s.counters["lines"] = static_cast<double>(lines);
}

void refresh(benchmark::State& s, Program& program, const char* regionOption) {
  program.window->findChild<QRadioButton*>(regionOption)->setChecked(true);
  for (auto _ : s) program.window->readDxList(0);
  s.counters["records"] = static_cast<double>(d4recCountDo(program.state.mapping));
}

// The same refresh with the window on screen, up to the list's first paint
// (the list lays out its lines once the refresh has returned).
void refreshShown(benchmark::State& s, Program& program, const char* regionOption) {
  program.window->findChild<QRadioButton*>(regionOption)->setChecked(true);
  program.window->show();
  QCoreApplication::processEvents();
  for (auto _ : s) {
    program.window->readDxList(0);
    QCoreApplication::processEvents();
  }
  program.window->hide();
  QCoreApplication::processEvents();
  s.counters["records"] = static_cast<double>(d4recCountDo(program.state.mapping));
}

// The engine's part of a refresh: every record in the sort's order, read
// and nothing more, in one read run.
void tagWalk(benchmark::State& s, Program& program, const char* tag) {
  DATA4 mapping = program.state.mapping;
  long records = 0;
  for (auto _ : s) {
    d4optimize(mapping, OPT4ALL);
    d4tagSelect(mapping, d4tag(mapping, tag));
    records = 0;
    for (int r = d4top(mapping); r == 0; r = d4skip(mapping, 1)) ++records;
    d4optimize(mapping, OPT4OFF);
  }
  s.counters["records"] = static_cast<double>(records);
}

// The refresh's lines without the list box: what the window adds is the rest.
// Like the window, each refresh reuses the memory of the lines before.
void BM_DxLinesSynthetic_Region1(benchmark::State& s) {
  Program& program = syntheticProgram();
  mendrel::selectDxTag(program.state.mapping, mendrel::DxSort::Alphabetical);
  mendrel::DxRecords records;
  for (auto _ : s) mendrel::readDxRecords(program.state.mapping, mendrel::DxSort::Alphabetical, 1, {}, {}, records);
  s.counters["lines"] = static_cast<double>(records.lines.size());
}

void BM_LookupReal_OneCode(benchmark::State& s) { lookup(s, realProgram(), "001.0 "); }
void BM_LookupReal_MostCodes(benchmark::State& s) { lookup(s, realProgram(), "V54.12"); }
void BM_LookupSynthetic(benchmark::State& s) { lookup(s, syntheticProgram(), "500.00"); }
void BM_RefreshReal_AllRegions(benchmark::State& s) { refresh(s, realProgram(), "Option1_13"); }
void BM_RefreshSynthetic_Region1(benchmark::State& s) { refresh(s, syntheticProgram(), "Option1_0"); }
void BM_RefreshShownSynthetic_Region1(benchmark::State& s) { refreshShown(s, syntheticProgram(), "Option1_0"); }

void BM_TagWalkSynthetic_Description(benchmark::State& s) { tagWalk(s, syntheticProgram(), "DESC_TAG"); }
void BM_TagWalkSynthetic_Icd9(benchmark::State& s) { tagWalk(s, syntheticProgram(), "ICD9_TAG"); }

BENCHMARK(BM_LookupReal_OneCode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupReal_MostCodes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupSynthetic)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RefreshReal_AllRegions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshSynthetic_Region1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshShownSynthetic_Region1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DxLinesSynthetic_Region1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagWalkSynthetic_Description)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TagWalkSynthetic_Icd9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fflush(stdout);
  std::_Exit(0);  // the programs' windows are not torn down after the application

}
