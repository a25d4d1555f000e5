#include "LeftOutTable.h"

#include <cstdio>
#include <fstream>

#include "dbsupport/DBsupport.h"
#include "FileNames.h"
#include "StatusView.h"
#include "support/Support.h"

namespace fennick {
namespace {

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The stored bytes of record recNo of a table file: as many of its
// recordLength bytes as the file holds (none when the header cannot be read).
std::string recordBytes(const std::string& path, long recNo, long& recordLength) {
  recordLength = 0;
  std::ifstream in(path, std::ios::binary);
  unsigned char header[12] = {};
  if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return {};
  const long headerLength = header[8] | (header[9] << 8);
  recordLength = header[10] | (header[11] << 8);
  if (recordLength <= 0) return {};
  in.seekg(headerLength + (recNo - 1) * recordLength);
  std::string bytes(static_cast<std::size_t>(recordLength), '\0');
  in.read(bytes.data(), recordLength);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string leftOutTableName(const std::string& tableName, const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  const auto dot = tableName.rfind('.');
  return upperAscii(tableName.substr(0, dot)) + "-LEFTOUT-" + stamp + ".DBF";
}

LeftOutTable::LeftOutTable(std::string folder, std::string tableName, DATA4 source)
    : folder_(std::move(folder)), tableName_(std::move(tableName)), source_(source) {}

LeftOutTable::~LeftOutTable() {
  if (!settled_) discard();
}

bool LeftOutTable::open() {
  if (side_ != nullptr) return true;
  if (createFailed_) return false;  // not tried again for every record
  const std::tm now = localNow();
  const std::string first = leftOutTableName(tableName_, now);
  name_ = first;
  // A second repair within the same second gets a name of its own.
  for (int n = 2; fileExists(folder_ + name_) && n < 100; ++n)
    name_ = first.substr(0, first.size() - 4) + "-" + std::to_string(n) + ".DBF";
  FIELD4INFO* fields = d4fieldInfo(source_);
  side_ = d4create(engineHandle, folder_ + name_.substr(0, name_.size() - 4), fields, nullptr);
  u4freeDefault(fields);
  code4errorCode(engineHandle, 0);
  if (side_ == nullptr) {
    name_.clear();
    createFailed_ = true;
  }
  return side_ != nullptr;
}

void LeftOutTable::store(const FieldList& fields, bool deleted) {
  const std::string what = notes_.back();
  if (!open()) {
    notes_.back() += " - not kept: the side table could not be created";
    return;
  }
  int32_t newRecord = 0;
  PutFlds(side_, newRecord, fields);
  if (cbStatus != 0) {
    notes_.back() += " - not kept: storing it failed, status " + std::to_string(cbStatus);
    return;
  }
  if (deleted) d4delete(side_);
  notes_.back() = "side record " + std::to_string(newRecord) + ": " + what;
}

void LeftOutTable::keepRefused(long recNo, const FieldList& fields, bool deleted) {
  notes_.push_back("record " + std::to_string(recNo) + ", refused by a unique tag");
  store(fields, deleted);
}

void LeftOutTable::keepUnreadable(long recNo, int status) {
  long recordLength = 0;
  const std::string bytes = recordBytes(resolveIgnoringCase(folder_, tableName_), recNo, recordLength);
  std::string why = "record " + std::to_string(recNo) + ", unreadable (status " + std::to_string(status) + ")";
  if (!bytes.empty() && static_cast<long>(bytes.size()) < recordLength)
    why = "record " + std::to_string(recNo) + ", cut short: " + std::to_string(bytes.size()) + " of " +
          std::to_string(recordLength) + " bytes read";
  notes_.push_back(why);
  if (bytes.empty()) {
    notes_.back() += " - not kept: none of its bytes could be read";
    return;
  }
  // The stored fields as the bytes that are there; what is missing stays blank.
  FieldList fields(d4numFields(source_));
  std::size_t at = 1;  // after the deletion flag
  for (int j = 1; j <= fields.count(); ++j) {
    const FIELD4 field = d4fieldJ(source_, j);
    const auto width = static_cast<std::size_t>(f4len(field));
    if (f4type(field) != 'M' && at < bytes.size()) fields[j] = bytes.substr(at, width);
    at += width;
  }
  store(fields, bytes[0] == '*');
}

void LeftOutTable::close() {
  if (side_ != nullptr) d4close(side_);
  code4errorCode(engineHandle, 0);
  side_ = nullptr;
}

void LeftOutTable::keep() {
  settled_ = true;
  close();
  if (notes_.empty()) return;
  char stamp[32];
  const std::tm now = localNow();
  std::strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M", &now);
  std::string entry = std::string(stamp) + "   Records left out of " + folder_ + tableName_ + " are kept in " +
                      (name_.empty() ? std::string("no side table") : folder_ + name_) + ":";
  for (const auto& note : notes_) entry += "\r" + note;
  writeErrorLog(entry);
}

void LeftOutTable::discard() {
  settled_ = true;
  close();
  if (name_.empty()) return;
  const std::string base = name_.substr(0, name_.size() - 4);
  for (const char* ext : {".DBF", ".DBT"}) std::remove((folder_ + base + ext).c_str());
}

}  // namespace fennick
