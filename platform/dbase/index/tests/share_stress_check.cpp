// share_stress_check.cpp - the verdict on a run: the final table and index
// held against everything the writers' journals say the engine acknowledged,
// and every error any process met on the way.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "share_stress.h"
#include "share_stress_common.h"

namespace dbase::share_stress {
namespace {

// Replays the journals of a run into the states each ID's record may hold at the end, then opens
// the final table read-only and compares the two. The writers' journals come before the table,
// because they fill the map of expectations that the record check looks IDs up in. The length
// check in turn supplies the record count that bounds the record check. A finding does not end the
// run: problems and logged error lines pile up in two lists, and the summary prints them last.
constexpr size_t kProblemsShown = 40;
constexpr size_t kErrorKindsShown = 15;

// What the journals say one ID's record must hold at the end.
struct Expected {
  // Set by the attempt, not by the ack: a killed append may still have reached the table, so its
  // record must not count as unknown.
  bool appendTried = false;
  bool duplicateTried = false;       // a writer saw it in the table and tried a second copy
  std::optional<RowState> acked;     // the last acknowledged state
  std::vector<RowState> unanswered;  // tried after it, never acknowledged (killed, or failed)

  // Unanswered attempts alone do not require a record: an append cut off by a kill may or may not
  // have happened.
  bool mustExist() const { return acked.has_value() || duplicateTried; }
  // The record must equal, in every field, the acknowledged state or one state tried after it.
  // With n=5 acknowledged and n=6 unanswered, both 5 and 6 pass, but 4 does not.
  bool allows(const RowState& found) const {
    const auto same = [&](const RowState& s) {
      RowState want = s;
      if (want.rec == 0) want.rec = found.rec;  // an unanswered append names no record number
      return want == found;
    };
    return (acked && same(*acked)) || std::any_of(unanswered.begin(), unanswered.end(), same);
  }
};

struct ErrorLine {
  std::string source;  // journal file name
  std::string text;
};

// Apart from errors, these figures are only printed; notes, kills and refused duplicates do not
// turn a pass into a failure.
struct Tally {
  int writerJournals = 0, readerJournals = 0, generations = 0, kills = 0;
  std::map<std::string, uint64_t> acks;  // by operation
  uint64_t refusedDuplicates = 0, unansweredAttempts = 0, notes = 0;
  uint64_t scans = 0, records = 0, seeks = 0, verifies = 0, marked = 0;
  std::vector<ErrorLine> errors;
};

class Checker {
 public:
  explicit Checker(std::string dir) : dir_(std::move(dir)) {}

  // Returns 0 for a pass and 1 otherwise. One error line in a journal is enough for 1, even when
  // the final table matches every expectation.
  int run() {
    readWriterJournals();
    readReaderJournals();
    readRunJournal();
    checkTable();
    printSummary();
    return problems_.empty() && tally_.errors.empty() ? 0 : 1;
  }

 private:
  void problem(std::string text) { problems_.push_back(std::move(text)); }

  void readWriterJournals() {
    // Journals are numbered from 1, and the first missing number ends the loop, so a journal
    // beyond a gap would not be read.
    for (int w = 1; std::filesystem::exists(writerJournalPath(dir_, w)); ++w) {
      ++tally_.writerJournals;
      readWriterJournal(w);
    }
  }

