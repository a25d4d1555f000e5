// production_index.h - a table's MDX production index kept in step with its records.
//
// The index file has the table's base name and the extension .MDX. Each tag's
// key and FOR expressions are compiled against the table's fields when the
// index is opened or created, so a bad expression fails there and never later.
// Once open, the index registers itself with the table as an IndexMaintainer:
// every append, rewrite and deletion-mark change updates all tags, and a
// unique tag refuses a duplicate before the table writes anything. A unique
// tag holds what a rebuild makes of the records: for each key, the first
// record in record order that has it; when that record's key changes or it
// leaves the tag, the next record with the key takes its place.
//
// Updates take the MDX lock (one byte at the dBASE lock base in the MDX file)
// exclusively from check() to apply()/abandon(); a change by another process
// is noticed under that lock and the cached pages are dropped. Reads (seek,
// walk, verify) hold it shared (ReadHold), so they never see a tree half
// way through another process's update; the index is opened under it too.
// The update mark found under the lock was left by a process that stopped
// half way: a writer that finds it rebuilds the tags (and says so in the
// engine's log) instead of refusing. Each change is written to the file before the lock is
// released, except when the table is open exclusively (deny all): then no
// other opener can read or change the index, so updates take no lock and
// changed pages are written when the cache needs room, on flush() and on close.
//
// An exclusive opener that fills a table in one go (a copy, a load) can
// defer the non-unique tags: they then ignore changes and are built from
// sorted keys when the deferral ends, which costs a sort instead of a tree
// descent per record and tag. Unique tags keep following every change so
// that a duplicate is still refused at once. When the deferral starts on an
// empty table that then only grows by appends, the keys are taken from the
// appended records and sorted on a second thread while the table fills;
// otherwise they come from one pass over the final records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "io/status.h"
#include "table/index_maintainer.h"

namespace dbase::mdx {
class KeySorter;
class MdxFile;
class MdxTag;
struct TagSpec;
}  // namespace dbase::mdx

namespace dbase {

class Table;

namespace expr {
class Expression;
}

// What a tag is made of (as a caller writes it).
struct TagLayout {
  std::string name;
  std::string expression;
  std::string filter;  // empty: every record
  bool unique = false;
  bool descending = false;
};

// One tag with its compiled expressions.
class IndexTag {
 public:
  const TagLayout& layout() const { return layout_; }
  char keyType() const { return keyType_; }  // 'C', 'N' or 'D'
  dbase::mdx::MdxTag& mdx() const { return *mdx_; }

  // The key of a record and whether it belongs in the tag (FOR clause).
  bool keyOf(std::span<const uint8_t> record, uint32_t recNo, std::string& key) const;
  // The key alone, whether or not the record passes the FOR clause.
  void keyValue(std::span<const uint8_t> record, uint32_t recNo, std::string& key) const;
  // The key a caller seeks, from its text: leading characters for character
  // tags, a number for numeric tags, YYYYMMDD for date tags.
  std::string seekKey(std::string_view text) const;
  // Whether a deletion-mark change can move a record in or out of this tag.
  bool readsDeletionMark() const;
  // A key as people read it: the characters, the number, or the date as YYYYMMDD.
  std::string displayKey(std::string_view key) const;

 private:
  friend class ProductionIndex;
  // How the index file describes this tag.
  dbase::mdx::TagSpec mdxSpec() const;

  TagLayout layout_;
  char keyType_ = 'C';
  int numericDigits_ = 0;  // width of a bare numeric field (kept in the key), 0 otherwise
  int numericOffset_ = 0;
  // A bare character field: its bytes are the key, no need to run the expression.
  int characterLength_ = 0;  // 0: not such a tag
  int characterOffset_ = 0;
  std::unique_ptr<expr::Expression> key_;
  std::unique_ptr<expr::Expression> filter_;
  dbase::mdx::MdxTag* mdx_ = nullptr;
};

struct IndexProblem {
  std::string tag;
  std::string text;
};

class ProductionIndex final : public IndexMaintainer {
 public:
  ~ProductionIndex() override;
  ProductionIndex(const ProductionIndex&) = delete;
  ProductionIndex& operator=(const ProductionIndex&) = delete;

