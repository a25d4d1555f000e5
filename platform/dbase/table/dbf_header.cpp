/*
 * Translates between the raw bytes at the start of a DBF file and a TableHeader, in both
 * directions. Reading takes two steps: the fixed prefix gives the header length, then the parser
 * walks the descriptors and adds up field widths to check them against the stored record length.
 * For a new table the field list is first normalized and given offsets, and the resulting record
 * length goes into the header before its bytes are built. Reading accepts more than creation does:
 * name characters and type-specific widths are checked just for new tables.
 */
#include "table/dbf_header.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

#include "io/le_bytes.h"

namespace dbase {
namespace {

// Version bytes of the dBASE III/IV table family (level 3 layout).
bool knownVersion(uint8_t v) {
  switch (v) {
    case 0x03:
    case 0x83:
    case 0x8B:
    case 0x43:
    case 0x63:
    case 0xCB:
    case 0x8E:
    case 0x7B:
      return true;
    default:
      return false;
  }
}

// Writers disagree on the year byte: year - 1900 or year mod 100.
int yearFromByte(uint8_t b) {
  // Both forms of 2024 come out the same: 124 gives 1900 + 124 and 24 gives 2000 + 24.
  return b >= 80 ? 1900 + b : 2000 + b;
}

bool validName(const std::string& name) {
  // Ten characters leave at least one zero byte in the 11-byte name slot, where parseHeader stops.
  if (name.empty() || name.size() > 10) return false;
  if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '_';
  });
}

bool validWidth(const FieldDesc& f) {
  switch (f.type) {
    case 'C':
      return f.length >= 1 && f.decimals == 0;
    case 'N':
    case 'F':
      // Decimals need room for the point and one digit before it: length 5 allows 3 decimals,
      // length 4 does not.
      return f.length >= 1 && f.length <= 20 && (f.decimals == 0 || f.decimals + 2 <= f.length);
    case 'D':
      return f.length == 8 && f.decimals == 0;
    case 'L':
      return f.length == 1 && f.decimals == 0;
    case 'M':
      return f.length == 10 && f.decimals == 0;
    default:
      return f.length >= 1 && std::isupper(static_cast<unsigned char>(f.type));
  }
}

}  // namespace

bool isMemoField(const FieldDesc& f) {
  return f.type == 'M' || ((f.type == 'B' || f.type == 'G') && f.length == 10);
}

bool TableHeader::hasMemoFields() const {
  return std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) { return isMemoField(f); });
}

uint16_t headerLengthOf(std::span<const uint8_t> prefix) {
  return prefix.size() >= kHeaderPrefix ? readLe16(prefix.data() + 8) : 0;
}

Status parseHeader(std::span<const uint8_t> bytes, TableHeader& out) {
  if (bytes.size() < kHeaderPrefix) return Status::badHeader;
  const uint8_t* p = bytes.data();
  TableHeader h;
  h.version = p[0];
  if (!knownVersion(h.version)) return Status::badHeader;
  h.lastUpdate = {yearFromByte(p[1]), p[2], p[3]};
  h.recordCount = readLe32(p + 4);
  h.headerLength = readLe16(p + 8);
  h.recordLength = readLe16(p + 10);
  h.productionIndex = p[28];
  h.languageDriver = p[29];
  // The smallest table has a deletion flag plus one data byte, and a header of 32 + 32 + 1 = 65
  // bytes.
  if (h.recordLength < 2 || h.headerLength < kHeaderPrefix + kDescriptorSize + 1) return Status::badHeader;
  if (bytes.size() < h.headerLength) return Status::badHeader;

  // Descriptors run until the terminator; the header length bounds the scan.
  size_t pos = kHeaderPrefix;
  // Offset 0 of a record is the deletion flag, so fields start at 1.
  int offset = 1;
  while (pos < h.headerLength && p[pos] != kFieldTerminator) {
    // A whole descriptor must fit before its bytes are touched, as the loop condition covers just
    // its first byte.
    if (pos + kDescriptorSize > h.headerLength) return Status::badHeader;
    const uint8_t* d = p + pos;
    FieldDesc f;
    size_t nameLen = 0;
    while (nameLen < 11 && d[nameLen] != 0) ++nameLen;
    f.name.assign(reinterpret_cast<const char*>(d), nameLen);
    f.type = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    f.offset = static_cast<uint16_t>(offset);
    if (f.length == 0 || nameLen == 0 || nameLen > 10) return Status::badHeader;
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  if (pos >= h.headerLength || h.fields.empty()) return Status::badHeader;
  // The sum is kept as an int, so widths too large for 16 bits fail here instead of wrapping into
  // a match.
  if (offset != h.recordLength) return Status::badHeader;
  // The caller's header is replaced after all checks pass; on failure it keeps its old contents.
  out = std::move(h);
  return Status::ok;
}

// Works in place, so a refused list may be left partly uppercased. Widths 10 and 5 get offsets 1
// and 11 and return 16.
int layoutFields(std::vector<FieldDesc>& fields) {
  if (fields.empty() || fields.size() > kMaxFields) return 0;
  std::set<std::string> names;
  int offset = 1;
  for (auto& f : fields) {
    std::transform(f.name.begin(), f.name.end(), f.name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(f.type)));
    // Names are compared after uppercasing, so "Id" and "ID" count as duplicates.
    if (!validName(f.name) || !names.insert(f.name).second || !validWidth(f)) return 0;
    f.offset = static_cast<uint16_t>(offset);
    offset += f.length;
    if (offset > kMaxRecordLength) return 0;
  }
  return offset;
}

std::vector<uint8_t> buildHeader(const TableHeader& h) {
  // The length follows from the field count, not from h.headerLength: 3 fields give 32 + 96 + 1 =
  // 129. The zero fill also pads the names.
  const size_t length = kHeaderPrefix + kDescriptorSize * h.fields.size() + 1;
  std::vector<uint8_t> b(length, 0);
  b[0] = h.version;
  encodeDateAndCount(b.data(), h.lastUpdate, h.recordCount);
  writeLe16(&b[8], static_cast<uint16_t>(length));
  writeLe16(&b[10], h.recordLength);
  b[28] = h.productionIndex;
  b[29] = h.languageDriver;
  size_t pos = kHeaderPrefix;
  for (const auto& f : h.fields) {
    std::copy(f.name.begin(), f.name.end(), b.begin() + static_cast<long>(pos));
    b[pos + 11] = static_cast<uint8_t>(f.type);
    b[pos + 16] = f.length;
    b[pos + 17] = f.decimals;
    pos += kDescriptorSize;
  }
  b[pos] = kFieldTerminator;
  return b;
}

void encodeDateAndCount(uint8_t* prefix, const CivilDate& date, uint32_t count) {
  prefix[1] = static_cast<uint8_t>(std::clamp(date.year - 1900, 0, 255));
  prefix[2] = static_cast<uint8_t>(date.month);
  prefix[3] = static_cast<uint8_t>(date.day);
  writeLe32(prefix + 4, count);
}

}  // namespace dbase
