// i4index.cpp - the production index through the binding: open, tag layouts,
// tag selection, seek and movement in tag order.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "codebase_internal.h"
#include "mdx/mdx.h"
#include "table/table_paths.h"

namespace {

namespace mdx = dbase::mdx;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Index calls read as much as they write: a failed read or write is e4read.
int indexError(dbase::Status r) { return codebase::errorFor(r, false); }

void adopt(Data4* d, std::unique_ptr<dbase::ProductionIndex> index) {
  d->dropCursor();
  d->index = std::move(index);
  d->indexHandle.data = d;
  d->tags.clear();
  d->selected = nullptr;
  for (const auto& tag : d->index->tags()) {
    auto handle = std::make_unique<Tag4>();
    handle->data = d;
    handle->tag = tag.get();
    d->tags.push_back(std::move(handle));
  }
}

// Past the last record with a blank buffer.
int standAtEnd(Data4* d) {
  d->recNo = static_cast<long>(d->table->recordCount()) + 1;
  d->eof = true;
  d->appendPending = false;
  d->changed = false;
  std::fill(d->buffer.begin(), d->buffer.end() - 1, ' ');
  d->forgetMemos();
  return r4eof;
}

// The tag that ordered calls use: the selected one, else the first.
Tag4* orderTag(Data4* d) {
  if (d->selected) return d->selected;
  return d->tags.empty() ? nullptr : d->tags.front().get();
}

using ReadHold = std::optional<dbase::ProductionIndex::ReadHold>;

// Holds the index still for one move and the read of the record it lands
// on, so that neither is ever half way through another process's update.
int holdForRead(Data4* d, ReadHold& hold) {
  if (d->optimized) return r4success;  // the run trusts the index as it was
  hold.emplace(*d->index);
  if (const dbase::Status r = hold->status(); r != dbase::Status::ok) return d->engine->fail(indexError(r));
  return r4success;
}

// The cursor a move in tag order works with. Outside a read run, a fresh one
// each time; in a run, the handle's kept cursor, so the next skip can step
// on from where this move ends.
mdx::MdxCursor& moveCursor(Data4* d, Tag4* tag, std::optional<mdx::MdxCursor>& local) {
  if (!d->optimized) return local.emplace(tag->tag->mdx());
  if (!d->cursor || d->cursorTag != tag) {
    d->cursor.emplace(tag->tag->mdx());
    d->cursorTag = tag;
  }
  return *d->cursor;
}

// True when the kept cursor still stands on the current record in `tag`.
bool keptCursorOnCurrent(const Data4* d, const Tag4* tag) {
  return d->optimized && d->cursor && d->cursorTag == tag && d->cursor->valid() && !d->appendPending &&
         !d->eof && d->recNo >= 1 && static_cast<long>(d->cursor->recNo()) == d->recNo;
}

// In a read run the records of a tag's order lie anywhere in the table, and
// waiting for memory on each of them costs more than the rest of a skip:
// the records a few entries on are fetched while this one is handled.
constexpr std::uint32_t kPrefetchDistance = 8;

// A move that found the tag damaged or unreadable.
int failedMove(Data4* d, const mdx::MdxCursor& cursor) {
  const int code = cursor.status() == dbase::Status::ioError ? e4read : e4index;
  d->dropCursor();
  return d->engine->fail(code);
}

// Reads the record the cursor stands on; out-of-range entries read as an error.
int land(Data4* d, const mdx::MdxCursor& cursor) {
  if (d->optimized) {
    // A fresh leaf starts the pipeline; later steps keep it filled.
    for (std::uint32_t k = cursor.leafIndex() == 0 ? 1 : kPrefetchDistance; k <= kPrefetchDistance; ++k) {
      const std::uint32_t ahead = cursor.recNoAhead(k);
      if (ahead == 0) break;
      d->table->prefetchRecord(ahead);
    }
  }
  return codebase::readCurrent(d, static_cast<long>(cursor.recNo()));
}

// Places a cursor where the current record belongs in the tag. True when the
// record itself is there; otherwise the cursor stands on the entry after
// where it would be (or is invalid at the end).
bool placeOnCurrent(Data4* d, Tag4* tag, mdx::MdxCursor& cursor) {
  std::string key;
  tag->tag->keyValue(d->record(), static_cast<uint32_t>(d->recNo), key);
  return cursor.position(key, static_cast<uint32_t>(d->recNo));
}

}  // namespace