  // The index file that belongs to the table (found ignoring letter case), or empty.
  static std::string pathFor(const Table& table);
  // Opens the table's production index. noIndex when there is none;
  // needsRebuild (and no index) when an update of its tags did not finish,
  // so nobody reads tags that may disagree with the records.
  // `detail` receives a message naming the tag and the fault.
  static Status open(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail = nullptr);
  // The same, but an index that needs a rebuild is opened all the same
  // (the result is still needsRebuild): for rebuild() and for looking at it.
  static Status openForRebuild(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail = nullptr);
  // Whether the tags may disagree with the records until rebuild().
  bool needsRebuild() const;
  // The text of the last failure met in the index file (tags and walks included).
  const std::string& lastError() const;
  // Makes a new production index (replacing any) with the tags, fills them
  // from the table's records and sets the table header's index flags.
  static Status create(Table& table, const std::vector<TagLayout>& tags, std::unique_ptr<ProductionIndex>& out,
                       std::string* detail = nullptr);

  const std::vector<std::unique_ptr<IndexTag>>& tags() const { return tags_; }
  IndexTag* findTag(std::string_view name) const;  // ignoring case
  const std::string& path() const { return path_; }

  // Adds a tag and fills it from the records.
  Status addTag(const TagLayout& layout, std::string* detail = nullptr);
  // Refills every tag from the table's records; clears the need for a rebuild.
  Status rebuild();
  // Stops updating the non-unique tags until endDeferral(). Only for a table
  // opened for writing with deny all (readOnly otherwise: another opener
  // would read stale tags).
  Status deferUpdates();
  bool deferring() const { return deferred_; }
  // Builds the deferred tags from the records as they are now (keys, FOR
  // clauses and deletion marks of the final records) and writes them. Also
  // done by resync(), flush() and verify(), so nothing reads a stale tag.
  // On failure the deferral stays on and the error is returned.
  Status endDeferral();
  // Memory for the key sort of a build (all tags together); beyond it the
  // sort spills to a scratch file beside the index.
  void setSortMemory(size_t bytes) { sortBytes_ = bytes; }
  // Threads a build of several tags may use at once (1: one tag after the
  // other). The index file comes out the same either way; the default is
  // the machine's processor count.
  void setBuildThreads(unsigned threads) { buildThreads_ = std::max(1u, threads); }
  // Drops cached pages when another process changed the file. Call before reading.
  Status resync();

  // Holds the index still for a read: a shared lock on it (writers wait
  // until the hold ends) and the file re-read when another process changed
  // it. Tag walks, seeks and the record reads that go with them belong
  // inside one. Holds nest; status() says whether the hold was had.
  class ReadHold {
   public:
    explicit ReadHold(ProductionIndex& index);
    ~ReadHold();
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    Status status() const { return status_; }

   private:
    ProductionIndex& index_;
    bool counted_ = false;
    Status status_ = Status::ok;
  };
  // Reads every record the tag holds, in the tag's order, under one read
  // hold (writers elsewhere wait until it ends) and one read run of the
  // table. The tag is taken a chunk of entries at a time, as many as fit
  // the ordered-read memory; each chunk's records are read in file order
  // (Table::readRecords), then visited in the tag's order. `visit` returns
  // false to stop early. A record that cannot be read ends the walk with
  // its status after the ones before it in the tag were visited. Records
  // come as their chunk read them: a visit that changes the table sees
  // its own changes in later chunks only.
  using OrderedVisit = std::function<bool(uint32_t recNo, std::span<const uint8_t> record)>;
  Status readInOrder(IndexTag& tag, const OrderedVisit& visit);
  // Memory for one chunk of readInOrder (its records and their numbers).
  static constexpr size_t kOrderedReadBytes = 32u << 20;
  void setOrderedReadMemory(size_t bytes) { orderedReadBytes_ = bytes; }
  // Writes every changed page.
  Status flush();
  // flush(), then waits until the index file is on the disk.
  Status sync();
  // Checks every tag against the records: each record that passes the FOR
  // clause is there exactly once with its key, keys are in order, pages are
  // well formed. An empty list means sound.
  std::vector<IndexProblem> verify();

