// share_stress_writer.cpp - one writer process. It changes only records it
// made (IDs W<its number>…), so it alone knows what each of them must hold:
// every change is journaled before it is tried ("attempt") and once the
// engine has acknowledged it ("ack"), and before each change of a record the
// writer reads the record back to see that it still holds its last ack.
#include <unistd.h>

#include <memory>
#include <random>

#include "share_stress.h"
#include "share_stress_common.h"

namespace dbase::share_stress {
namespace {

// After a failure, so that a table that refuses everything fills the
// journal with a readable number of lines rather than a flood.
constexpr int kBackoffMilliseconds = 100;
constexpr int kReopenMilliseconds = 1000;

class Writer {
 public:
  Writer(const std::string& dir, int writer, int generation, double seconds, uint64_t seed)
      : dir_(dir),
        writer_(writer),
        generation_(generation),
        deadline_(seconds),
        rng_(seed),
        journal_(writerJournalPath(dir, writer)) {}

  int run() {
    if (!journal_.isOpen()) return 2;
    if (!open()) return 0;
    adoptOwnRecords();
    journal_.line("start gen=" + std::to_string(generation_) + " pid=" + std::to_string(::getpid()) +
                  " own=" + std::to_string(own_.size()));
    while (!deadline_.passed()) step();
    journal_.line("stop gen=" + std::to_string(generation_) + " acks=" + std::to_string(acks_));
    return 0;
  }

 private:
  // A writer that cannot open the table retries until its time is up: the
  // refusal is in the journal, and the checker fails the run on it.
  bool open() {
    while (!deadline_.passed()) {
      Status s = Table::open(tablePath(dir_), tableOptions(false), table_);
      std::string detail;
      if (s == Status::ok) s = ProductionIndex::open(*table_, index_, &detail);
      if (s == Status::ok) return true;
      journal_.line("error open gen=" + std::to_string(generation_) + ": " + failureText(s, nullptr, detail));
      index_.reset();
      table_.reset();
      sleepMilliseconds(kReopenMilliseconds);
    }
    return false;
  }

  // The records an earlier generation of this writer left: what they hold
  // now is the truth, whether or not that generation lived to acknowledge
  // its last change.
  void adoptOwnRecords() {
    const uint32_t count = table_->recordCount();
    for (uint32_t rec = 1; rec <= count; ++rec) {
      ReadRow row;
      std::string problem;
      const Status s = readRow(*table_, rec, row, problem);
      const bool mine = row.writer == writer_;
      if ((s != Status::ok || !problem.empty()) && (mine || row.state.id.empty()))
        journal_.line("error adopt rec=" + std::to_string(rec) + ": " + problem);
      else if (mine && problem.empty())
        own_.push_back(row.state);
    }
  }

  void step() {
    const unsigned roll = static_cast<unsigned>(rng_() % 100);
    if (own_.empty() || roll < 40) return append();
    RowState& row = own_[rng_() % own_.size()];
    if (!stillAsAcknowledged(row)) return;
    if (roll < 65) return rewrite(row);
    if (roll < 92) return toggleDeleted(row);
    duplicate(row);
  }

  void append() {
    RowState row;
    row.id = makeId(writer_, generation_, ++sequence_);
    row.n = randomNumber();
    row.deleted = rng_() % 10 == 0;  // born deleted: never in the LIVE tag
    const std::string memo = randomMemo(row.id, row.n);
    row.setMemo(memo);
    journal_.line("attempt append " + describe(row));
    uint32_t block = 0;
    if (const Status s = table_->writeMemo(memo, block); s != Status::ok) return failed("append", row, s, "memo");
    uint32_t rec = 0;
    if (const Status s = table_->appendRecord(buildRecord(*table_, row, writer_, block), rec); s != Status::ok)
      return failed("append", row, s);
    row.rec = rec;
    own_.push_back(row);
    acknowledge("append", row);
  }