  // Lines come in the order one writer wrote them, generation after
  // generation: an attempt is answered by the ack (or refusal, or error)
  // right after it, or by nothing when the writer was killed in between.
  void readWriterJournal(int writer) {
    const std::string name = std::filesystem::path(writerJournalPath(dir_, writer)).filename();
    struct Attempt {
      std::string op;
      RowState state;
    };
    // At most one attempt is open at a time; every later line of the journal except an unreadable
    // one closes or replaces it.
    std::optional<Attempt> open;
    // Closes the open attempt as one that may or may not have taken effect, keeping its state as
    // acceptable. A "dup" adds no state: had the second copy got in, checkId would find two
    // records with that ID. `killed` only decides whether the attempt is counted as cut off.
    const auto leaveUnanswered = [&](bool killed) {
      if (!open) return;
      if (open->op != "dup") ids_[open->state.id].unanswered.push_back(open->state);
      if (killed) ++tally_.unansweredAttempts;
      open.reset();
    };
    for (const std::string& line : readJournal(writerJournalPath(dir_, writer))) {
      // The first word is the kind and the second the operation: "ack append id=W1G2S3 ..." gives
      // "ack" and "append". With nothing after the second word the operation stays empty.
      const std::string kind = line.substr(0, line.find(' '));
      const size_t opEnd = line.find(' ', kind.size() + 1);
      const std::string op = line.substr(kind.size() + 1, opEnd == std::string::npos ? 0 : opEnd - kind.size() - 1);
      if (kind == "attempt" || kind == "ack") {
        const std::optional<RowState> state = parseRowState(line);
        if (!state) {
          problem(name + ": unreadable line: " + line);
          continue;
        }
        if (kind == "attempt") {
          // Must run before `open` is overwritten, or the state of the earlier attempt would be
          // lost and a record holding it reported as wrong.
          leaveUnanswered(true);
          Expected& e = ids_[state->id];
          e.appendTried |= op == "append";
          e.duplicateTried |= op == "dup";
          open = Attempt{op, *state};
        } else {
          // A mismatch is reported, yet the acknowledged state is still taken over below, so later
          // lines are judged against the newest ack.
          if (!open || open->op != op || open->state.id != state->id)
            problem(name + ": ack without its attempt: " + line);
          Expected& e = ids_[state->id];
          e.acked = *state;
          // An ack settles what came before it. If n=5 was cut off and n=6 then acknowledged, a
          // final record with n=5 is a lost update and must fail.
          e.unanswered.clear();
          ++tally_.acks[op];
          open.reset();
        }
      } else if (kind == "refused") {
        if (!open || open->op != "dup") problem(name + ": a refusal of no duplicate: " + line);
        ++tally_.refusedDuplicates;
        open.reset();
      } else if (kind == "error") {
        tally_.errors.push_back({name, line});
        leaveUnanswered(false);  // the engine said no; the checks below still accept either state
      } else if (kind == "start" || kind == "stop") {
        // A new generation cannot answer an attempt of the previous one, so whatever is still open
        // here stays unanswered.
        leaveUnanswered(true);
        if (kind == "start") ++tally_.generations;
      } else {
        problem(name + ": unreadable line: " + line);
      }
    }
    // The last generation may have been killed too, leaving an attempt as the journal's final
    // line.
    leaveUnanswered(true);
  }

  void readReaderJournals() {
    for (int r = 1; std::filesystem::exists(readerJournalPath(dir_, r)); ++r) {
      ++tally_.readerJournals;
      const std::string name = std::filesystem::path(readerJournalPath(dir_, r)).filename();
      // Each stats line replaces the one before, so only the last one is added to the totals; its
      // figures have to be running totals of the whole journal.
      std::map<std::string, std::string> lastStats;
      for (const std::string& line : readJournal(readerJournalPath(dir_, r))) {
        if (line.starts_with("error"))
          tally_.errors.push_back({name, line});
        else if (line.starts_with("note"))
          ++tally_.notes;
        else if (line.starts_with("stats"))
          lastStats = wordsOf(line);
      }
      // A reader that logged no stats line, or one without this key, adds 0.
      const auto stat = [&](const char* key) { return lastStats.count(key) ? std::stoull(lastStats[key]) : 0ull; };
      tally_.scans += stat("scans");
      tally_.records += stat("records");
      tally_.seeks += stat("seeks");
      tally_.verifies += stat("verifies");
      tally_.marked += stat("marked");
    }
  }

  // The driver's own lines: kills are expected, crashes and hangs are not.
  void readRunJournal() {
    for (const std::string& line : readJournal(runJournalPath(dir_))) {
      if (line.starts_with("kill"))
        ++tally_.kills;
      else if (line.starts_with("crash") || line.starts_with("hang"))
        problem("run.log: " + line);
    }
  }

