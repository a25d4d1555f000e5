// The repair (header check, TEMP creation, copy, swap) of a big table with
// three tags and a memo field, beside a streaming copy of the same files
// through user space (cat into new files) in the same run.
//
// The streaming copy leaves its files in the page cache and deletes nothing;
// the repair must put its files on disk and replace the old ones. So the same
// run also measures a durable copy: cat into new files, flush them, rename
// them over the old files and flush the folder, which is the least any safe
// replacement of these files costs on this disk.
//
// Targets: the repair takes at most 1.3 times the durable copy
// (x_durable_copy), and its peak memory stays under 64 MB whatever the
// table's size. Each repair runs in a child process so its peak memory
// (ru_maxrss) and processor time are its own. Processor times (cpu_s and
// user_s of the repair, durable_cpu_s of the cat processes and the flushes)
// compare the two sides on a machine whose other load moves the wall times.
//
//   fennick_bench [--benchmark_...]     FENNICK_BENCH_RECORDS=n (default 1000000)
//                                       FENNICK_BENCH_DIR=folder for the kept tables
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <vector>

#include "FileNames.h"
#include "OkOperation.h"
#include "SafeSwap.h"
#include "TableFixture.h"
#include "temp_folder.h"

extern char** environ;

namespace fennick {
namespace {

namespace fs = std::filesystem;
using testing::EngineScope;

class QuietView : public MainView {
 public:
  std::string folder;
  void setPanel(int, const std::string&) override {}
  void setProgress(float) override {}
  void setBusyPointer(bool) override {}
  std::string fileListFolder() override { return folder; }
  std::optional<std::string> selectedFile() override { return std::string("BIG.DBF"); }
  MemoMode memoMode() override { return MemoMode::DontCompress; }
  void setInputEnabled(bool) override {}
  void refreshFileList() override {}
};

long recordsWanted() {
  const char* env = std::getenv("FENNICK_BENCH_RECORDS");
  return env ? std::atol(env) : 1000000L;
}

// The pristine table, built in a child process and kept between runs in
// $FENNICK_BENCH_DIR (default: the temporary folder's fennick-bench), one
// folder per record count. It is built beside its final name and renamed
// into place, so an interrupted build is never taken for a finished one.
std::string pristineFolder() {
  static std::string folder;
  if (!folder.empty()) return folder;
  const char* env = std::getenv("FENNICK_BENCH_DIR");
  const fs::path base = env != nullptr ? fs::path(env) : fs::temp_directory_path() / "fennick-bench";
  const fs::path done = base / std::to_string(recordsWanted());
  folder = done.string() + "/";
  if (fs::exists(done)) return folder;
  const fs::path building = base / (std::to_string(recordsWanted()) + ".building");
  fs::remove_all(building);
  fs::create_directories(building);
  const pid_t child = fork();
  if (child == 0) {
    ui::ScriptedDialogs dialogs;
    EngineScope engine(dialogs);
    std::vector<FIELD4INFO> fields = {{"ID", 'C', 8, 0}, {"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0},
                                      {"AMOUNT", 'N', 10, 2}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
    std::vector<TAG4INFO> tags = {{"ID_TAG", "ID", nullptr, r4unique, 0},
                                  {"NAME_TAG", "NAME", nullptr, 0, 0},
                                  {"CITY_TAG", "CITY", nullptr, 0, 0},
                                  {nullptr, nullptr, nullptr, 0, 0}};
    DATA4 t = d4create(engineHandle, building.string() + "/BIG", fields.data(), tags.data());
    if (!t) _exit(2);
    const long n = recordsWanted();
    for (long i = 1; i <= n; ++i) {
      char id[32];
      std::snprintf(id, sizeof id, "%08ld", i % 100000000L);
      FieldList f{id, "Name " + std::to_string(i * 7919 % n), "City " + std::to_string(i % 500),
                  std::to_string(i % 100000) + ".25", i % 3 == 0 ? "memo text of record " + std::to_string(i) : ""};
      int32_t rec = 0;
      PutFlds(t, rec, f);
    }
    d4close(t);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "building the table failed\n";
    std::exit(1);
  }
  fs::rename(building, done);
  return folder;
}

void copyPristineTo(const std::string& work) {
  for (const auto& e : fs::directory_iterator(pristineFolder()))
    fs::copy_file(e.path(), work + e.path().filename().string(), fs::copy_options::overwrite_existing);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Processor time (user and system) this thread has used so far.
double threadCpu() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall time of a copy and the processor time its processes used (the
// kernel's own writeback threads are not counted, on either side).
struct Timing {
  double wall = 0;
  double cpu = 0;
};

// Streams the pristine table's files through cat into `into`, each under its
// own name with `prefix` before it, replacing what is there; the times of
// the whole copy.
Timing catCopy(const std::string& into, const std::string& prefix = "") {
  Timing t;
  const auto start = std::chrono::steady_clock::now();
  for (const auto& e : fs::directory_iterator(pristineFolder())) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = into + prefix + e.path().filename().string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string in = e.path().string();
    char* argv[] = {const_cast<char*>("cat"), in.data(), nullptr};
    pid_t pid = 0;
    posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    t.cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  t.wall = seconds(std::chrono::steady_clock::now() - start);
  return t;
}

// Puts the files cat wrote under `prefix` in `folder` on disk and renames them
// over the files of the same names without it; the times it took.
Timing flushAndReplace(const std::string& folder, const std::string& prefix) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = threadCpu();
  for (const auto& e : fs::directory_iterator(pristineFolder()))
    if (!flushFile(folder + prefix + e.path().filename().string())) std::cerr << "flush failed\n";
  for (const auto& e : fs::directory_iterator(pristineFolder()))
    fs::rename(folder + prefix + e.path().filename().string(), folder + e.path().filename().string());
  if (!flushFolder(folder)) std::cerr << "flushing the folder failed\n";
  return {seconds(std::chrono::steady_clock::now() - start), threadCpu() - cpuBefore};
}

void BM_StreamingCopy(benchmark::State& state) {
  okv::test::TempFolder work;
  for (auto _ : state) state.SetIterationTime(catCopy(work.slashed()).wall);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each repair is measured right after a streaming and a durable copy of the
// same files, so the three meet the machine in the same state (its speed
// changes over minutes).
void BM_Repair(benchmark::State& state) {
  okv::test::TempFolder work;
  okv::test::TempFolder catWork;
  long peakKb = 0;
  std::vector<double> ratios, durableRatios, repairs, cats, durables, cpus, users, durableCpus;
  for (auto _ : state) {
    state.PauseTiming();
    copyPristineTo(work.slashed());
    copyPristineTo(catWork.slashed());
    // A table to repair has long been on disk: its copy's writes must not be
    // left for the repair's syncs to pay for, and deleting its old files then
    // costs what it costs on a user's disk.
    sync();
    const Timing catTimes = catCopy(catWork.slashed(), "new_");
    const Timing replaceTimes = flushAndReplace(catWork.slashed(), "new_");
    const double cat = catTimes.wall;
    const double durable = cat + replaceTimes.wall;
    sync();  // the copies' writes are not the repair's to pay for
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
      ui::ScriptedDialogs dialogs;
      EngineScope engine(dialogs);
      QuietView view;
      view.folder = work.slashed();
      TruncateState truncate;
      runOkOperation(truncate, dialogs, view);
      _exit(dialogs.calls.size() == 1 && dialogs.calls[0].text == "File successfully processed." ? 0 : 3);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double s = seconds(std::chrono::steady_clock::now() - start);
    state.SetIterationTime(s);
    peakKb = std::max(peakKb, usage.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the repair did not succeed");
    // Processor time of the repair alone (all its threads): steadier than
    // the wall time on a busy machine.
    cpus.push_back(seconds(usage.ru_utime) + seconds(usage.ru_stime));
    users.push_back(seconds(usage.ru_utime));
    durableCpus.push_back(catTimes.cpu + replaceTimes.cpu);
    repairs.push_back(s);
    cats.push_back(cat);
    durables.push_back(durable);
    ratios.push_back(s / cat);
    durableRatios.push_back(s / durable);
  }
  state.counters["x_streaming_copy"] = median(ratios);
  state.counters["x_best"] = ratios.empty() ? 0 : *std::min_element(ratios.begin(), ratios.end());
  state.counters["x_durable_copy"] = median(durableRatios);
  state.counters["repair_s"] = median(repairs);
  state.counters["cat_s"] = median(cats);
  state.counters["durable_s"] = median(durables);
  state.counters["cpu_s"] = median(cpus);
  state.counters["user_s"] = median(users);
  state.counters["durable_cpu_s"] = median(durableCpus);
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["records"] = static_cast<double>(recordsWanted());
}

BENCHMARK(BM_StreamingCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Repair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace fennick

BENCHMARK_MAIN();
