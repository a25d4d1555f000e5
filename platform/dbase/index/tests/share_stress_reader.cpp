// share_stress_reader.cpp - one reader process: whole-table scans with every
// memo, seeks in the unique tag, and verify() now and then, all while the
// writers change the table. It reads as programs do, through the engine's
// calls alone (seeks inside the index's ReadHold, as the binding seeks);
// whatever it meets that a table under concurrent writers must never show
// goes to its journal as an error.
//
// One state is no fault: a writer killed in the middle of a change leaves
// the index marked until the next writer's change rebuilds it, and until
// then the index itself says that its tags may disagree with the records.
// Seeks and verifies that find the mark are counted, not judged.
#include <unistd.h>

#include <memory>
#include <random>

#include "mdx/mdx.h"
#include "share_stress.h"
#include "share_stress_common.h"

namespace dbase::share_stress {
namespace {

constexpr double kVerifyEverySeconds = 3;
constexpr int kSeeksPerScan = 8;
constexpr int kReopenMilliseconds = 1000;
constexpr size_t kProblemsQuoted = 3;

struct SeenRecord {
  std::string id;
  uint32_t rec = 0;
};

std::string quoted(const std::vector<IndexProblem>& problems) {
  std::string text = std::to_string(problems.size()) + " problems";
  for (size_t i = 0; i < problems.size() && i < kProblemsQuoted; ++i)
    text += (i == 0 ? ": " : "; ") + (problems[i].tag.empty() ? "" : problems[i].tag + ": ") + problems[i].text;
  return text;
}

class Reader {
 public:
  Reader(const std::string& dir, int reader, double seconds, uint64_t seed)
      : dir_(dir), deadline_(seconds), rng_(seed), journal_(readerJournalPath(dir, reader)) {}

  int run() {
    if (!journal_.isOpen()) return 2;
    if (!openTable()) return 0;
    journal_.line("start pid=" + std::to_string(::getpid()));
    while (!deadline_.passed()) {
      openIndexIfDue();
      const std::vector<SeenRecord> seen = scan();
      if (index_) seekSome(seen);
      if (index_ && nextVerify_.passed()) {
        verify();
        nextVerify_ = Deadline(kVerifyEverySeconds);
        writeStats();
      }
    }
    writeStats();
    return 0;
  }

 private:
  bool openTable() {
    while (!deadline_.passed()) {
      const Status s = Table::open(tablePath(dir_), tableOptions(true), table_);
      if (s == Status::ok) return true;
      journal_.line(std::string("error open: ") + statusText(s));
      sleepMilliseconds(kReopenMilliseconds);
    }
    return false;
  }

  // A reader cannot rebuild a marked index, so its open fails until a
  // writer has: tried again a second later.
  void openIndexIfDue() {
    if (index_ || !nextIndexOpen_.passed()) return;
    std::string detail;
    const Status s = ProductionIndex::open(*table_, index_, &detail);
    if (s == Status::needsRebuild) {
      ++markedIndex_;
    } else if (s != Status::ok) {
      journal_.line("error open index: " + failureText(s, nullptr, detail));
    }
    if (s != Status::ok) nextIndexOpen_ = Deadline(kReopenMilliseconds / 1000.0);
  }

  std::vector<SeenRecord> scan() {
    std::vector<SeenRecord> seen;
    const uint32_t count = table_->recordCount();
    for (uint32_t rec = 1; rec <= count && !deadline_.passed(); ++rec) {
      ++records_;
      ReadRow row;
      std::string problem;
      Status s = readRow(*table_, rec, row, problem);
      if (s != Status::ok || !problem.empty()) {
        // A counted record can be taken back by the undo of a failed
        // append: the writer's journal tells that failure.
        if (const uint32_t now = table_->recordCount(); now < rec) {
          journal_.line("note scan rec=" + std::to_string(rec) + " of " + std::to_string(count) +
                        " taken back (count now " + std::to_string(now) + ")");
          break;
        }
        // Nothing orders a read of a record against another process's
        // rewrite of it, so one torn read is no fault; a second is.
        journal_.line("note scan rec=" + std::to_string(rec) + " read again after: " + problem);
        s = readRow(*table_, rec, row, problem);
      }
      if (s != Status::ok || !problem.empty()) {
        journal_.line("error scan rec=" + std::to_string(rec) + " of " + std::to_string(count) + ": " + problem);
        continue;
      }
      seen.push_back({row.state.id, rec});
    }
    ++scans_;
    return seen;
  }

