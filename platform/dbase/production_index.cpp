// production_index.cpp - compiling tags, following record changes, lock and resync.
#include "production_index.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "background_sorts.h"
#include "expr/expr.h"
#include "file_locks.h"
#include "io/file_system.h"
#include "key_sorter.h"
#include "mdx.h"
#include "tag_loader.h"
#include "table.h"
#include "table_paths.h"

namespace dbase {

namespace mdx = okv::mdx;

struct ProductionIndex::Planned {
  size_t tag = 0;
  bool hadOld = false;
  bool hasNew = false;
  std::string oldKey;
  std::string newKey;
  uint32_t successor = 0;  // unique tag: the record that takes over oldKey
};

namespace {

IndexResult resultOf(const mdx::MdxError& e) {
  switch (e.code()) {
    case mdx::MdxErrc::Io:
      return IndexResult::ioError;
    case mdx::MdxErrc::Corrupt:
      return IndexResult::damaged;
    case mdx::MdxErrc::Unsupported:
    case mdx::MdxErrc::ReadOnly:
      return IndexResult::readOnly;
    case mdx::MdxErrc::TagExists:
      return IndexResult::tagExists;
    case mdx::MdxErrc::TagNotFound:
      return IndexResult::tagNotFound;
    case mdx::MdxErrc::InvalidArgument:
    case mdx::MdxErrc::TooManyTags:
      return IndexResult::badTag;
  }
  return IndexResult::damaged;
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

const char* indexResultText(IndexResult r) {
  switch (r) {
    case IndexResult::ok:
      return "ok";
    case IndexResult::noIndex:
      return "the table has no production index";
    case IndexResult::badExpression:
      return "a key or FOR expression is not valid";
    case IndexResult::badTag:
      return "the tag cannot be made";
    case IndexResult::tagExists:
      return "a tag of that name exists";
    case IndexResult::tagNotFound:
      return "no tag has that name";
    case IndexResult::damaged:
      return "the index file is damaged";
    case IndexResult::ioError:
      return "the index file could not be read or written";
    case IndexResult::locked:
      return "another process holds the index";
    case IndexResult::readOnly:
      return "the index cannot be updated";
    case IndexResult::duplicateKey:
      return "the key is already in a unique tag";
    case IndexResult::needsRebuild:
      return "the index needs a rebuild: an update of its tags did not finish";
  }
  return "unknown";
}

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

IndexResult ProductionIndex::sync() {
  if (const IndexResult r = flush(); r != IndexResult::ok) return r;
  try {
    file_->sync();
  } catch (const mdx::MdxError& e) {
    return resultOf(e);
  }
  return IndexResult::ok;
}

// A sole writer's buffered records reach the table before the index says
// that its tags are complete: records that could not be written keep the
// update mark on the index.
IndexResult ProductionIndex::flushTableFirst() {
  if (!deferWrites_ || !file_ || file_->readOnly()) return IndexResult::ok;
  if (table_.flush() == Status::ok) return IndexResult::ok;
  markNeedsRebuild();
  return IndexResult::ioError;
}

ProductionIndex::ProductionIndex(Table& table, std::string path)
    : table_(table), path_(std::move(path)), deferWrites_(table.options().share == ShareMode::denyAll) {}

IndexResult ProductionIndex::flush() {
  if (const IndexResult r = endDeferral(); r != IndexResult::ok) return r;
  if (const IndexResult r = flushTableFirst(); r != IndexResult::ok) return r;
  try {
    file_->flush();
  } catch (const mdx::MdxError& e) {
    return resultOf(e);
  }
  return IndexResult::ok;
}

ProductionIndex::~ProductionIndex() {
  table_.removeIndexMaintainer(this);
  // Callers that must know end the deferral themselves; the tags are built
  // here all the same rather than left stale.
  endDeferral();
  unlock();
  if (file_ && flushTableFirst() != IndexResult::ok) file_.reset();  // discarded: the mark stays
  if (file_) {
    try {
      file_->close();
    } catch (const mdx::MdxError&) {
    }
  }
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

IndexResult ProductionIndex::compileTag(IndexTag& tag, std::string* detail) const {
  expr::CompileOptions keyOptions;
  keyOptions.purpose = expr::Purpose::Key;
  keyOptions.maxKeyLength = mdx::kMaxCharacterKeyLength;
  auto key = expr::compile(tag.layout_.expression, table_.fields(), keyOptions);
  if (!key) {
    say(detail, "tag " + tag.layout_.name + ": " + key.error.message);
    return IndexResult::badExpression;
  }
  tag.key_ = std::move(key.expression);
  tag.filter_.reset();
  if (!trimmed(tag.layout_.filter).empty()) {
    expr::CompileOptions filterOptions;
    filterOptions.purpose = expr::Purpose::Filter;
    auto filter = expr::compile(tag.layout_.filter, table_.fields(), filterOptions);
    if (!filter) {
      say(detail, "tag " + tag.layout_.name + " FOR: " + filter.error.message);
      return IndexResult::badExpression;
    }
    tag.filter_ = std::move(filter.expression);
  }
  tag.keyType_ = static_cast<char>(tag.key_->type());
  tag.numericDigits_ = 0;
  tag.characterLength_ = 0;
  if (const auto f = tag.key_->singleField(); f && tag.keyType_ == 'N')
  {
    tag.numericDigits_ = std::min<int>(table_.fields()[*f].length, 31);
    tag.numericOffset_ = table_.fields()[*f].offset;
  }
  if (const auto f = tag.key_->singleField(); f && tag.keyType_ == 'C' && table_.fields()[*f].type == 'C') {
    tag.characterLength_ = table_.fields()[*f].length;
    tag.characterOffset_ = table_.fields()[*f].offset;
  }
  return IndexResult::ok;
}

IndexResult ProductionIndex::attach(std::string* detail) {
  tags_.clear();
  for (const mdx::TagInfo& info : file_->tags()) {
    auto tag = std::make_unique<IndexTag>();
    tag->layout_ = {info.name, info.expression, info.filter, info.unique, info.descending};
    if (const IndexResult r = compileTag(*tag, detail); r != IndexResult::ok) return r;
    if (tag->keyType_ != static_cast<char>(info.type)) {
      say(detail, "tag " + info.name + ": the key expression's type does not match the index");
      return IndexResult::badExpression;
    }
    tag->mdx_ = file_->tag(info.name);
    if (!tag->mdx_) return IndexResult::damaged;
    tags_.push_back(std::move(tag));
  }
  lockFd_ = io::files().open(path_.c_str(), (table_.writable() ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
  if (lockFd_ < 0) return IndexResult::ioError;
  if (table_.writable()) table_.addIndexMaintainer(this);
  return IndexResult::ok;
}

IndexResult ProductionIndex::open(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail) {
  return openMarked(table, out, detail, false);
}

IndexResult ProductionIndex::openForRebuild(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail) {
  return openMarked(table, out, detail, true);
}

bool ProductionIndex::needsRebuild() const { return file_->needsRebuild(); }

IndexResult ProductionIndex::openMarked(Table& table, std::unique_ptr<ProductionIndex>& out, std::string* detail,
                                        bool evenIfMarked) {
  out.reset();
  const std::string path = pathFor(table);
  if (path.empty()) return IndexResult::noIndex;
  std::unique_ptr<ProductionIndex> index(new ProductionIndex(table, path));
  try {
    index->file_ = std::make_unique<mdx::MdxFile>(mdx::MdxFile::open(
        path, table.writable() ? mdx::OpenMode::ReadWrite : mdx::OpenMode::ReadOnly, mdxOptions(table)));
    if (const IndexResult r = index->attach(detail); r != IndexResult::ok) return r;
    if (index->file_->needsRebuild()) {
      // The mark may belong to a change another opener is making right now:
      // it is real only if it is still there once that opener lets go.
      RangeLock wait;
      if (wait.acquire(index->lockFd_, kLockBase, 1, LockKind::shared, table.options().lockWait) == Status::ok)
        index->file_->discardChanges();
    }
  } catch (const mdx::MdxError& e) {
    say(detail, e.what());
    return resultOf(e);
  }
  const bool marked = index->file_->needsRebuild();
  if (marked) say(detail, "reindex the table");
  if (!marked || evenIfMarked) out = std::move(index);
  return marked ? IndexResult::needsRebuild : IndexResult::ok;
}

IndexResult ProductionIndex::create(Table& table, const std::vector<TagLayout>& tags,
                                    std::unique_ptr<ProductionIndex>& out, std::string* detail) {
  out.reset();
  if (!table.writable()) return IndexResult::readOnly;
  if (tags.size() > static_cast<size_t>(mdx::kMaxTags)) return IndexResult::badTag;
  // Every expression is checked before an existing index file is replaced.
  std::vector<std::unique_ptr<IndexTag>> compiled;
  std::string path = pathFor(table);
  if (path.empty()) path = withExtension(table.path(), ".MDX");
  std::unique_ptr<ProductionIndex> index(new ProductionIndex(table, path));
  for (const TagLayout& layout : tags) {
    auto tag = std::make_unique<IndexTag>();
    tag->layout_ = layout;
    tag->layout_.name = upper(layout.name);
    if (const IndexResult r = index->compileTag(*tag, detail); r != IndexResult::ok) return r;
    compiled.push_back(std::move(tag));
  }
  try {
    uint8_t driver = table.header().languageDriver;
    if (!mdx::Collation::forDriver(driver)) driver = kLanguageAnsi;
    index->file_ = std::make_unique<mdx::MdxFile>(mdx::MdxFile::create(path, driver, mdxOptions(table)));
    for (auto& tag : compiled) {
      tag->mdx_ = &index->file_->addTag(tag->mdxSpec());
    }
    index->tags_ = std::move(compiled);
    index->file_->flush();
  } catch (const mdx::MdxError& e) {
    say(detail, e.what());
    index->file_.reset();
    io::files().unlink(path.c_str());
    return resultOf(e);
  }
  index->lockFd_ = io::files().open(path.c_str(), O_RDWR | O_CLOEXEC, 0);
  // A new index that could not be filled or announced in the table's
  // header goes again: no half-made index stays beside the table.
  IndexResult r = index->lockFd_ < 0 ? IndexResult::ioError : index->rebuild();
  if (r == IndexResult::ok && index->writeHeaderFlags() != Status::ok) r = IndexResult::ioError;
  if (r != IndexResult::ok) {
    index.reset();
    io::files().unlink(path.c_str());
    return r;
  }
  table.addIndexMaintainer(index.get());
  out = std::move(index);
  return IndexResult::ok;
}

IndexResult ProductionIndex::addTag(const TagLayout& layout, std::string* detail) {
  if (!table_.writable() || !file_->canUpdate()) return IndexResult::readOnly;
  if (findTag(layout.name)) return IndexResult::tagExists;
  auto tag = std::make_unique<IndexTag>();
  tag->layout_ = layout;
  tag->layout_.name = upper(layout.name);
  if (const IndexResult r = compileTag(*tag, detail); r != IndexResult::ok) return r;
  if (const IndexResult r = lock(); r != IndexResult::ok) return r;
  IndexResult result = IndexResult::ok;
  try {
    if (file_->changedOnDisk()) file_->invalidateCache();
    tag->mdx_ = &file_->addTag(tag->mdxSpec());
    tags_.push_back(std::move(tag));
    IndexTag* added = tags_.back().get();
    result = fillTags(std::span<IndexTag* const>(&added, 1));
  } catch (const mdx::MdxError& e) {
    say(detail, e.what());
    result = resultOf(e);
  }
  unlock();
  if (result == IndexResult::ok && writeHeaderFlags() != Status::ok) result = IndexResult::ioError;
  return result;
}

IndexResult ProductionIndex::rebuild() {
  if (!table_.writable() || !file_->canUpdate()) return IndexResult::readOnly;
  if (const IndexResult r = lock(); r != IndexResult::ok) return r;
  std::vector<IndexTag*> all;
  for (auto& t : tags_) all.push_back(t.get());
  IndexResult result = IndexResult::ok;
  try {
    if (file_->changedOnDisk()) file_->invalidateCache();
    collected_.reset();
    // The mark stays on disk while the tags are refilled: a rebuild cut
    // short is seen as one.
    file_->beginUpdate();
    result = fillTags(all);
    if (result == IndexResult::ok) {
      deferred_ = false;
      file_->clearNeedsRebuild();
      file_->flush();
    }
  } catch (const mdx::MdxError& e) {
    result = resultOf(e);
  }
  unlock();
  return result;
}

IndexResult ProductionIndex::deferUpdates() {
  if (!deferWrites_ || !table_.writable() || !file_->canUpdate()) return IndexResult::readOnly;
  if (deferred_) return IndexResult::ok;
  deferred_ = true;
  uint32_t count = 0;
  if (table_.readRecordCount(count) == Status::ok && count == 0) startCollecting();
  return IndexResult::ok;
}

IndexResult ProductionIndex::endDeferral() {
  if (!deferred_) return IndexResult::ok;
  std::vector<IndexTag*> which;
  for (auto& t : tags_)
    if (isDeferred(*t)) which.push_back(t.get());
  IndexResult result = IndexResult::ok;
  try {
    bool built = false;
    result = buildFromCollected(which, built);
    if (!built && result == IndexResult::ok) result = fillTags(which);
  } catch (const mdx::MdxError& e) {
    result = resultOf(e);
  }
  collected_.reset();
  if (result == IndexResult::ok) deferred_ = false;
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
  std::vector<uint8_t> last;  // the last record appended, as it is now
  uint32_t lastRecNo = 0;     // 0: none yet

  // The sorting thread makes the keys: only it evaluates these tags'
  // expressions until the sorts finish.
  void feedLast() {
    if (lastRecNo != 0) sorts->addRecord(last, lastRecNo);
  }
};

void ProductionIndex::startCollecting() {
  auto c = std::make_unique<Collected>();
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
  const bool lastChanged = change.kind != RecordChange::Kind::append && c.lastRecNo != 0 && change.recNo == c.lastRecNo;
  if (!nextAppend && !lastChanged) {
    collected_.reset();
    return;
  }
  try {
    if (nextAppend) c.feedLast();
  } catch (const mdx::MdxError&) {
    collected_.reset();  // the pass over the records at the end will meet it again
    return;
  }
  c.last.assign(change.after.begin(), change.after.end());
  c.lastRecNo = change.recNo;
}

// Builds the deferred tags from the collected keys when they cover exactly
// the table's records and tags; `built` says whether it did.
IndexResult ProductionIndex::buildFromCollected(std::span<IndexTag* const> which, bool& built) {
  built = false;
  if (!collected_) return IndexResult::ok;
  Collected& c = *collected_;
  uint32_t count = 0;
  if (table_.readRecordCount(count) != Status::ok) return IndexResult::ioError;
  if (count != c.lastRecNo || !std::equal(which.begin(), which.end(), c.tags.begin(), c.tags.end())) return IndexResult::ok;
  c.feedLast();
  try {
    c.sorts->finish();
  } catch (const mdx::MdxError&) {
    return IndexResult::ok;  // the pass over the records meets it again, or does without it
  }
  for (size_t i = 0; i < c.tags.size(); ++i) loadFromSorter(*c.tags[i], c.sorts->sorter(i));
  file_->flush();
  built = true;
  return IndexResult::ok;
}

// One pass over the records feeds a bounded sort per tag; each tag is then
// built bottom up from its sorted keys, so its nodes come out full and the
// memory stays the same whatever the table's size.
IndexResult ProductionIndex::fillTags(std::span<IndexTag* const> which) {
  if (which.empty()) return IndexResult::ok;
  uint32_t count = 0;
  if (table_.readRecordCount(count) != Status::ok) return IndexResult::ioError;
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
      for (size_t i = 0; i < which.size(); ++i)
        if (which[i]->keyOf(record, recNo, key)) sorters[i]->add(key, recNo);
    }
    if (!cacheWasOn) table_.setReadCache(false);
    // A cut-off record ends the data the file holds.
    if (s != Status::ok && s != Status::recordUnreadable) return IndexResult::ioError;
  }
  for (size_t i = 0; i < which.size(); ++i) {
    loadFromSorter(*which[i], *sorters[i]);
    sorters[i].reset();
  }
  file_->flush();
  return IndexResult::ok;
}

// One bounded sort per tag, sharing the sort memory, spilling beside the index.
std::vector<std::unique_ptr<mdx::KeySorter>> ProductionIndex::sortersFor(std::span<IndexTag* const> which) const {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::vector<std::unique_ptr<mdx::KeySorter>> sorters;
  for (IndexTag* tag : which)
    sorters.push_back(std::make_unique<mdx::KeySorter>(
        tag->mdx(), mdx::SortLimits{.memoryBytes = std::max<size_t>(1, sortBytes_ / which.size()), .spillDirectory = folder}));
  return sorters;
}

// Builds the tag bottom up from the sorter's keys.
void ProductionIndex::loadFromSorter(IndexTag& tag, mdx::KeySorter& sorter) {
  mdx::MdxTagLoader loader(tag.mdx());
  sorter.drain([&](std::string_view k, uint32_t r) { loader.add(k, r); });
  loader.finish();
}

IndexResult ProductionIndex::lock() {
  if (locked_) return IndexResult::ok;
  const Status s = lockRange(lockFd_, kLockBase, 1, LockKind::exclusive, table_.options().lockWait);
  if (s != Status::ok) return s == Status::locked ? IndexResult::locked : IndexResult::ioError;
  locked_ = true;
  return IndexResult::ok;
}

void ProductionIndex::unlock() {
  if (!locked_) return;
  unlockRange(lockFd_, kLockBase, 1);
  locked_ = false;
}

IndexResult ProductionIndex::resync() {
  if (const IndexResult r = endDeferral(); r != IndexResult::ok) return r;
  try {
    if (file_->changedOnDisk()) {
      file_->invalidateCache();
      for (auto& t : tags_) {
        t->mdx_ = file_->tag(t->layout_.name);
        if (!t->mdx_) return IndexResult::damaged;
      }
    }
  } catch (const mdx::MdxError& e) {
    return resultOf(e);
  }
  return IndexResult::ok;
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
    if (const IndexResult r = lock(); r != IndexResult::ok)
      return r == IndexResult::locked ? Status::locked : Status::ioError;
    if (resync() != IndexResult::ok) {
      unlock();
      return Status::indexError;
    }
  }
  // Tags that may already disagree with the records take no more changes.
  if (file_->needsRebuild()) {
    unlock();
    return Status::indexError;
  }
  try {
    for (size_t i = 0; i < tags_.size(); ++i) {
      const IndexTag& tag = *tags_[i];
      if (isDeferred(tag)) continue;
      if (change.kind == RecordChange::Kind::deletionMark && !tag.readsDeletionMark()) continue;
      Planned p;
      p.tag = i;
      p.hadOld = !change.before.empty() && tag.keyOf(change.before, change.recNo, p.oldKey);
      p.hasNew = tag.keyOf(change.after, change.recNo, p.newKey);
      if (p.hadOld == p.hasNew && (!p.hasNew || p.oldKey == p.newKey)) continue;
      if (tag.layout_.unique && p.hasNew && tag.mdx().contains(p.newKey)) {
        planned_.clear();
        unlock();
        return Status::duplicateKey;
      }
      if (tag.layout_.unique && p.hadOld) p.successor = nextHolder(tag, p.oldKey, change.recNo);
      planned_.push_back(std::move(p));
    }
    // Before the table writes anything the file says an update is under
    // way; the flush that completes it says so no more. A failure that
    // neither finishes nor undoes the change leaves the mark behind.
    file_->beginUpdate();
  } catch (const mdx::MdxError& e) {
    planned_.clear();
    unlock();
    return e.code() == mdx::MdxErrc::Io ? Status::ioError : Status::indexError;
  }
  return Status::ok;
}

Status ProductionIndex::apply(const RecordChange& change) {
  size_t done = 0;  // planned steps wholly made
  try {
    for (; done < planned_.size(); ++done) {
      const Planned& p = planned_[done];
      mdx::MdxTag& m = tags_[p.tag]->mdx();
      if (p.hadOld) m.remove(p.oldKey, change.recNo);
      if (p.successor != 0) m.insertKnownNew(p.oldKey, p.successor);
      // check() found no equal key of a unique tag, and the lock held since
      // keeps it so.
      if (p.hasNew) m.insertKnownNew(p.newKey, change.recNo);
    }
    if (!deferWrites_) file_->flush();
  } catch (const mdx::MdxError&) {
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
  try {
    // A step cut off half way has no trustworthy tree in memory: then only a
    // rebuild helps. Whole steps are undone by their inverse.
    if (done < planned_.size()) {
      markNeedsRebuild();
      return;
    }
    for (size_t i = done; i-- > 0;) {
      const Planned& p = planned_[i];
      mdx::MdxTag& m = tags_[p.tag]->mdx();
      if (p.hasNew) m.remove(p.newKey, recNo);
      if (p.hadOld) m.insertKnownNew(p.oldKey, recNo);
    }
    if (!deferWrites_) file_->flush();
  } catch (const mdx::MdxError&) {
    markNeedsRebuild();
  }
}

void ProductionIndex::markNeedsRebuild() {
  try {
    file_->markNeedsRebuild();
  } catch (const mdx::MdxError&) {
    // The mark set in check() is on disk already.
  }
  try {
    // What is in memory may be a tree cut off half way: never write it.
    file_->discardChanges();
  } catch (const mdx::MdxError&) {
  }
}

void ProductionIndex::abandon(const RecordChange&, bool tableUnchanged) {
  planned_.clear();
  if (!tableUnchanged) {
    markNeedsRebuild();
  } else if (!deferWrites_) {
    try {
      file_->flush();  // nothing changed: this clears the update mark
    } catch (const mdx::MdxError&) {
      // The mark stays: a later open asks for a rebuild that was not needed.
    }
  }
  unlock();
}

}  // namespace dbase
