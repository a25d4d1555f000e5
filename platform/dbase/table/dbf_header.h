// dbf_header.h - the DBF file header and field descriptors, parsed and built.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "io/status.h"
#include "table/field_desc.h"

namespace dbase {

struct CivilDate {
  int year = 1900;
  int month = 1;
  int day = 1;
};

struct TableHeader {
  uint8_t version = 0x03;
  CivilDate lastUpdate;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t productionIndex = 0;  // byte 28: a production index exists
  uint8_t languageDriver = 0;   // byte 29
  std::vector<FieldDesc> fields;

  bool hasMemoFields() const;
  // The memo file of a 0x83 table is dBASE III style (no block headers).
  bool dbase3Memo() const { return version == 0x83; }
};

inline constexpr int kHeaderPrefix = 32;  // fixed part before the descriptors
inline constexpr int kDescriptorSize = 32;
inline constexpr uint8_t kFieldTerminator = 0x0D;
inline constexpr uint8_t kEofMark = 0x1A;
inline constexpr uint8_t kLanguageAnsi = 0x57;  // Windows ANSI, plain byte order
inline constexpr int kMaxRecordLength = 4000;   // dBASE IV's own limit
inline constexpr int kMaxFields = 255;

// True for fields whose 10 bytes are a block number in the DBT: M, and the
// 10-byte B and G fields of dBASE for Windows. Other widths of B or G (other
// products' binary fields) are carried as bytes like any unknown type.
bool isMemoField(const FieldDesc& f);

// Parses the header from the first bytes of a file (at least the fixed
// prefix; all of it when the descriptors are to be read). badHeader when the
// bytes are not a table we understand or the layout is inconsistent.
Status parseHeader(std::span<const uint8_t> bytes, TableHeader& out);

// How many leading bytes parseHeader needs, read from the fixed prefix.
uint16_t headerLengthOf(std::span<const uint8_t> prefix);

// Checks a field list for create: names, types, widths, record length.
// Fills offsets and returns the record length (0 when the list is unusable).
int layoutFields(std::vector<FieldDesc>& fields);

// The bytes of a complete header (with terminator) for a new table.
std::vector<uint8_t> buildHeader(const TableHeader& h);

// Encodes the fields that change while a table is in use: date and count (bytes 1..7).
void encodeDateAndCount(uint8_t* prefix, const CivilDate& date, uint32_t count);

}  // namespace dbase
