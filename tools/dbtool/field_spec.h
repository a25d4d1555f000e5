// field_spec.h - field lists written as text: "NAME C(20); AGE N(3,0); JOINED D; ACTIVE L; NOTES M".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/field_desc.h"

namespace dbtool {

// Parses the list; on failure returns false and says why in error.
// D, L and M take their fixed widths; C and other letters need a width; N and F a width and optional decimals.
bool parseFieldSpec(std::string_view spec, std::vector<dbase::FieldDesc>& fields, std::string& error);

}  // namespace dbtool
