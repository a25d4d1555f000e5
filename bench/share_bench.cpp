// Appends to one shared table by 1, 2 and 4 writer processes at once. Each
// writer is a forked process that opens the table as the programs at a
// practice do (deny none, the default) with its production index, and
// appends the same number of records; records are about 120 bytes, every
// fourth has a memo, and the index has three tags (a unique ID, STR(N,8),
// one with a FOR clause). For each writer count it prints the records per
// second over all writers, the wall time and the latency of one append
// (memo included), then opens the table afresh and checks it: the index's
// verify(), the record count, and every appended record there once with its
// bytes and memo. Refused appends and a check that fails are counted and
// printed; the check runs in a process of its own, so that even a crash in
// it is only reported.
//
// A shared opener writes each append through to the files but never syncs:
// these figures are not those of a durable append.
//   share_bench [records-per-writer]   (default 5000)
// Not a test; scripts/bench runs it.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "index/production_index.h"
#include "table/field_value.h"
#include "table/table.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWriterCounts[] = {1, 2, 4};
constexpr int kMaxWriters = 4;
constexpr int kStatusSlots = 64;  // refusals counted by status; the last slot takes any beyond
// A writer stops appending after this long (a lock that is never released
// makes every append wait its full lock wait); the run is then reported as
// cut short. Writers still running well after it are killed.
constexpr double kWriterSeconds = 45;
constexpr double kKillSeconds = 120;

const std::vector<dbase::FieldDesc>& benchFields() {
  static const std::vector<dbase::FieldDesc> fields = {
      {"ID", 'C', 10, 0, 0},     {"N", 'N', 8, 0, 0},    {"NAME", 'C', 40, 0, 0},   {"CITY", 'C', 32, 0, 0},
      {"AMOUNT", 'N', 10, 2, 0}, {"SEEN", 'D', 8, 0, 0}, {"ACTIVE", 'L', 1, 0, 0}, {"NOTES", 'M', 10, 0, 0}};
  return fields;
}
constexpr int kNotesField = 7;

size_t recordBytes() {
  size_t bytes = 1;  // the deletion mark
  for (const dbase::FieldDesc& f : benchFields()) bytes += f.length;
  return bytes;
}

const std::vector<dbase::TagLayout>& benchTags() {
  static const std::vector<dbase::TagLayout> tags = {{"ID", "ID", "", true, false},
                                                     {"N", "STR(N,8)", "", false, false},
                                                     {"CITY", "UPPER(CITY)", "AMOUNT > 0", false, false}};
  return tags;
}

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

bool hasMemo(std::uint64_t i) { return i % 4 == 3; }

// Record i of writer w, all fields but the memo pointer (left blank). The ID
// carries the writer, so IDs are unique across writers.
void fillRecord(const std::vector<dbase::FieldDesc>& f, int w, std::uint64_t i, std::vector<uint8_t>& record) {
  const std::uint64_t a = mix((static_cast<std::uint64_t>(w) << 40) + i), b = mix(a);
  char text[64];
  std::fill(record.begin(), record.end(), ' ');
  std::snprintf(text, sizeof text, "W%d%08llu", w, static_cast<unsigned long long>(i));
  dbase::storeText(record, f[0], text);
  std::snprintf(text, sizeof text, "%8llu", static_cast<unsigned long long>(a % 100000000ULL));
  dbase::storeText(record, f[1], text);
  std::snprintf(text, sizeof text, "Patient %c%c%c %llu", 'A' + int(b % 26), 'a' + int((b >> 8) % 26),
                'a' + int((b >> 16) % 26), static_cast<unsigned long long>(i));
  dbase::storeText(record, f[2], text);
  std::snprintf(text, sizeof text, "City %llu", static_cast<unsigned long long>((b >> 24) % 500));
  dbase::storeText(record, f[3], text);
  std::snprintf(text, sizeof text, "%10.2f",
                static_cast<double>(static_cast<long long>((b >> 32) % 2000000) - 1000000) / 100.0);
  dbase::storeText(record, f[4], text);
  std::snprintf(text, sizeof text, "%04d%02d%02d", 1950 + int((b >> 40) % 70), 1 + int((b >> 48) % 12),
                1 + int((b >> 52) % 28));
  dbase::storeText(record, f[5], text);
  dbase::storeText(record, f[6], (b >> 56) % 2 ? "T" : "F");
}