int codebase::openProductionIndex(Data4* d) {
  if (d->table->header().productionIndex == 0) return r4success;
  std::unique_ptr<dbase::ProductionIndex> index;
  const dbase::Status r = dbase::ProductionIndex::open(*d->table, index);
  // A flag without a file is left as it is: the table is still readable.
  if (r == dbase::Status::noIndex) return r4success;
  if (r != dbase::Status::ok) return d->engine->fail(indexError(r));
  adopt(d, std::move(index));
  return r4success;
}

int codebase::createProductionIndex(Data4* d, const TAG4INFO* tags) {
  std::vector<dbase::TagLayout> layouts;
  for (const TAG4INFO* t = tags; t && t->name; ++t) {
    dbase::TagLayout l;
    l.name = t->name;
    l.expression = t->expression ? t->expression : "";
    l.filter = t->filter ? t->filter : "";
    l.unique = t->unique != 0;
    l.descending = t->descending != 0;
    layouts.push_back(std::move(l));
  }
  if (layouts.empty()) return r4success;
  std::unique_ptr<dbase::ProductionIndex> index;
  const dbase::Status r = dbase::ProductionIndex::create(*d->table, layouts, index);
  if (r != dbase::Status::ok) return d->engine->fail(indexError(r));
  adopt(d, std::move(index));
  return r4success;
}

INDEX4 i4open(DATA4 t, std::string_view name) {
  if (!t) return nullptr;
  // Only the production index exists in this engine: an empty name or the table's own base name.
  if (!name.empty() && upper(dbase::stemOf(name)) != upper(dbase::stemOf(t->table->path()))) {
    t->engine->fail(e4open);
    return nullptr;
  }
  if (!t->index) {
    std::unique_ptr<dbase::ProductionIndex> index;
    const dbase::Status r = dbase::ProductionIndex::open(*t->table, index);
    if (r != dbase::Status::ok) {
      t->engine->fail(indexError(r));
      return nullptr;
    }
    adopt(t, std::move(index));
  }
  return &t->indexHandle;
}

TAG4INFO* i4tagInfo(INDEX4 index) {
  if (!index || !index->data || !index->data->index) return nullptr;
  const auto& tags = index->data->index->tags();
  // One allocation for the entries, the end entry and the texts, so that
  // u4freeDefault releases it with free().
  size_t textBytes = 0;
  for (const auto& tag : tags) {
    const auto& l = tag->layout();
    textBytes += l.name.size() + l.expression.size() + l.filter.size() + 3;
  }
  const size_t head = sizeof(TAG4INFO) * (tags.size() + 1);
  auto* block = static_cast<char*>(std::calloc(1, head + textBytes));
  if (!block) {
    index->data->engine->fail(e4memory);
    return nullptr;
  }
  auto* info = reinterpret_cast<TAG4INFO*>(block);
  char* text = block + head;
  auto put = [&text](const std::string& s) {
    std::memcpy(text, s.c_str(), s.size() + 1);
    const char* at = text;
    text += s.size() + 1;
    return at;
  };
  for (size_t i = 0; i < tags.size(); ++i) {
    const auto& l = tags[i]->layout();
    info[i].name = put(l.name);
    info[i].expression = put(l.expression);
    info[i].filter = put(l.filter);
    info[i].unique = l.unique ? r4unique : 0;
    info[i].descending = l.descending ? 1 : 0;
  }
  return info;
}

TAG4 d4tag(DATA4 t, std::string_view name) {
  if (!t) return nullptr;
  if (t->index)
    if (dbase::IndexTag* tag = t->index->findTag(name))
      for (auto& handle : t->tags)
        if (handle->tag == tag) return handle.get();
  t->engine->fail(e4tagName);
  return nullptr;
}

