// share_stress_common.h - what the roles of okv_share_stress agree on: the
// table's layout, how a row and its memo are written and recognised, and the
// journals every process appends its lines to.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "index/production_index.h"
#include "table/table.h"

namespace dbase::share_stress {

inline constexpr size_t kIdWidth = 14;
// Long enough that only a lock nobody ever releases runs out.
inline constexpr int kLockWaitMilliseconds = 30000;

std::string tablePath(const std::string& dir);
std::string writerJournalPath(const std::string& dir, int writer);
std::string readerJournalPath(const std::string& dir, int reader);
// The driver's own lines: kills, children that crashed or hung.
std::string runJournalPath(const std::string& dir);

std::vector<FieldDesc> tableFields();
std::vector<TagLayout> tagLayouts();
TableOptions tableOptions(bool readOnly);

// IDs say who made the record: W<writer>G<generation>S<sequence>.
std::string makeId(int writer, int generation, uint64_t sequence);
// The writer number of a well-formed ID, nullopt otherwise.
std::optional<int> writerOfId(std::string_view id);

uint64_t fnv1a(std::string_view text);

// A memo names its record's ID and N, so a reader can tell that a record and
// the memo it points to belong together without knowing the writer's state.
std::string memoText(const std::string& id, long n, uint64_t nonce, size_t length);
bool memoBelongsTo(std::string_view memo, const std::string& id, long n);

// One record as its writer states it and a checker compares it.
struct RowState {
  std::string id;
  uint32_t rec = 0;
  long n = 0;
  bool deleted = false;
  uint64_t memoHash = 0;
  size_t memoLength = 0;

  void setMemo(std::string_view memo) {
    memoHash = fnv1a(memo);
    memoLength = memo.size();
  }
  bool operator==(const RowState&) const = default;
};

// "id=… rec=… n=… del=… memo=hash/length", and back.
std::string describe(const RowState& row);
std::optional<RowState> parseRowState(std::string_view text);

// The record bytes of a row whose memo sits at memoBlock.
std::vector<uint8_t> buildRecord(const Table& table, const RowState& row, int writer, uint32_t memoBlock);

// A record read back: its fields and memo, or why they are not what any
// writer of this test writes.
struct ReadRow {
  RowState state;
  int writer = 0;
  std::string memo;
};
// ok and empty `problem` when the record and its memo are well formed.
Status readRow(Table& table, uint32_t recNo, ReadRow& out, std::string& problem);

// Appends whole lines to a journal: one write() each on a descriptor opened
// with O_APPEND, so a process killed at any moment leaves whole lines and the
// lines of one process stay in the order it wrote them.
class Journal {
 public:
  explicit Journal(const std::string& path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  bool isOpen() const { return fd_ >= 0; }
  void line(std::string text);

 private:
  int fd_ = -1;
};

// A journal's whole lines (a torn last line, which only a lost write could
// leave, is dropped).
std::vector<std::string> readJournal(const std::string& path);

// The key=value words of a journal line.
std::map<std::string, std::string> wordsOf(std::string_view line);

// Status text, the index's last error (when there is one) and a detail, on one line.
std::string failureText(Status s, const ProductionIndex* index, const std::string& detail = "");

class Deadline {
 public:
  explicit Deadline(double seconds)
      : end_(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))) {}
  bool passed() const { return std::chrono::steady_clock::now() >= end_; }
  double remainingSeconds() const {
    return std::chrono::duration<double>(end_ - std::chrono::steady_clock::now()).count();
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

void sleepMilliseconds(int ms);

}  // namespace dbase::share_stress