  void checkTable() {
    std::unique_ptr<Table> table;
    if (const Status s = Table::open(tablePath(dir_), tableOptions(true), table); s != Status::ok)
      return problem(std::string("the table does not open: ") + statusText(s));
    // This call comes first because it sets recordCount_, without which checkRecords would loop
    // over nothing.
    checkFileLength(*table);
    checkIndex(*table);
    checkRecords(*table);
  }

  void checkFileLength(Table& table) {
    const uint32_t count = table.recordCount();
    const FileFacts f = table.facts();
    if (f.recordsInFile != count || f.partialRecord)
      problem("the file holds " + std::to_string(f.recordsInFile) + " whole records" +
              (f.partialRecord ? " and a cut-off one" : "") + ", the header counts " + std::to_string(count) +
              " (file " + std::to_string(f.fileSize) + " bytes, expected " + std::to_string(f.expectedSize) + ")");
    // Set even when the lengths disagree, so the records the header counts are still read one by
    // one.
    recordCount_ = count;
  }

  void checkIndex(Table& table) {
    std::unique_ptr<ProductionIndex> index;
    std::string detail;
    const Status s = ProductionIndex::open(table, index, &detail);
    // The mark is already a problem of its own. The index is opened all the same, so that verify()
    // can tell whether the tags are actually damaged.
    if (s == Status::needsRebuild) {
      problem("the index is marked as needing a rebuild (" + detail + "); its tags as they are:");
      ProductionIndex::openForRebuild(table, index, &detail);
    } else if (s != Status::ok) {
      return problem("the index does not open: " + failureText(s, nullptr, detail));
    }
    if (!index) return;
    const std::vector<IndexProblem> found = index->verify();
    for (const IndexProblem& p : found) problem("verify: " + (p.tag.empty() ? "" : p.tag + ": ") + p.text);
  }

  void checkRecords(Table& table) {
    std::map<std::string, std::vector<RowState>> byId;
    for (uint32_t rec = 1; rec <= recordCount_; ++rec) {
      ReadRow row;
      std::string text;
      // Both results matter: readRow returns ok with a text when the record could be read but its
      // contents are malformed.
      if (const Status s = readRow(table, rec, row, text); s != Status::ok || !text.empty()) {
        problem("record " + std::to_string(rec) + ": " + text);
        // Without an ID the record cannot be filed. A bad record with an ID still is, so it counts
        // as a copy and its ID is not also reported missing.
        if (row.state.id.empty()) continue;
      }
      byId[row.state.id].push_back(row.state);
    }
    // Looks from the table to the journals; the loop after it goes the other way and so also finds
    // acknowledged IDs that have no record.
    for (const auto& [id, rows] : byId)
      if (!ids_.count(id) || !ids_[id].appendTried)
        problem("record " + std::to_string(rows.front().rec) + " has ID " + id + ", which no writer tried to append");
    for (const auto& [id, e] : ids_) checkId(id, e, byId.count(id) ? byId[id] : std::vector<RowState>{});
  }

  // Judges one ID by how many records carry it: several are wrong whatever they hold, none is
  // wrong only if the record must exist, and a single one has its contents compared.
  void checkId(const std::string& id, const Expected& e, const std::vector<RowState>& rows) {
    if (rows.size() > 1) {
      std::string recs;
      for (const RowState& r : rows) recs += " " + std::to_string(r.rec);
      return problem(id + " is in " + std::to_string(rows.size()) + " records:" + recs);
    }
    if (rows.empty()) {
      if (e.mustExist())
        problem(id + " is missing; last acknowledged: " +
                (e.acked ? describe(*e.acked) : std::string("(seen by its writer)")));
      return;
    }
    if (!e.acked && e.unanswered.empty()) return;  // seen by its writer only; nothing known about its state
    if (!e.allows(rows.front()))
      problem(
          id + " holds " + describe(rows.front()) + "; acknowledged " +
          (e.acked ? describe(*e.acked) : std::string("nothing")) +
          (e.unanswered.empty() ? "" : " (or one of " + std::to_string(e.unanswered.size()) + " unanswered attempts)"));
  }

