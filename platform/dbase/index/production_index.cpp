// production_index.cpp - compiling tags, following record changes, lock and resync.
#include "index/production_index.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "expr/expr.h"
#include "io/engine_log.h"
#include "io/file_system.h"
#include "io/folder_file_system.h"
#include "mdx/background_sorts.h"
#include "mdx/key_sorter.h"
#include "mdx/mdx.h"
#include "mdx/tag_loader.h"
#include "table/file_locks.h"
#include "table/table.h"
#include "table/table_paths.h"

namespace dbase {

struct ProductionIndex::Planned {
  size_t tag = 0;
  bool hadOld = false;
  bool hasNew = false;
  std::string oldKey;
  std::string newKey;
  uint32_t successor = 0;   // unique tag: the record that takes over oldKey
  bool removedOld = false;  // the old entry was there and is gone (what an undo puts back)
};

namespace {

Status absentIsFine(Status removed) {
  return removed == Status::notFound ? Status::ok : removed;
}

void say(std::string* detail, const std::string& text) {
  if (detail) *detail = text;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

mdx::MdxOptions mdxOptions(const Table& table) {
  mdx::MdxOptions o;
  o.cacheBytes = table.options().indexCacheBytes;
  if (table.options().today) {
    auto today = table.options().today;
    o.today = [today] {
      const CivilDate d = today();
      return mdx::CivilDate{d.year, d.month, d.day};
    };
  }
  return o;
}

}  // namespace

// ---------------------------------------------------------------- IndexTag

bool IndexTag::keyOf(std::span<const uint8_t> record, uint32_t recNo, std::string& key) const {
  if (filter_ && !filter_->matches(record, recNo)) return false;
  keyValue(record, recNo, key);
  return true;
}

void IndexTag::keyValue(std::span<const uint8_t> record, uint32_t recNo, std::string& key) const {
  switch (keyType_) {
    case 'N': {
      // A bare numeric field keeps its exact decimal text (no rounding
      // through a double) and its width in the key.
      if (numericDigits_ > 0 && size_t(numericOffset_) + numericDigits_ <= record.size()) {
        const std::string_view text(reinterpret_cast<const char*>(record.data()) + numericOffset_,
                                    static_cast<size_t>(numericDigits_));
        if (mdx::encodeNumericKeyText(trimmed(text), key, numericDigits_)) return;
      }
      // Expressions compute in decimal; the key keeps 20 significant digits.
      const expr::Value v = key_->evaluate(record, recNo);
      mdx::encodeNumericKeyText(v.decimal.text(20), key,
                                numericDigits_ > 0 ? numericDigits_ : mdx::kDefaultNumericDigitField);
      return;
    }
    case 'D': {
      const expr::Value v = key_->evaluate(record, recNo);
      key = mdx::encodeDateKey(static_cast<double>(v.date));
      return;
    }
    default: {
      if (characterLength_ > 0 && size_t(characterOffset_) + characterLength_ <= record.size()) {
        const size_t keyLength = mdx_->info().keyLength;
        key.assign(reinterpret_cast<const char*>(record.data()) + characterOffset_,
                   std::min<size_t>(size_t(characterLength_), keyLength));
        key.resize(keyLength, ' ');
        return;
      }
      const std::string_view k = key_->characterKey(record, recNo);
      key.assign(k.data(), k.size());
      key.resize(mdx_->info().keyLength, ' ');
      return;
    }
  }
}

std::string IndexTag::seekKey(std::string_view text) const {
  switch (keyType_) {
    case 'N': {
      std::string key;
      const std::string t = trimmed(text);
      if (!mdx::encodeNumericKeyText(t, key)) key = mdx::encodeNumericKey(std::strtod(t.c_str(), nullptr));
      return key;
    }
    case 'D': {
      const std::string t = trimmed(text);
      int y = 0, m = 0, d = 0;
      bool digits = t.size() == 8 && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (digits) {
        y = std::atoi(t.substr(0, 4).c_str());
        m = std::atoi(t.substr(4, 2).c_str());
        d = std::atoi(t.substr(6, 2).c_str());
      }
      const int32_t day = digits ? expr::julianDay(y, m, d) : 0;
      return mdx::encodeDateKey(static_cast<double>(day));
    }
    default:
      return std::string(text.substr(0, mdx_->info().keyLength));
  }
}

bool IndexTag::readsDeletionMark() const {
  return key_->readsDeletionMark() || (filter_ && filter_->readsDeletionMark());
}

mdx::TagSpec IndexTag::mdxSpec() const {
  mdx::TagSpec spec;
  spec.name = layout_.name;
  spec.expression = layout_.expression;
  spec.filter = trimmed(layout_.filter);
  spec.type = static_cast<mdx::KeyType>(keyType_);
  if (spec.type == mdx::KeyType::Character) spec.keyLength = static_cast<uint16_t>(key_->keyLength());
  spec.unique = layout_.unique;
  spec.descending = layout_.descending;
  return spec;
}

std::string IndexTag::displayKey(std::string_view key) const {
  switch (keyType_) {
    case 'N':
      return mdx::numericKeyText(key);
    case 'D': {
      const double day = mdx::decodeDateKey(key);
      if (!(day > 0)) return "";
      const mdx::CivilDate c = mdx::civilFromJulianDay(static_cast<std::int64_t>(day));
      char text[16];
      std::snprintf(text, sizeof text, "%04d%02d%02d", c.year, c.month, c.day);
      return text;
    }
    default:
      return std::string(key);
  }
}

// ---------------------------------------------------------- ProductionIndex

Status ProductionIndex::sync() {
  if (const Status r = flush(); r != Status::ok) return r;
  return file_->sync();
}

// A sole writer's buffered records reach the table before the index says
// that its tags are complete: records that could not be written keep the
// update mark on the index.
Status ProductionIndex::flushTableFirst() {
  if (!deferWrites_ || !file_ || file_->readOnly()) return Status::ok;
  if (table_.flush() == Status::ok) return Status::ok;
  markNeedsRebuild();
  return Status::ioError;
}

ProductionIndex::ProductionIndex(Table& table, std::string path)
    : table_(table),
      path_(std::move(path)),
      deferWrites_(table.options().share == ShareMode::denyAll),
      syncBeforeUnlock_(io::folderFileSystemOf(path_).syncBeforeUnlock) {}

Status ProductionIndex::flush() {
  if (const Status r = endDeferral(); r != Status::ok) return r;
  if (const Status r = flushTableFirst(); r != Status::ok) return r;
  return file_->flush();
}

ProductionIndex::~ProductionIndex() {
  table_.removeIndexMaintainer(this);
  // Closed before the table's bulk ended: the records it described are not
  // counted yet. The held mark stays on the disk for the next writer.
  if (bulk_) {
    collected_.reset();
    deferred_ = false;
  }
  // Callers that must know end the deferral themselves; the tags are built
  // here all the same rather than left stale.
  endDeferral();
  unlock();
  if (file_ && flushTableFirst() != Status::ok) file_.reset();  // discarded: the mark stays
  if (file_) (void)file_->close();                              // a failed write keeps the update mark on disk
  if (lockFd_ >= 0) io::files().close(lockFd_);
}

std::string ProductionIndex::pathFor(const Table& table) {
  return findIgnoringCase(withExtension(table.path(), ".MDX"));
}

IndexTag* ProductionIndex::findTag(std::string_view name) const {
  const std::string wanted = upper(name);
  for (const auto& t : tags_)
    if (upper(t->layout_.name) == wanted) return t.get();
  return nullptr;
}

Status ProductionIndex::compileTag(IndexTag& tag, std::string* detail) const {
  expr::CompileOptions keyOptions;
  keyOptions.purpose = expr::Purpose::Key;
  keyOptions.maxKeyLength = mdx::kMaxCharacterKeyLength;
  auto key = expr::compile(tag.layout_.expression, table_.fields(), keyOptions);
  if (!key) {
    say(detail, "tag " + tag.layout_.name + ": " + key.error.message);
    return Status::badExpression;
  }
  tag.key_ = std::move(key.expression);
  tag.filter_.reset();
  if (!trimmed(tag.layout_.filter).empty()) {
    expr::CompileOptions filterOptions;
    filterOptions.purpose = expr::Purpose::Filter;
    auto filter = expr::compile(tag.layout_.filter, table_.fields(), filterOptions);
    if (!filter) {
      say(detail, "tag " + tag.layout_.name + " FOR: " + filter.error.message);
      return Status::badExpression;
    }
    tag.filter_ = std::move(filter.expression);
  }
  tag.keyType_ = static_cast<char>(tag.key_->type());
  tag.numericDigits_ = 0;
  tag.characterLength_ = 0;
  if (const auto f = tag.key_->singleField(); f && tag.keyType_ == 'N') {
    tag.numericDigits_ = std::min<int>(table_.fields()[*f].length, 31);
    tag.numericOffset_ = table_.fields()[*f].offset;
  }
  if (const auto f = tag.key_->singleField(); f && tag.keyType_ == 'C' && table_.fields()[*f].type == 'C') {
    tag.characterLength_ = table_.fields()[*f].length;
    tag.characterOffset_ = table_.fields()[*f].offset;
  }
  return Status::ok;
}

Status ProductionIndex::attach(std::string* detail) {
  tags_.clear();
  for (const mdx::TagInfo& info : file_->tags()) {
    auto tag = std::make_unique<IndexTag>();
    tag->layout_ = {info.name, info.expression, info.filter, info.unique, info.descending};
    if (const Status r = compileTag(*tag, detail); r != Status::ok) return r;
    if (tag->keyType_ != static_cast<char>(info.type)) {
      say(detail, "tag " + info.name + ": the key expression's type does not match the index");
      return Status::badExpression;
    }
    tag->mdx_ = file_->tag(info.name);
    if (!tag->mdx_) return Status::indexDamaged;
    tags_.push_back(std::move(tag));
  }
  return Status::ok;
}

Status ProductionIndex::open(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail) {
  return openMarked(table, out, detail, false);
}

Status ProductionIndex::openForRebuild(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail) {
  return openMarked(table, out, detail, true);
}

bool ProductionIndex::needsRebuild() const {
  return file_->needsRebuild();
}

const std::string& ProductionIndex::lastError() const {
  return file_->lastError();
}

Status ProductionIndex::openMarked(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail,
                                   bool evenIfMarked) {
  out.reset();
  const std::string path = pathFor(table);
  if (path.empty()) return Status::noIndex;
  std::unique_ptr<ProductionIndex> index(new ProductionIndex(table, path));
  index->lockFd_ = io::files().open(path.c_str(), (table.writable() ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (index->lockFd_ < 0) {
    const int error = errno;
    say(detail, "cannot open " + path + ": " + io::openErrorText(error));
    return error == ELOOP || error == io::kNotPlainFile ? Status::notPlainFile : Status::ioError;
  }
  {
    // Header, tag table and tag headers are read as one moment shows them:
    // never half way through another process's flush.
    ReadHold hold(*index);
    if (hold.status() != Status::ok) {
      say(detail, "the index is held by another program");
      return hold.status();
    }
    std::string message;
    if (const Status s = mdx::MdxFile::open(path, table.writable() ? mdx::OpenMode::ReadWrite : mdx::OpenMode::ReadOnly,
                                            index->file_, mdxOptions(table), &message);
        s != Status::ok) {
      say(detail, message);
      return s;
    }
    if (const Status r = index->attach(detail); r != Status::ok) return r;
  }
  // Seen under the lock, the mark belongs to no update under way: its
  // writer stopped half way. A writer puts that right; a reader reports it.
  if (index->file_->needsRebuild() && !evenIfMarked && table.writable() && index->file_->canUpdate()) {
    // The same writer may have left records past the count: taken in first
    // (this index is not yet among the table's maintainers), one rebuild
    // then covers them.
    (void)table.checkWritable();
    if (index->lock() == Status::ok && index->refreshIfChanged() == Status::ok && index->file_->needsRebuild())
      (void)index->heal("on opening");
    index->unlock();
  }
  if (table.writable()) table.addIndexMaintainer(index.get());
  const bool marked = index->file_->needsRebuild();
  if (marked) say(detail, "reindex the table");
  if (!marked || evenIfMarked) out = std::move(index);
  return marked ? Status::needsRebuild : Status::ok;
}

Status ProductionIndex::create(Table& table, const std::vector<TagLayout>& tags, std::unique_ptr<ProductionIndex>& out,
                               std::string* detail) {
  out.reset();
  if (!table.writable()) return Status::readOnly;
  if (tags.size() > static_cast<size_t>(mdx::kMaxTags)) return Status::badTag;
  // Every expression is checked before an existing index file is replaced.
  std::vector<std::unique_ptr<IndexTag>> compiled;
  std::string path = pathFor(table);
  if (path.empty()) path = withExtension(table.path(), ".MDX");
  std::unique_ptr<ProductionIndex> index(new ProductionIndex(table, path));
  for (const TagLayout& layout : tags) {
    auto tag = std::make_unique<IndexTag>();
    tag->layout_ = layout;
    tag->layout_.name = upper(layout.name);
    if (const Status r = index->compileTag(*tag, detail); r != Status::ok) return r;
    compiled.push_back(std::move(tag));
  }
  uint8_t driver = table.header().languageDriver;
  if (!mdx::Collation::forDriver(driver)) driver = kLanguageAnsi;
  std::string message;
  Status made = mdx::MdxFile::create(path, driver, index->file_, mdxOptions(table), 1024, &message);
  for (size_t i = 0; made == Status::ok && i < compiled.size(); ++i) {
    made = index->file_->addTag(compiled[i]->mdxSpec(), &compiled[i]->mdx_);
    if (made != Status::ok) message = index->file_->lastError();
  }
  if (made == Status::ok) {
    index->tags_ = std::move(compiled);
    made = index->file_->flush();
    if (made != Status::ok) message = index->file_->lastError();
  }
  if (made != Status::ok) {
    say(detail, message);
    index->file_.reset();
    io::files().unlink(path.c_str());
    return made;
  }
  index->lockFd_ = io::files().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  // A new index that could not be filled or announced in the table's
  // header goes again: no half-made index stays beside the table. Success
  // is reported only once the index, the table's header and the index's
  // name in the folder are on the disk.
  Status r = index->lockFd_ < 0 ? Status::ioError : index->rebuild();
  if (r == Status::ok && index->writeHeaderFlags() != Status::ok) r = Status::ioError;
  if (r == Status::ok && table.sync() != Status::ok) r = Status::ioError;
  if (r == Status::ok && io::syncFolderOf(path.c_str()) != 0) r = Status::ioError;
  if (r != Status::ok) {
    index.reset();
    io::files().unlink(path.c_str());
    return r;
  }
  table.addIndexMaintainer(index.get());
  out = std::move(index);
  return Status::ok;
}

Status ProductionIndex::addTag(const TagLayout& layout, std::string* detail) {
  if (!table_.writable() || !file_->canUpdate()) return Status::readOnly;
  if (findTag(layout.name)) return Status::tagExists;
  auto tag = std::make_unique<IndexTag>();
  tag->layout_ = layout;
  tag->layout_.name = upper(layout.name);
  if (const Status r = compileTag(*tag, detail); r != Status::ok) return r;
  if (const Status r = lock(); r != Status::ok) return r;
  Status result = refreshIfChanged();
  if (result == Status::ok) result = file_->addTag(tag->mdxSpec(), &tag->mdx_);
  if (result == Status::ok) {
    tags_.push_back(std::move(tag));
    IndexTag* added = tags_.back().get();
    result = fillTags(std::span<IndexTag* const>(&added, 1));
    if (result == Status::ok) result = file_->flush();
  }
  if (result != Status::ok) say(detail, file_->lastError());
  unlock();
  if (result == Status::ok && writeHeaderFlags() != Status::ok) result = Status::ioError;
  return result;
}

Status ProductionIndex::rebuild() {
  if (!table_.writable() || !file_->canUpdate()) return Status::readOnly;
  if (const Status r = lock(); r != Status::ok) return r;
  Status result = refreshIfChanged();
  if (result == Status::ok) result = rebuildLocked();
  unlock();
  return result;
}

Status ProductionIndex::rebuildLocked() {
  std::vector<IndexTag*> all;
  for (auto& t : tags_) all.push_back(t.get());
  collected_.reset();
  // The mark is on the disk while the tags are refilled, and goes only once
  // the new trees are: a rebuild cut short, even by a loss of power, is
  // seen as one.
  Status result = file_->beginUpdate(true);
  if (result == Status::ok) result = fillTags(all);
  if (result == Status::ok) {
    deferred_ = false;
    file_->clearNeedsRebuild();
    result = file_->sync();
  }
  // Trees cut off half way in memory are never written.
  if (result != Status::ok) markNeedsRebuild();
  return result;
}

Status ProductionIndex::heal(const char* when) {
  const Status r = rebuildLocked();
  if (r == Status::ok)
    io::logLine(path_ + ": rebuilt " + std::to_string(tags_.size()) + " tag(s) " + when +
                ": a writer that stopped half way had left them unfinished");
  else
    io::logLine(path_ + ": the tags a writer that stopped half way left unfinished could not be rebuilt " + when +
                " (" + statusText(r) + "): " + file_->lastError());
  return r;
}

Status ProductionIndex::beginRecovery() {
  if (deferWrites_ || !file_->canUpdate()) return Status::ok;
  if (const Status r = lock(); r != Status::ok) return r;
  Status s = resync();
  if (s == Status::ok) s = file_->beginUpdate();
  if (s != Status::ok) unlock();
  return s == Status::ok || s == Status::locked ? s : Status::indexError;
}

Status ProductionIndex::endRecovery(bool countRaised) {
  if (deferWrites_ || !file_->canUpdate()) return Status::ok;
  Status r = Status::ok;
  if (countRaised)
    r = heal("after taking in records");
  else
    (void)file_->flush();  // takes back the mark of beginRecovery (one left by others stays)
  unlock();
  return r;
}

Status ProductionIndex::bulkBegun() {
  if (!deferWrites_ || !file_->canUpdate()) return Status::readOnly;
  if (file_->needsRebuild()) return Status::indexError;
  if (table_.readRecordCount(bulkFrom_) != Status::ok) return Status::ioError;
  file_->holdUpdateMark(true);
  if (const Status s = file_->beginUpdate(true); s != Status::ok) {
    file_->holdUpdateMark(false);
    return Status::ioError;
  }
  bulk_ = true;
  bulkTouched_ = false;
  refusedRecord_ = 0;
  return deferUpdates();
}

Status ProductionIndex::bulkCommitting() {
  if (!bulk_) return Status::ok;
  bulkTouched_ = true;
  return endDeferral();
}

Status ProductionIndex::bulkEnded(bool committed) {
  if (!bulk_) return Status::ok;
  bulk_ = false;
  file_->holdUpdateMark(false);
  if (committed) return file_->sync() == Status::ok ? Status::ok : Status::indexError;
  collected_.reset();
  deferred_ = false;
  // Keys of records that are gone again may have reached the file.
  if (bulkTouched_) {
    (void)file_->discardChanges();
    return rebuildLocked() == Status::ok ? Status::ok : Status::indexError;
  }
  return file_->sync() == Status::ok ? Status::ok : Status::indexError;
}

ProductionIndex::ReadHold::ReadHold(ProductionIndex& index) : index_(index) {
  // An exclusive opener has nobody to wait for; a handle in the middle of
  // its own update holds the lock exclusively already.
  if (!index.deferWrites_ && !index.locked_) {
    if (index.readHolds_ == 0) {
      status_ = lockRange(index.lockFd_, kLockBase, 1, LockKind::shared, index.table_.options().lockWait);
      if (status_ != Status::ok) {
        if (status_ != Status::locked) status_ = Status::ioError;
        return;
      }
    }
    ++index.readHolds_;
    counted_ = true;
  }
  // Opening reads the file under the hold; it has nothing to re-read yet.
  if (index.file_) status_ = index.resync();
}

ProductionIndex::ReadHold::~ReadHold() {
  if (!counted_) return;
  // An update made inside the hold took the lock exclusively and released it.
  if (--index_.readHolds_ == 0 && !index_.locked_) unlockRange(index_.lockFd_, kLockBase, 1);
}

Status ProductionIndex::deferUpdates() {
  if (!deferWrites_ || !table_.writable() || !file_->canUpdate()) return Status::readOnly;
  if (deferred_) return Status::ok;
  deferred_ = true;
  uint32_t count = 0;
  // A bulk's keys are collected on top of the tags as they are, and merged
  // into them at the end: no pass over the records that were there before.
  if (table_.readRecordCount(count) == Status::ok && (count == 0 || bulk_)) startCollecting(count);
  return Status::ok;
}

Status ProductionIndex::endDeferral() {
  if (!deferred_) return Status::ok;
  std::vector<IndexTag*> which;
  for (auto& t : tags_)
    if (isDeferred(*t)) which.push_back(t.get());
  bool built = false;
  Status result = buildFromCollected(which, built);
  if (!built && result == Status::ok) {
    result = fillTags(which);
    if (result == Status::ok) result = file_->flush();
  }
  collected_.reset();
  if (result == Status::ok) deferred_ = false;
  return result;
}

// The deferred tags' keys, record by record, as the table is filled. The
// last record appended may still change (a copy marks it deleted right
// after appending it), so its keys are taken only when the next record
// comes or the deferral ends. Any other change, or an append out of
// order, drops the collection: the final records then decide.
struct ProductionIndex::Collected {
  std::vector<IndexTag*> tags;
  std::unique_ptr<mdx::BackgroundSorts> sorts;
  uint32_t before = 0;        // records the tags held when the collection began
  std::vector<uint8_t> last;  // the last record appended, as it is now
  uint32_t lastRecNo = 0;     // `before`: none yet

  // The sorting thread makes the keys: only it evaluates these tags'
  // expressions until the sorts finish.
  Status feedLast() { return lastRecNo != before ? sorts->addRecord(last, lastRecNo) : Status::ok; }
};

void ProductionIndex::startCollecting(uint32_t before) {
  auto c = std::make_unique<Collected>();
  c->before = c->lastRecNo = before;
  for (auto& t : tags_)
    if (isDeferred(*t)) c->tags.push_back(t.get());
  if (c->tags.empty()) return;
  auto keysOf = [tags = c->tags, key = std::string()](std::span<const uint8_t> record, uint32_t recNo,
                                                      const mdx::BackgroundSorts::Emit& emit) mutable {
    for (size_t i = 0; i < tags.size(); ++i)
      if (tags[i]->keyOf(record, recNo, key)) emit(i, key);
  };
  c->sorts = std::make_unique<mdx::BackgroundSorts>(sortersFor(c->tags), std::move(keysOf));
  collected_ = std::move(c);
}

void ProductionIndex::collect(const RecordChange& change) {
  if (!collected_) return;
  Collected& c = *collected_;
  const bool nextAppend = change.kind == RecordChange::Kind::append && change.recNo == c.lastRecNo + 1;
  const bool lastChanged =
      change.kind != RecordChange::Kind::append && c.lastRecNo != c.before && change.recNo == c.lastRecNo;
  if (!nextAppend && !lastChanged) {
    collected_.reset();
    return;
  }
  if (nextAppend && c.feedLast() != Status::ok) {
    collected_.reset();  // the pass over the records at the end will meet it again
    return;
  }
  c.last.assign(change.after.begin(), change.after.end());
  c.lastRecNo = change.recNo;
}

// Builds the deferred tags from the collected keys when they cover exactly
// the table's records and tags; `built` says whether it did.
Status ProductionIndex::buildFromCollected(std::span<IndexTag* const> which, bool& built) {
  built = false;
  if (!collected_) return Status::ok;
  Collected& c = *collected_;
  uint32_t count = 0;
  if (table_.readRecordCount(count) != Status::ok) return Status::ioError;
  if (count != c.lastRecNo || !std::equal(which.begin(), which.end(), c.tags.begin(), c.tags.end())) return Status::ok;
  const Status fed = c.feedLast();
  if (c.sorts->finish() != Status::ok || fed != Status::ok)
    return Status::ok;  // the pass over the records meets it again, or does without it
  if (c.before == 0) {
    if (const Status s = loadAll(c.tags, [&](size_t i) -> mdx::KeySorter& { return c.sorts->sorter(i); });
        s != Status::ok)
      return s;
  } else {
    for (size_t i = 0; i < c.tags.size(); ++i)
      if (const Status s = mergeFromSorter(*c.tags[i], c.sorts->sorter(i)); s != Status::ok) return s;
  }
  if (const Status s = file_->flush(); s != Status::ok) return s;
  built = true;
  return Status::ok;
}

// One pass over the records feeds a bounded sort per tag; each tag is then
// built bottom up from its sorted keys, so its nodes come out full and the
// memory stays the same whatever the table's size. The caller writes the
// tag headers (flush or sync).
Status ProductionIndex::fillTags(std::span<IndexTag* const> which) {
  if (which.empty()) return Status::ok;
  uint32_t count = 0;
  if (table_.readRecordCount(count) != Status::ok) return Status::ioError;
  std::vector<std::unique_ptr<mdx::KeySorter>> sorters = sortersFor(which);
  {
    // The records are read in order: large reads instead of one per record.
    const bool cacheWasOn = table_.readCacheOn();
    if (!cacheWasOn) table_.setReadCache(true, 1u << 20);
    std::vector<uint8_t> record;
    std::string key;
    Status s = Status::ok;
    for (uint32_t recNo = 1; recNo <= count; ++recNo) {
      s = table_.readRecord(recNo, record);
      if (s != Status::ok) break;
      for (size_t i = 0; i < which.size() && s == Status::ok; ++i)
        if (which[i]->keyOf(record, recNo, key) && (s = sorters[i]->add(key, recNo)) != Status::ok)
          file_->noteError(sorters[i]->lastError());
      if (s != Status::ok) break;
    }
    if (!cacheWasOn) table_.setReadCache(false);
    // A cut-off record ends the data the file holds.
    if (s != Status::ok && s != Status::recordUnreadable) return s == Status::outOfMemory ? s : Status::ioError;
  }
  return loadAll(which, [&](size_t i) -> mdx::KeySorter& { return *sorters[i]; });
}

// One bounded sort per tag, sharing the sort memory, spilling beside the index.
std::vector<std::unique_ptr<mdx::KeySorter>> ProductionIndex::sortersFor(std::span<IndexTag* const> which) const {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::vector<std::unique_ptr<mdx::KeySorter>> sorters;
  for (IndexTag* tag : which)
    sorters.push_back(std::make_unique<mdx::KeySorter>(
        tag->mdx(),
        mdx::SortLimits{.memoryBytes = std::max<size_t>(1, sortBytes_ / which.size()), .spillDirectory = folder}));
  return sorters;
}

// Builds the tags bottom up from their sorters' keys, several at once where
// the machine has the processors for it.
Status ProductionIndex::loadAll(std::span<IndexTag* const> which,
                                const std::function<mdx::KeySorter&(size_t)>& sorterOf) {
  std::vector<mdx::TagLoad> loads;
  for (size_t i = 0; i < which.size(); ++i)
    loads.push_back({&which[i]->mdx(), &sorterOf(i), bulk_ && which[i]->layout_.unique, bulkFrom_});
  uint32_t refused = 0;
  const Status s = mdx::MdxTagLoader::loadAll(loads, buildThreads_, &refused);
  if (s == Status::duplicateKey) refusedRecord_ = refused;
  return s;
}

// Adds the sorter's keys to the tag as it is: in key order, so that each
// insert lands next to the last one and finds its blocks in the cache.
Status ProductionIndex::mergeFromSorter(IndexTag& tag, mdx::KeySorter& sorter) {
  Status added = Status::ok;
  const Status drained = sorter.drain([&](std::string_view k, uint32_t r) {
    if (added != Status::ok) return;
    added = tag.mdx().insert(k, r);
    if (added == Status::duplicateKey) {
      refusedRecord_ = r;
      file_->noteError("tag " + tag.layout_.name + ": record " + std::to_string(r) + " has a key the tag holds already");
    }
  });
  return drained != Status::ok ? drained : added;
}

Status ProductionIndex::lock() {
  if (locked_) return Status::ok;
  const Status s = lockRange(lockFd_, kLockBase, 1, LockKind::exclusive, table_.options().lockWait);
  if (s != Status::ok) return s == Status::locked ? Status::locked : Status::ioError;
  locked_ = true;
  return Status::ok;
}

void ProductionIndex::unlock() {
  if (!locked_) return;
  locked_ = false;
  // A failure shows at the next flush or sync; what was written stays written.
  if (syncBeforeUnlock_ && file_ && !file_->readOnly()) (void)file_->syncWritten();
  // A read hold around the update keeps its shared lock: an exclusive lock
  // of the same open file turns into a shared one at once, with no gap.
  if (readHolds_ > 0 && lockRange(lockFd_, kLockBase, 1, LockKind::shared, LockWait{0}) == Status::ok) return;
  unlockRange(lockFd_, kLockBase, 1);
}

Status ProductionIndex::resync() {
  if (const Status r = endDeferral(); r != Status::ok) return r;
  bool changed = false;
  if (const Status s = file_->changedOnDisk(changed); s != Status::ok || !changed) return s;
  if (const Status s = file_->invalidateCache(); s != Status::ok) return s;
  for (auto& t : tags_) {
    t->mdx_ = file_->tag(t->layout_.name);
    if (!t->mdx_) return Status::indexDamaged;
  }
  return Status::ok;
}

Status ProductionIndex::refreshIfChanged() {
  bool changed = false;
  if (const Status s = file_->changedOnDisk(changed); s != Status::ok || !changed) return s;
  return file_->invalidateCache();
}

// The header's production-index byte, and on each field's descriptor the
// byte that tells a tag of the field's own name indexes exactly that field.
Status ProductionIndex::writeHeaderFlags() {
  const auto& fields = table_.fields();
  std::vector<bool> tagged(fields.size(), false);
  for (size_t i = 0; i < fields.size(); ++i) {
    for (const auto& t : tags_) {
      const auto single = t->key_->singleField();
      if (single && *single == i && !t->filter_ && upper(t->layout_.name) == upper(fields[i].name)) tagged[i] = true;
    }
  }
  return table_.writeIndexFlags(!tags_.empty(), tagged);
}

// ------------------------------------------------------------ maintenance

Status ProductionIndex::check(const RecordChange& change) {
  planned_.clear();
  if (!file_->canUpdate()) return Status::readOnly;
  // An exclusive opener is the only one who can touch the index: no lock and
  // no look for changes of others are needed.
  if (!deferWrites_) {
    if (const Status r = lock(); r != Status::ok) return r == Status::locked ? Status::locked : Status::ioError;
    if (resync() != Status::ok) {
      unlock();
      return Status::indexError;
    }
  }
  // The mark, seen under the lock, was left by a writer that stopped half
  // way: its tags are rebuilt before this change goes on. An exclusive
  // opener's own mark (a change it could not undo) stays for a rebuild.
  if (file_->needsRebuild() && (deferWrites_ || heal("before a change") != Status::ok)) {
    unlock();
    return Status::indexError;
  }
  Status s = Status::ok;
  for (size_t i = 0; i < tags_.size() && s == Status::ok; ++i) {
    const IndexTag& tag = *tags_[i];
    if (isDeferred(tag)) continue;
    if (change.kind == RecordChange::Kind::deletionMark && !tag.readsDeletionMark()) continue;
    Planned p;
    p.tag = i;
    p.hadOld = !change.before.empty() && tag.keyOf(change.before, change.recNo, p.oldKey);
    p.hasNew = tag.keyOf(change.after, change.recNo, p.newKey);
    if (p.hadOld == p.hasNew && (!p.hasNew || p.oldKey == p.newKey)) continue;
    if (tag.layout_.unique && p.hasNew) {
      bool taken = false;
      s = tag.mdx().contains(p.newKey, taken);
      if (s == Status::ok && taken) s = Status::duplicateKey;
    }
    if (s == Status::ok && tag.layout_.unique && p.hadOld) s = nextHolder(tag, p.oldKey, change.recNo, p.successor);
    planned_.push_back(std::move(p));
  }
  // Before the table writes anything the file says an update is under
  // way; the flush that completes it says so no more. A failure that
  // neither finishes nor undoes the change leaves the mark behind.
  if (s == Status::ok) s = file_->beginUpdate();
  if (s != Status::ok) {
    planned_.clear();
    unlock();
    return s == Status::duplicateKey || s == Status::ioError ? s : Status::indexError;
  }
  return Status::ok;
}

Status ProductionIndex::apply(const RecordChange& change) {
  if (bulk_ && !planned_.empty()) bulkTouched_ = true;
  size_t done = 0;  // planned steps wholly made
  Status s = Status::ok;
  for (; done < planned_.size() && s == Status::ok; ++done) {
    Planned& p = planned_[done];
    mdx::MdxTag& m = tags_[p.tag]->mdx();
    // A unique tag holds only the first record of a key: a later one with
    // the key has no entry to remove.
    if (p.hadOld) {
      const Status removed = m.remove(p.oldKey, change.recNo);
      p.removedOld = removed == Status::ok;
      s = absentIsFine(removed);
    }
    if (s == Status::ok && p.successor != 0) s = m.insertKnownNew(p.oldKey, p.successor);
    // check() found no equal key of a unique tag, and the lock held since
    // keeps it so.
    if (s == Status::ok && p.hasNew) s = m.insertKnownNew(p.newKey, change.recNo);
    if (s != Status::ok) break;
  }
  if (s == Status::ok && !deferWrites_) s = file_->flush();
  if (s != Status::ok) {
    // The table undoes its write next; the tags go back as they were.
    undoPlanned(done, change.recNo);
    planned_.clear();
    unlock();
    return Status::indexError;
  }
  collect(change);
  planned_.clear();
  unlock();
  return Status::ok;
}

void ProductionIndex::undoPlanned(size_t done, uint32_t recNo) {
  // A step cut off half way has no trustworthy tree in memory: then only a
  // rebuild helps. Whole steps are undone by their inverse.
  if (done < planned_.size()) {
    markNeedsRebuild();
    return;
  }
  Status s = Status::ok;
  for (size_t i = done; i-- > 0 && s == Status::ok;) {
    const Planned& p = planned_[i];
    mdx::MdxTag& m = tags_[p.tag]->mdx();
    if (p.hasNew) s = absentIsFine(m.remove(p.newKey, recNo));
    if (s == Status::ok && p.successor != 0) s = absentIsFine(m.remove(p.oldKey, p.successor));
    if (s == Status::ok && p.removedOld) s = m.insertKnownNew(p.oldKey, recNo);
  }
  if (s == Status::ok && !deferWrites_) s = file_->flush();
  if (s != Status::ok) markNeedsRebuild();
}

void ProductionIndex::markNeedsRebuild() {
  // A failure here leaves the mark set in check() on disk.
  (void)file_->markNeedsRebuild();
  // What is in memory may be a tree cut off half way: never write it.
  (void)file_->discardChanges();
}

void ProductionIndex::abandon(const RecordChange&, bool tableUnchanged) {
  planned_.clear();
  if (!tableUnchanged) {
    markNeedsRebuild();
  } else if (!deferWrites_) {
    // Nothing changed: this clears the update mark. When it fails the mark
    // stays, and a later open asks for a rebuild that was not needed.
    (void)file_->flush();
  }
  unlock();
}

}  // namespace dbase
