// record_fields.h - the first fields of a table, read record after record
// during a long walk.
#pragma once

#include "codebase/CodeBase.h"
#include "dbsupport/DBsupport.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace mendrel {

// Reads fields 1 to `count` of the current record, byte for byte as GetFlds
// does. A field kept in the record itself is read at its place in the record
// buffer (the deletion byte, then the fields one after another), found once:
// a walk of a million records spares two engine calls per field and record.
// A memo field, or a field whose place the buffer does not confirm, is read
// through f4memoPtr and f4memoLen; a field the table lacks reads as empty.
class RecordFields {
 public:
  // `table` must stand on a record.
  RecordFields(DATA4 table, int count);

  // Takes up the current record; call after every move, before text().
  void next() { record_ = d4recordLow(table_); }
  // Field j (1 to count) of the record taken up last.
  std::string_view text(int j) const {
    const Place& place = places_[static_cast<std::size_t>(j - 1)];
    if (place.inRecord && record_ != nullptr) return std::string_view(record_ + place.offset, place.length);
    return FieldContents(place.field);
  }

 private:
  struct Place {
    FIELD4 field = nullptr;
    bool inRecord = false;
    std::size_t offset = 0;
    std::size_t length = 0;
  };

  DATA4 table_;
  const char* record_ = nullptr;
  std::vector<Place> places_;
};

}  // namespace mendrel