  void rewrite(RowState& row) {
    RowState next = row;
    next.n = randomNumber();
    const std::string memo = randomMemo(next.id, next.n);
    next.setMemo(memo);
    journal_.line("attempt rewrite " + describe(next));
    uint32_t block = 0;
    if (const Status s = table_->writeMemo(memo, block); s != Status::ok) return failed("rewrite", next, s, "memo");
    if (const Status s = table_->writeRecord(row.rec, buildRecord(*table_, next, writer_, block)); s != Status::ok)
      return failed("rewrite", next, s);
    row = next;
    acknowledge("rewrite", row);
  }

  void toggleDeleted(RowState& row) {
    RowState next = row;
    next.deleted = !row.deleted;
    const char* op = next.deleted ? "delete" : "recall";
    journal_.line(std::string("attempt ") + op + " " + describe(next));
    if (const Status s = table_->setDeleted(row.rec, next.deleted); s != Status::ok) return failed(op, next, s);
    row = next;
    acknowledge(op, row);
  }

  // A second record with the ID of one that is there must be refused by the
  // unique tag, deleted or not (UID has no FOR clause).
  void duplicate(const RowState& row) {
    journal_.line("attempt dup " + describe(row));
    RowState copy = row;
    copy.n = randomNumber();
    copy.deleted = false;
    uint32_t block = 0;
    if (const Status s = table_->writeMemo(randomMemo(copy.id, copy.n), block); s != Status::ok)
      return failed("dup", row, s, "memo");
    uint32_t rec = 0;
    const Status s = table_->appendRecord(buildRecord(*table_, copy, writer_, block), rec);
    if (s == Status::duplicateKey)
      journal_.line("refused dup id=" + row.id + " rec=" + std::to_string(row.rec));
    else if (s == Status::ok)
      failed("dup", row, s, "a second record with this ID was accepted as record " + std::to_string(rec));
    else
      failed("dup", row, s);
  }

  // Nobody else writes this writer's records: one that no longer holds its
  // last acknowledged state lost a write or took a stranger's.
  bool stillAsAcknowledged(RowState& row) {
    ReadRow found;
    std::string problem;
    const Status s = readRow(*table_, row.rec, found, problem);
    if (s == Status::ok && problem.empty() && found.state == row) return true;
    journal_.line("error check id=" + row.id + " rec=" + std::to_string(row.rec) + ": expected " + describe(row) +
                  ", found " + (problem.empty() ? describe(found.state) : problem));
    if (s != Status::ok || !problem.empty() || found.state.id != row.id) {
      own_.erase(own_.begin() + (&row - own_.data()));
      return false;
    }
    row = found.state;  // go on from what is there, so one loss is told once
    return true;
  }

  void acknowledge(const char* op, const RowState& row) {
    journal_.line(std::string("ack ") + op + " " + describe(row));
    ++acks_;
  }

  void failed(const char* op, const RowState& row, Status s, const std::string& detail = "") {
    journal_.line(std::string("error ") + op + " id=" + row.id + " rec=" + std::to_string(row.rec) + ": " +
                  failureText(s, index_.get(), detail));
    sleepMilliseconds(kBackoffMilliseconds);
  }

  long randomNumber() { return static_cast<long>(rng_() % 100000000); }

  // Mostly one or two memo blocks, now and then a long one.
  std::string randomMemo(const std::string& id, long n) {
    const unsigned roll = static_cast<unsigned>(rng_() % 100);
    const size_t length = roll < 70 ? 20 + rng_() % 300 : roll < 95 ? 300 + rng_() % 900 : 1200 + rng_() % 4000;
    return memoText(id, n, (uint64_t(generation_) << 40) + ++memoNonce_, length);
  }

  std::string dir_;
  int writer_;
  int generation_;
  Deadline deadline_;
  std::mt19937_64 rng_;
  Journal journal_;
  std::unique_ptr<Table> table_;
  std::unique_ptr<ProductionIndex> index_;  // after table_: closed before it
  std::vector<RowState> own_;
  uint64_t sequence_ = 0;
  uint64_t memoNonce_ = 0;
  uint64_t acks_ = 0;
};

}  // namespace

int runWriter(const std::string& dir, int writer, int generation, double seconds, uint64_t seed) {
  return Writer(dir, writer, generation, seconds, seed).run();
}

}  // namespace dbase::share_stress