  Status check(const RecordChange& change) override;
  Status apply(const RecordChange& change) override;
  void abandon(const RecordChange& change, bool tableUnchanged) override;
  Status beginRecovery() override;
  Status endRecovery(bool countRaised) override;
  // The record of a bulk whose key a unique tag already held (from the
  // table or from an earlier record of the bulk), when building the tags
  // at its commit refused it; 0 otherwise.
  uint32_t refusedRecord() const { return refusedRecord_; }
  // A bulk append of the table (Table::beginBulkAppend): the tags, unique
  // ones too, are deferred and built at the commit (a repeated unique key
  // refuses the bulk there); the update mark is on the disk from the start
  // until the count is raised, so a bulk cut off anywhere leaves tags that
  // agree with the old records or say that they need a rebuild. A bulk
  // that fails once the commit began building the tags rebuilds them (keys
  // of its records may have reached the file), and clears the mark
  // otherwise.
  Status bulkBegun() override;
  Status bulkCommitting() override;
  Status bulkEnded(bool committed) override;

 private:
  struct Planned;
  ProductionIndex(Table& table, std::string path);
  static Status openMarked(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail, bool evenIfMarked);
  // Puts back the tag changes of `planned_` that were made (the first `done` of them).
  void undoPlanned(size_t done, uint32_t recNo);
  // The tags could not be put back in step with the records.
  void markNeedsRebuild();
  Status flushTableFirst();
  Status attach(std::string* detail);
  Status compileTag(IndexTag& tag, std::string* detail) const;
  Status lock();
  void unlock();
  // Refills every tag from the records; the caller holds the lock.
  Status rebuildLocked();
  // The mark on the disk, found under the lock: the process that set it
  // stopped half way. Rebuilds the tags and says so in the engine's log.
  Status heal(const char* when);
  // Reads the file afresh when another process changed it.
  Status refreshIfChanged();
  Status fillTags(std::span<IndexTag* const> which);
  std::vector<std::unique_ptr<dbase::mdx::KeySorter>> sortersFor(std::span<IndexTag* const> which) const;
  Status loadAll(std::span<IndexTag* const> which, const std::function<dbase::mdx::KeySorter&(size_t)>& sorterOf);
  Status mergeFromSorter(IndexTag& tag, dbase::mdx::KeySorter& sorter);
  // Keys of the deferred tags gathered while an empty table is filled.
  struct Collected;
  // Collects the keys of the records appended after the first `before`.
  void startCollecting(uint32_t before);
  void collect(const RecordChange& change);
  Status buildFromCollected(std::span<IndexTag* const> which, bool& built);
  // A bulk is all or nothing, so its unique tags wait too: a repeated key
  // found when they are built refuses the whole bulk, as it would have
  // refused the record.
  bool isDeferred(const IndexTag& tag) const { return deferred_ && (!tag.layout_.unique || bulk_); }
  // The record that takes over `key` in a unique tag when `leaving` gives it
  // up: the first other record, in record order, with that key (the one a
  // rebuild would choose); 0 when `leaving` does not hold the key or no other
  // record has it.
  Status nextHolder(const IndexTag& tag, const std::string& key, uint32_t leaving, uint32_t& found);
  Status writeHeaderFlags();

  Table& table_;
  std::string path_;
  std::unique_ptr<dbase::mdx::MdxFile> file_;
  std::vector<std::unique_ptr<IndexTag>> tags_;
  int lockFd_ = -1;
  bool locked_ = false;
  int readHolds_ = 0;  // ReadHolds alive; the shared lock is held while > 0
  bool deferWrites_ = false;
  bool syncBeforeUnlock_ = false;  // a network folder: writes reach the server before the lock goes
  bool deferred_ = false;  // non-unique tags wait for endDeferral()
  size_t sortBytes_ = 16u << 20;
  unsigned buildThreads_ = std::max(1u, std::thread::hardware_concurrency());
  size_t orderedReadBytes_ = kOrderedReadBytes;
  bool bulk_ = false;         // a bulk append of the table is under way
  bool bulkTouched_ = false;  // since it began, a tag took keys of its records
  uint32_t refusedRecord_ = 0;
  uint32_t bulkFrom_ = 0;  // records the table held when the bulk began
  std::vector<Planned> planned_;
  std::unique_ptr<Collected> collected_;  // after file_: its sorts refer to the tags
};

}  // namespace dbase