// The memo of record i of writer w (about 300 bytes: one block); empty when it has none.
std::string memoText(int w, std::uint64_t i) {
  if (!hasMemo(i)) return {};
  std::string text = "Visit of W" + std::to_string(w) + "-" + std::to_string(i) + ".";
  while (text.size() < 300) text += " Seen, treated, sent home; next visit in " + std::to_string(mix(i) % 52) + " weeks.";
  return text;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// ---- what the processes hand back (in memory shared across fork)

struct WriterResult {
  int openStatus;  // Status of the table's open, then of the index's
  int indexOpenStatus;
  bool stoppedEarly;
  std::uint64_t attempted;
  std::uint64_t appended;
  std::uint64_t refused[kStatusSlots];
  double seconds;  // from the start signal to the table closed
};

struct CheckResult {
  bool finished;
  int tableStatus;
  int indexStatus;  // of ProductionIndex::open; needsRebuild: opened for rebuild all the same
  std::uint64_t problems;
  char firstProblem[200];
  std::uint32_t recordCount;
  std::uint32_t recordsInFile;
  bool partialRecord;
  std::uint64_t missing;     // appended (ok) but not in the table
  std::uint64_t duplicated;  // there more than once
  std::uint64_t unexpected;  // refused, yet there; or an ID no writer appended
  std::uint64_t wrongBytes;  // there, but its bytes differ from what was appended
  std::uint64_t badMemos;    // memo unreadable or not the text written
  std::uint64_t unreadable;  // records the table could not read
};

struct Shared {
  WriterResult writers[kMaxWriters];
  CheckResult check;
};

template <typename T>
T* sharedArray(size_t count) {
  void* p = mmap(nullptr, std::max<size_t>(1, count * sizeof(T)), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) {
    std::perror("share_bench: mmap");
    std::exit(1);
  }
  return static_cast<T*>(p);
}

int slotOf(dbase::Status s) { return std::min(static_cast<int>(s), kStatusSlots - 1); }

// ---- one writer (a forked process)

// Opens the table, says it is ready, waits for the start, appends. latencies[k]
// gets the time of the k-th append that succeeded; accepted[i] says whether
// record i was appended.
void runWriter(const std::string& path, int w, std::uint64_t records, int readyFd, int goFd, WriterResult& r,
               std::uint64_t* latencies, uint8_t* accepted) {
  std::unique_ptr<dbase::Table> table;
  std::unique_ptr<dbase::ProductionIndex> index;
  r.openStatus = static_cast<int>(dbase::Table::open(path, dbase::TableOptions{}, table));
  if (table) r.indexOpenStatus = static_cast<int>(dbase::ProductionIndex::open(*table, index));
  const char ready = 'r';
  const bool told = write(readyFd, &ready, 1) == 1;
  close(readyFd);  // once every writer has, the parent's read ends even if one died before this
  if (!told) return;
  char go = 0;
  while (read(goFd, &go, 1) > 0) {
  }
  const auto start = Clock::now();
  if (table && index) {
    const auto& f = table->fields();
    std::vector<uint8_t> record = table->blankRecord();
    for (std::uint64_t i = 0; i < records; ++i) {
      if (since(start) > kWriterSeconds) {
        r.stoppedEarly = true;
        break;
      }
      fillRecord(f, w, i, record);
      const std::string memo = memoText(w, i);
      ++r.attempted;
      const auto t0 = Clock::now();
      dbase::Status s = dbase::Status::ok;
      if (!memo.empty()) {
        uint32_t block = 0;
        s = table->writeMemo(memo, block);
        if (s == dbase::Status::ok) dbase::storeText(record, f[kNotesField], dbase::formatMemoPointer(block));
      }
      uint32_t recNo = 0;
      if (s == dbase::Status::ok) s = table->appendRecord(record, recNo);
      const auto t1 = Clock::now();
      if (s == dbase::Status::ok) {
        latencies[r.appended++] = static_cast<std::uint64_t>(std::chrono::nanoseconds(t1 - t0).count());
        accepted[i] = 1;
      } else {
        ++r.refused[slotOf(s)];
      }
    }
  }
  index.reset();  // the index leaves the table before the table closes
  table.reset();
  r.seconds = since(start);
}

// ---- the check after a run (a forked process)

void runCheck(const std::string& path, int writers, std::uint64_t records, const uint8_t* accepted, CheckResult& c) {
  std::unique_ptr<dbase::Table> table;
  c.tableStatus = static_cast<int>(dbase::Table::open(path, dbase::TableOptions{}, table));
  if (!table) {
    c.finished = true;
    return;
  }
  std::unique_ptr<dbase::ProductionIndex> index;
  std::string detail;
  const dbase::Status is = dbase::ProductionIndex::open(*table, index, &detail);
  c.indexStatus = static_cast<int>(is);
  if (is == dbase::Status::needsRebuild) dbase::ProductionIndex::openForRebuild(*table, index, &detail);
  if (index) {
    const std::vector<dbase::IndexProblem> problems = index->verify();
    c.problems = problems.size();
    if (!problems.empty())
      std::snprintf(c.firstProblem, sizeof c.firstProblem, "%s: %s", problems[0].tag.c_str(), problems[0].text.c_str());
  } else if (!detail.empty()) {
    std::snprintf(c.firstProblem, sizeof c.firstProblem, "%s", detail.c_str());
  }

  c.recordCount = table->recordCount();
  const dbase::FileFacts facts = table->facts();
  c.recordsInFile = facts.recordsInFile;
  c.partialRecord = facts.partialRecord;

  const auto& f = table->fields();
  const dbase::FieldDesc& notes = f[kNotesField];
  std::vector<uint8_t> seen(static_cast<size_t>(writers) * records, 0);
  std::vector<uint8_t> record, expected = table->blankRecord();
  std::string memo;
  for (uint32_t recNo = 1; recNo <= c.recordCount; ++recNo) {
    if (table->readRecord(recNo, record) != dbase::Status::ok) {
      ++c.unreadable;
      continue;
    }
    const std::string_view id = dbase::fieldBytes(record, f[0]);
    unsigned w = 0;
    unsigned long long i = 0;
    char tail = 0;
    if (std::sscanf(std::string(id).c_str(), "W%1u%8llu%c", &w, &i, &tail) != 2 || w >= unsigned(writers) ||
        i >= records) {
      ++c.unexpected;
      continue;
    }
    const size_t at = w * records + i;
    if (seen[at]++ > 0) {
      ++c.duplicated;
      continue;
    }
    if (!accepted[at]) ++c.unexpected;
    fillRecord(f, int(w), i, expected);
    std::copy_n(record.begin() + notes.offset, notes.length, expected.begin() + notes.offset);
    if (record != expected) ++c.wrongBytes;
    if (table->readMemo(record, notes, memo) != dbase::Status::ok || memo != memoText(int(w), i)) ++c.badMemos;
  }
  for (size_t at = 0; at < seen.size(); ++at)
    if (accepted[at] && !seen[at]) ++c.missing;
  c.finished = true;
}

// ---- one run: n writers on a fresh table

struct RunFigures {
  int writers = 0;
  std::uint64_t appended = 0;
  std::uint64_t refused = 0;
  double wall = 0;
  double medianUs = 0;
  double p99Us = 0;
  double maxMs = 0;
  bool cutShort = false;  // a writer stopped early, failed to open, or died
  bool sound = false;
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "share_bench: %s failed\n", what);
    std::exit(1);
  }
}

