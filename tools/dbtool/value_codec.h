// value_codec.h - field bytes to the values dbtool prints, and input values to field bytes.
#pragma once

#include <string>
#include <string_view>

#include "table/field_desc.h"
#include "text_rows.h"

namespace dbtool {

// The printable value of a stored (non-memo) field; garbage is set when the
// bytes are not a value of the field's type (they are then shown as text).
Value outputValue(const dbase::FieldDesc& f, std::string_view stored, bool& garbage);
// The same into v, whose text keeps its memory from value to value.
void outputValueInto(const dbase::FieldDesc& f, std::string_view stored, Value& v, bool& garbage);

// The bytes to store for an input value (width of the field, blank-padded).
// False with a message when the value does not suit the field. Memo fields
// take any text; their result is the Windows-1252 text, not field bytes.
bool inputBytes(const dbase::FieldDesc& f, const Value& in, std::string& bytes, std::string& error);

}  // namespace dbtool
