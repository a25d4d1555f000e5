/*
 * Works out once, in the constructor, where each field lies in the record buffer, so that text()
 * can read there directly and ask the engine only for places not confirmed.
 */
#include "record_fields.h"

namespace mendrel {

RecordFields::RecordFields(DATA4 table, int count) : table_(table) {
  const int fieldCount = d4numFields(table);
  FIELD4INFO* layout = d4fieldInfo(table);
  const char* record = d4recordLow(table);
  std::size_t offset = 1;  // the deletion byte comes first
  bool layoutKnown = layout != nullptr && record != nullptr;
  for (int j = 1; j <= count; ++j) {
    Place place;
    if (j <= fieldCount) {
      place.field = d4fieldJ(table, j);
      // Later offsets build on this length, so one unknown entry sends all following fields
      // through the engine.
      if (layoutKnown && layout[j - 1].name == nullptr) layoutKnown = false;
      if (layoutKnown && place.field != nullptr) {
        // Widths 6, 8 and 40 give offsets 1, 7 and 15.
        place.offset = offset;
        place.length = layout[j - 1].len;
        offset += place.length;
        const int type = f4type(place.field);
        const bool memo = type == 'M' || type == 'B' || type == 'G';
        place.inRecord = !memo && f4memoPtr(place.field) == record + place.offset &&
                         f4memoLen(place.field) == place.length;
      }
    }
    places_.push_back(place);
  }
  if (layout != nullptr) u4freeDefault(layout);
  next();
}

}  // namespace mendrel