std::string describeExit(int status) {
  if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exited with " + std::to_string(WEXITSTATUS(status));
  return {};
}

// Waits for the processes, killing those still there at the deadline; their wait statuses.
std::vector<int> waitAll(const std::vector<pid_t>& pids, Clock::time_point start, double limitSeconds) {
  std::vector<int> statuses(pids.size(), 0);
  std::vector<bool> done(pids.size(), false);
  size_t left = pids.size();
  bool killed = false;
  while (left > 0) {
    for (size_t k = 0; k < pids.size(); ++k) {
      if (done[k]) continue;
      if (waitpid(pids[k], &statuses[k], WNOHANG) == pids[k]) {
        done[k] = true;
        --left;
      }
    }
    if (left == 0) break;
    if (!killed && since(start) > limitSeconds) {
      for (size_t k = 0; k < pids.size(); ++k)
        if (!done[k]) kill(pids[k], SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return statuses;
}

RunFigures runWriters(const std::filesystem::path& dir, int writers, std::uint64_t records) {
  RunFigures fig;
  fig.writers = writers;
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "SHARED.DBF").string();
  {
    std::unique_ptr<dbase::Table> table;
    check(dbase::Table::create(path, benchFields(), true, dbase::TableOptions{}, table) == dbase::Status::ok,
          "create");
    std::unique_ptr<dbase::ProductionIndex> index;
    std::string detail;
    const dbase::Status s = dbase::ProductionIndex::create(*table, benchTags(), index, &detail);
    if (s != dbase::Status::ok) std::fprintf(stderr, "share_bench: index create: %s %s\n", dbase::statusText(s), detail.c_str());
    check(s == dbase::Status::ok, "index create");
  }

  const size_t slots = static_cast<size_t>(writers) * records;
  Shared* shared = sharedArray<Shared>(1);
  std::uint64_t* latencies = sharedArray<std::uint64_t>(slots);
  uint8_t* accepted = sharedArray<uint8_t>(slots);

  int ready[2], go[2];
  check(pipe(ready) == 0 && pipe(go) == 0, "pipe");
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      runWriter(path, w, records, ready[1], go[0], shared->writers[w], latencies + w * records, accepted + w * records);
      _exit(0);
    }
    pids.push_back(pid);
  }
  close(ready[1]);
  close(go[0]);
  // Every writer has opened the table and its index (or failed to): start them together.
  for (int got = 0; got < writers;) {
    char c;
    if (read(ready[0], &c, 1) != 1) break;  // a writer died before it was ready
    ++got;
  }
  close(ready[0]);
  const auto start = Clock::now();
  close(go[1]);
  const std::vector<int> exits = waitAll(pids, start, kKillSeconds);
  fig.wall = since(start);

  std::vector<std::uint64_t> all;
  std::array<std::uint64_t, kStatusSlots> refusedBy{};
  for (int w = 0; w < writers; ++w) {
    const WriterResult& r = shared->writers[w];
    if (r.openStatus != 0 || r.indexOpenStatus != 0) {
      std::printf("  writer %d could not open the table: %s / index: %s\n", w,
                  dbase::statusText(dbase::Status(r.openStatus)), dbase::statusText(dbase::Status(r.indexOpenStatus)));
      fig.cutShort = true;
    }
    if (const std::string e = describeExit(exits[w]); !e.empty()) {
      std::printf("  writer %d %s after %llu appends\n", w, e.c_str(), static_cast<unsigned long long>(r.appended));
      fig.cutShort = true;
    }
    if (r.stoppedEarly) {
      std::printf("  writer %d stopped after %.0f s with %llu of %llu records tried\n", w, kWriterSeconds,
                  static_cast<unsigned long long>(r.attempted), static_cast<unsigned long long>(records));
      fig.cutShort = true;
    }
    fig.appended += r.appended;
    for (int s = 0; s < kStatusSlots; ++s) {
      refusedBy[s] += r.refused[s];
      fig.refused += r.refused[s];
    }
    all.insert(all.end(), latencies + w * records, latencies + w * records + r.appended);
  }
  if (fig.refused > 0) {
    std::printf("  refused appends: %llu (", static_cast<unsigned long long>(fig.refused));
    const char* sep = "";
    for (int s = 0; s < kStatusSlots; ++s)
      if (refusedBy[s] > 0) {
        std::printf("%s%s %llu", sep, s == kStatusSlots - 1 ? "other" : dbase::statusText(dbase::Status(s)),
                    static_cast<unsigned long long>(refusedBy[s]));
        sep = ", ";
      }
    std::printf(")\n");
  }
  if (!all.empty()) {
    auto at = [&](double q) {
      const size_t k = std::min(all.size() - 1, static_cast<size_t>(q * double(all.size())));
      std::nth_element(all.begin(), all.begin() + k, all.end());
      return double(all[k]);
    };
    fig.medianUs = at(0.5) / 1e3;
    fig.p99Us = at(0.99) / 1e3;
    fig.maxMs = double(*std::max_element(all.begin(), all.end())) / 1e6;
  }

  // The check: a process of its own, so that a crash in it is reported and the bench goes on.
  std::fflush(stdout);
  const pid_t checker = fork();
  check(checker >= 0, "fork");
  if (checker == 0) {
    runCheck(path, writers, records, accepted, shared->check);
    _exit(0);
  }
  const CheckResult& c = shared->check;
  const std::string checkExit = describeExit(waitAll({checker}, Clock::now(), kKillSeconds)[0]);
  if (!checkExit.empty() || !c.finished) {
    std::printf("  check: %s before it finished\n", checkExit.empty() ? "stopped" : checkExit.c_str());
  } else {
    const auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
    const dbase::Status is = dbase::Status(c.indexStatus);
    const bool countRight = c.recordCount == fig.appended && c.recordsInFile == c.recordCount && !c.partialRecord;
    const bool recordsRight =
        c.missing + c.duplicated + c.unexpected + c.wrongBytes + c.badMemos + c.unreadable == 0;
    fig.sound = c.tableStatus == 0 && is == dbase::Status::ok && c.problems == 0 && countRight && recordsRight;
    if (c.tableStatus != 0) std::printf("  check: the table does not open: %s\n", dbase::statusText(dbase::Status(c.tableStatus)));
    if (is != dbase::Status::ok)
      std::printf("  check: the index opens with \"%s\"%s\n", dbase::statusText(is),
                  is == dbase::Status::needsRebuild ? " (verified all the same)" : "");
    if (c.problems > 0) std::printf("  check: verify() finds %llu problems, the first: %s\n", u(c.problems), c.firstProblem);
    else if (c.firstProblem[0]) std::printf("  check: %s\n", c.firstProblem);
    if (!countRight)
      std::printf("  check: %u records in the header, %u whole records in the file%s, %llu appends succeeded\n",
                  c.recordCount, c.recordsInFile, c.partialRecord ? " and a cut-off one" : "", u(fig.appended));
    if (!recordsRight)
      std::printf("  check: records missing %llu, twice %llu, not appended %llu, wrong bytes %llu, wrong memo %llu, "
                  "unreadable %llu\n",
                  u(c.missing), u(c.duplicated), u(c.unexpected), u(c.wrongBytes), u(c.badMemos), u(c.unreadable));
  }

  munmap(shared, sizeof(Shared));
  munmap(latencies, std::max<size_t>(1, slots * sizeof(std::uint64_t)));
  munmap(accepted, std::max<size_t>(1, slots));
  return fig;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 5000;
  if (records == 0 || records > 99999999) {
    std::fprintf(stderr, "usage: share_bench [records-per-writer]   (1 to 99999999, default 5000)\n");
    return 2;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("okv-share-bench-" + std::to_string(getpid()));
  std::printf("share_bench: %llu records per writer, %zu-byte records (8 fields), a memo every 4th record,\n"
              "3 tags (unique ID, STR(N,8), UPPER(CITY) FOR AMOUNT > 0); every writer a process of its own,\n"
              "table and index opened deny none.\n"
              "Each append is written through to the files but never synced: not a durable figure.\n\n",
              static_cast<unsigned long long>(records), recordBytes());

  std::vector<RunFigures> runs;
  for (int writers : kWriterCounts) {
    std::printf("%d writer%s:\n", writers, writers == 1 ? "" : "s");
    runs.push_back(runWriters(dir / ("w" + std::to_string(writers)), writers, records));
    std::printf("  %s\n", runs.back().sound ? "table and index sound" : "table or index NOT sound");
  }
  std::filesystem::remove_all(dir);

  std::printf("\n%7s %9s %8s %8s %10s %10s %9s %8s  %s\n", "writers", "appended", "refused", "wall s", "records/s",
              "median us", "p99 us", "max ms", "check");
  for (const RunFigures& r : runs)
    std::printf("%7d %9llu %8llu %8.3f %10.0f %10.1f %9.1f %8.1f  %s%s\n", r.writers,
                static_cast<unsigned long long>(r.appended), static_cast<unsigned long long>(r.refused), r.wall,
                r.wall > 0 ? double(r.appended) / r.wall : 0.0, r.medianUs, r.p99Us, r.maxMs,
                r.sound ? "sound" : "NOT sound", r.cutShort ? " (cut short)" : "");
  return 0;
}
