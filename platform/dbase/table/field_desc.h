// field_desc.h - one field of a table's record layout.
#pragma once

#include <cstdint>
#include <string>

namespace dbase {

struct FieldDesc {
  std::string name;      // upper case, at most 10 characters
  char type = 'C';       // C N F D L M, or any other letter carried byte for byte
  uint8_t length = 0;    // bytes in the record
  uint8_t decimals = 0;  // N and F only
  uint16_t offset = 0;   // byte offset in the record; byte 0 is the deletion mark
};

}  // namespace dbase