  void seekSome(const std::vector<SeenRecord>& seen) {
    if (seen.empty()) return;
    for (int i = 0; i < kSeeksPerScan && !deadline_.passed(); ++i) seek(seen[rng_() % seen.size()]);
  }

  // A record the scan counted had its tag entries written before its
  // writer let go of the index, and the hold waits for that.
  void seek(const SeenRecord& record) {
    ++seeks_;
    const std::string where = "error seek id=" + record.id + " rec=" + std::to_string(record.rec) + ": ";
    const ProductionIndex::ReadHold hold(*index_);
    if (hold.status() != Status::ok) return journal_.line(where + failureText(hold.status(), index_.get(), "hold"));
    if (index_->needsRebuild()) return void(++markedIndex_);
    IndexTag* uid = index_->findTag("UID");
    if (!uid) return journal_.line(where + "no tag UID");
    std::string key = record.id;
    key.resize(kIdWidth, ' ');  // the whole key: W1G2S3 is a prefix of W1G2S34
    mdx::MdxCursor cursor(uid->mdx());
    const mdx::SeekResult found = cursor.seek(uid->seekKey(key));
    if (found == mdx::SeekResult::Error)
      return journal_.line(where + failureText(cursor.status(), index_.get(), "seek"));
    if (found == mdx::SeekResult::Found && cursor.key() == key && cursor.recNo() == record.rec) return;
    if (!stillThere(record)) return;
    journal_.line(where + (found == mdx::SeekResult::Found && cursor.key() == key
                               ? "the tag gives record " + std::to_string(cursor.recNo())
                               : std::string("not in the tag")));
  }

  // Whether the record still holds the ID (an undone append frees its place).
  bool stillThere(const SeenRecord& record) {
    ReadRow row;
    std::string problem;
    return readRow(*table_, record.rec, row, problem) == Status::ok && row.state.id == record.id;
  }

  void verify() {
    ++verifies_;
    // The outer hold (holds nest) keeps the mark seen here the one that
    // was on the index while verify() looked.
    const ProductionIndex::ReadHold hold(*index_);
    const std::vector<IndexProblem> problems = index_->verify();
    if (problems.empty()) return;
    if (hold.status() == Status::ok && index_->needsRebuild()) return void(++markedIndex_);
    journal_.line("error verify: " + quoted(problems));
  }

  void writeStats() {
    journal_.line("stats scans=" + std::to_string(scans_) + " records=" + std::to_string(records_) +
                  " seeks=" + std::to_string(seeks_) + " verifies=" + std::to_string(verifies_) +
                  " marked=" + std::to_string(markedIndex_));
  }

  std::string dir_;
  Deadline deadline_;
  std::mt19937_64 rng_;
  Journal journal_;
  std::unique_ptr<Table> table_;
  std::unique_ptr<ProductionIndex> index_;
  Deadline nextVerify_{0};
  Deadline nextIndexOpen_{0};
  uint64_t scans_ = 0, records_ = 0, seeks_ = 0, verifies_ = 0;
  uint64_t markedIndex_ = 0;  // reads that met a killed writer's mark
};

}  // namespace

int runReader(const std::string& dir, int reader, double seconds, uint64_t seed) {
  return Reader(dir, reader, seconds, seed).run();
}

}  // namespace dbase::share_stress
