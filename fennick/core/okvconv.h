// okvconv.h - the three byte-group conversions the header check relies on.
//
// Little-endian byte groups of a table header to numbers and back, each call
// handing its result back through a reference argument.
// A "text" is a string of raw bytes, one character per byte.
#pragma once

#include <cstdint>
#include <string>

namespace okv {

// value receives the little-endian 16-bit value of text's first two bytes.
// Missing bytes count as 0.
void convIntgr(const std::string& text, int16_t& value);

// value receives the little-endian 32-bit value of text's first four bytes.
// Missing bytes count as 0.
void convLong(const std::string& text, int32_t& value);

// text receives exactly four bytes: value, little-endian.
void makeLong(const int32_t& value, std::string& text);

}  // namespace okv
