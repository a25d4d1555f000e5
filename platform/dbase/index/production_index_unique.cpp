// production_index_unique.cpp - who holds a key of a unique tag after its holder leaves.
#include <vector>

#include "index/production_index.h"
#include "mdx/mdx.h"
#include "table/table.h"

namespace dbase {

Status ProductionIndex::nextHolder(const IndexTag& tag, const std::string& key, uint32_t leaving, uint32_t& found) {
  found = 0;
  dbase::mdx::MdxCursor cursor(tag.mdx());
  if (!cursor.position(key, leaving)) return cursor.status();
  uint32_t count = 0;
  if (const Status s = table_.readRecordCount(count); s != Status::ok) return s;
  if (count <= leaving) return Status::ok;
  // The holder was the first record with the key that the FOR clause admits,
  // and no record before it has changed: the next holder can only come after
  // it. (A copy that marks its last record deleted looks at nothing.)
  // Nothing is written during the look, so a read run may serve it.
  const bool cacheWasOn = table_.readCacheOn();
  if (!cacheWasOn) table_.setReadCache(true, 1u << 20);
  std::vector<uint8_t> record;
  std::string other;
  Status s = Status::ok;
  for (uint32_t recNo = leaving + 1; recNo <= count && found == 0; ++recNo) {
    s = table_.readRecord(recNo, record);
    if (s != Status::ok) break;
    if (tag.keyOf(record, recNo, other) && other == key) found = recNo;
  }
  if (!cacheWasOn) table_.setReadCache(false);
  // A record cut off ends the data the file holds.
  return s == Status::recordUnreadable ? Status::ok : s;
}

}  // namespace dbase