  // Errors that differ only in numbers (IDs, record numbers) are one kind.
  static std::string kindOf(const ErrorLine& e) {
    std::string kind = e.source.substr(0, 1) + ": ";
    bool inNumber = false;
    for (const char c : e.text) {
      const bool digit = std::isdigit(static_cast<unsigned char>(c)) != 0;
      if (!digit)
        kind.push_back(c);
      else if (!inNumber)
        kind.push_back('#');
      inNumber = digit;
    }
    return kind;
  }

  void printSummary() const {
    uint64_t acks = 0;
    std::string byOp;
    for (const auto& [op, n] : tally_.acks) {
      acks += n;
      byOp += (byOp.empty() ? "" : ", ") + op + " " + std::to_string(n);
    }
    std::printf("share stress check of %s\n", dir_.c_str());
    std::printf(
        "  writers: %d journals, %d generations got the table open, %d killed; %llu acks (%s), "
        "%llu duplicates refused, %llu attempts cut off by a kill\n",
        tally_.writerJournals, tally_.generations, tally_.kills, static_cast<unsigned long long>(acks), byOp.c_str(),
        static_cast<unsigned long long>(tally_.refusedDuplicates),
        static_cast<unsigned long long>(tally_.unansweredAttempts));
    std::printf(
        "  readers: %d journals; %llu scans, %llu records read, %llu seeks, %llu verifies, %llu notes; "
        "%llu reads found the index marked by a killed writer\n",
        tally_.readerJournals, static_cast<unsigned long long>(tally_.scans),
        static_cast<unsigned long long>(tally_.records), static_cast<unsigned long long>(tally_.seeks),
        static_cast<unsigned long long>(tally_.verifies), static_cast<unsigned long long>(tally_.notes),
        static_cast<unsigned long long>(tally_.marked));
    std::printf("  table: %u records; %zu IDs tried\n", recordCount_, ids_.size());
    if (problems_.empty() && tally_.errors.empty()) {
      std::printf("PASS\n");
      return;
    }
    std::printf("FAIL: %zu problems in the final table and journals, %zu error lines\n", problems_.size(),
                tally_.errors.size());
    for (size_t i = 0; i < problems_.size() && i < kProblemsShown; ++i) std::printf("  %s\n", problems_[i].c_str());
    if (problems_.size() > kProblemsShown) std::printf("  ... and %zu more\n", problems_.size() - kProblemsShown);
    printErrorKinds();
    std::fflush(stdout);
  }

  // Groups the error lines by kind and prints the largest groups first, each with its count and
  // its earliest line as the example.
  void printErrorKinds() const {
    if (tally_.errors.empty()) return;
    std::map<std::string, std::pair<size_t, const ErrorLine*>> kinds;
    for (const ErrorLine& e : tally_.errors) {
      auto& k = kinds[kindOf(e)];
      // Only the first line of a kind is remembered. The pointer stays valid because tally_.errors
      // no longer grows once the summary is being printed.
      if (k.first++ == 0) k.second = &e;
    }
    std::vector<std::pair<size_t, const ErrorLine*>> sorted;
    for (const auto& [kind, k] : kinds) sorted.push_back(k);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("journal errors: %zu lines of %zu kinds (most frequent first; the first line of each):\n",
                tally_.errors.size(), sorted.size());
    for (size_t i = 0; i < sorted.size() && i < kErrorKindsShown; ++i)
      std::printf("  %5zu x %s: %s\n", sorted[i].first, sorted[i].second->source.c_str(),
                  sorted[i].second->text.c_str());
    if (sorted.size() > kErrorKindsShown) std::printf("  ... and %zu more kinds\n", sorted.size() - kErrorKindsShown);
  }

  std::string dir_;
  Tally tally_;
  // Keyed by ID and filled only from the writers' journals, in journal order; checkRecords looks
  // an ID up with count() before indexing, so it adds no entries.
  std::map<std::string, Expected> ids_;
  std::vector<std::string> problems_;
  // The header's count; it stays 0 when the table does not open.
  uint32_t recordCount_ = 0;
};

}  // namespace

int runCheck(const std::string& dir) {
  return Checker(dir).run();
}

}  // namespace dbase::share_stress