void d4tagSelect(DATA4 t, TAG4 tag) {
  if (!t) return;
  t->selected = tag && tag->data == t ? tag : nullptr;
}

int d4seek(DATA4 t, std::string_view key) {
  if (!t) return e4parm;
  Tag4* tag = orderTag(t);
  if (!tag) return t->engine->fail(e4tagName);
  if (const int f = codebase::flushChanges(t); f < 0) return f;
  ReadHold hold;
  if (const int r = holdForRead(t, hold); r < 0) return r;
  std::optional<mdx::MdxCursor> local;
  mdx::MdxCursor& cursor = moveCursor(t, tag, local);
  switch (cursor.seek(tag->tag->seekKey(key))) {
    case mdx::SeekResult::Found:
      return land(t, cursor);
    case mdx::SeekResult::After: {
      const int r = land(t, cursor);
      return r < 0 ? r : r4after;
    }
    case mdx::SeekResult::Eof:
      return standAtEnd(t);
    case mdx::SeekResult::Error:
      return failedMove(t, cursor);
  }
  return r4eof;
}

namespace {

// The first or the last entry of the selected tag.
int tagEdge(Data4* d, bool last) {
  ReadHold hold;
  if (const int r = holdForRead(d, hold); r < 0) return r;
  std::optional<mdx::MdxCursor> local;
  mdx::MdxCursor& cursor = moveCursor(d, d->selected, local);
  if (!(last ? cursor.last() : cursor.first())) {
    if (cursor.status() != dbase::Status::ok) return failedMove(d, cursor);
    d->bof = true;
    return standAtEnd(d);
  }
  return land(d, cursor);
}

}  // namespace

int codebase::tagTop(Data4* d) { return tagEdge(d, false); }
int codebase::tagBottom(Data4* d) { return tagEdge(d, true); }

int codebase::tagSkip(Data4* d, long n) {
  ReadHold hold;
  if (const int r = holdForRead(d, hold); r < 0) return r;
  const bool onCurrent = keptCursorOnCurrent(d, d->selected);
  std::optional<mdx::MdxCursor> local;
  mdx::MdxCursor& cursor = moveCursor(d, d->selected, local);
  const bool nowhere = d->appendPending || d->recNo < 1;
  const bool atEnd = !nowhere && (d->eof || d->recNo > static_cast<long>(d->table->recordCount()));
  long steps = n;
  bool on = false;
  if (nowhere || atEnd) {
    // Before the first entry (going forward) or past the last (going back).
    if (atEnd && n >= 0) return standAtEnd(d);
    if (nowhere && n >= 0) {
      on = cursor.first();
      steps = n - 1;
      if (n == 0) {
        if (on) return land(d, cursor);
        return cursor.status() == dbase::Status::ok ? standAtEnd(d) : failedMove(d, cursor);
      }
    } else {
      on = cursor.last();
      steps = n + 1;
    }
  } else {
    on = onCurrent || placeOnCurrent(d, d->selected, cursor);
    if (cursor.status() != dbase::Status::ok) return failedMove(d, cursor);
    if (n == 0) return codebase::readCurrent(d, d->recNo);
    if (!on) {
      // The record is not in the tag: the entry after its place is one step forward.
      if (n > 0) {
        on = cursor.valid();
        steps = n - 1;
      } else {
        on = cursor.valid() ? cursor.prev() : cursor.last();
        steps = n + 1;
      }
    }
  }
  while (on && steps > 0) {
    on = cursor.next();
    --steps;
  }
  while (on && steps < 0) {
    on = cursor.prev();
    ++steps;
  }
  if (on) return land(d, cursor);
  if (cursor.status() != dbase::Status::ok) return failedMove(d, cursor);
  if (n > 0) return standAtEnd(d);
  // Before the first entry: stand on the first with the bof flag.
  if (!cursor.first()) {
    if (cursor.status() != dbase::Status::ok) return failedMove(d, cursor);
    d->bof = true;
    return standAtEnd(d);
  }
  const int r = land(d, cursor);
  d->bof = true;
  return r < 0 ? r : r4bof;
}
