#include "LeftOutTable.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dbsupport/DBsupport.h"
#include "FileNames.h"
#include "io/file_system.h"
#include "platform/fs/name_lookup.h"
#include "SafeSwap.h"
#include "StatusView.h"

namespace fennick {
namespace {

// Tries of one second's name ("-2" to "-99") before giving up.
constexpr int kMaxAttempts = 99;

std::function<std::time_t()>& clockForTest() {
  static std::function<std::time_t()> clock;
  return clock;
}

std::tm localNow() {
  const std::time_t now = clockForTest() ? clockForTest()() : std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// The stored bytes of record recNo of a table file: as many of its
// recordLength bytes as the file holds (none when the header cannot be read).
// Read through the engine's file layer like every file of the data folder.
std::string recordBytes(const std::string& path, long recNo, long& recordLength) {
  recordLength = 0;
  auto& io = dbase::io::files();
  const int fd = io.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return {};
  std::string bytes;
  unsigned char header[12] = {};
  if (dbase::io::readFully(fd, header, sizeof header, 0) == static_cast<long long>(sizeof header)) {
    const long headerLength = header[8] | (header[9] << 8);
    recordLength = header[10] | (header[11] << 8);
    if (recordLength > 0) {
      bytes.resize(static_cast<std::size_t>(recordLength));
      const long long got = dbase::io::readFully(fd, bytes.data(), bytes.size(),
                                                 static_cast<uint64_t>(headerLength + (recNo - 1) * recordLength));
      bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
  }
  io.close(fd);
  return bytes;
}

// "X.DBF" as "X.DBT".
std::string memoName(const std::string& dbfName) { return dbfName.substr(0, dbfName.size() - 4) + ".DBT"; }

// Whether anything at all lies under the side table's data or memo name, in
// any letter case: a file, a folder, or a symbolic link, even one that leads
// nowhere.
bool nameTaken(const std::string& folder, const std::string& dbfName) {
  for (const std::string& name : {dbfName, memoName(dbfName)})
    if (okv::files::findIgnoringCase(folder, name, okv::files::EntryKind::any)) return true;
  return false;
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string leftOutTableName(const std::string& tableName, const std::tm& when, int attempt) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  std::string tail = std::string("-LEFTOUT-") + stamp;
  if (attempt > 1) tail += "-" + std::to_string(attempt);
  tail += ".DBF";
  std::string base = upperAscii(tableName.substr(0, tableName.rfind('.')));
  const std::size_t room = kMaxFileNameBytes - tail.size();
  if (base.size() > room) {
    // The date and time tell one repair's side table from another's, so the
    // table's part gives way; a character is kept whole or not at all.
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  return base + tail;
}

void setLeftOutClockForTest(std::function<std::time_t()> clock) { clockForTest() = std::move(clock); }

LeftOutTable::LeftOutTable(std::string folder, std::string tableName, DATA4 source)
    : folder_(std::move(folder)), tableName_(std::move(tableName)), source_(source) {}

LeftOutTable::~LeftOutTable() {
  if (!settled_) discard();
}

bool LeftOutTable::open() {
  if (side_ != nullptr) return true;
  if (!failure_.empty()) return false;  // not tried again for every record
  const std::tm now = localNow();
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string candidate = leftOutTableName(tableName_, now, attempt);
    // Taken by a repair earlier in the same second, or by anything anyone put there.
    if (nameTaken(folder_, candidate)) continue;
    if (create(candidate)) return true;
    // Taken between the look and the create: the name is someone else's now.
    if (nameTaken(folder_, candidate)) {
      failure_.clear();
      continue;
    }
    return false;
  }
  name_ = leftOutTableName(tableName_, now);
  failure_ = "could not be made: that name and the next ones up to " +
             leftOutTableName(tableName_, now, kMaxAttempts) + " are all taken in the folder";
  return false;
}

bool LeftOutTable::create(const std::string& name) {
  name_ = name;
  FIELD4INFO* fields = d4fieldInfo(source_);
  // Only where no file is: a name taken meanwhile, by a link above all, makes
  // the create fail instead of being written through.
  forgetFileProblems();
  const int oldSafety = code4safety(engineHandle, 1);
  side_ = d4create(engineHandle, folder_ + name, fields, nullptr);
  code4safety(engineHandle, oldSafety);
  u4freeDefault(fields);
  const int code = code4errorCode(engineHandle, 0);
  made_ = side_ != nullptr;
  if (!made_) {
    failure_ = "could not be created: " + error4text(engineHandle, code) + " (error " + std::to_string(code) + ")";
    problem_ = lastFileProblem();
  }
  return made_;
}

void LeftOutTable::store(long recNo, const FieldList& fields, bool deleted) {
  if (!open()) return;
  int32_t newRecord = 0;
  forgetFileProblems();
  PutFlds(side_, newRecord, fields);
  if (cbStatus != 0) {
    if (failure_.empty()) {
      failure_ = "could not take in record " + std::to_string(recNo) + " (status " + std::to_string(cbStatus) + ")";
      problem_ = lastFileProblem();
    }
    return;
  }
  if (deleted) d4delete(side_);
  ++kept_;
  notes_.back() = "side record " + std::to_string(newRecord) + ": " + notes_.back();
}

void LeftOutTable::keepRefused(long recNo, const FieldList& fields, bool deleted) {
  notes_.push_back("record " + std::to_string(recNo) + ", refused by a unique tag");
  store(recNo, fields, deleted);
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
  store(recNo, fields, bytes[0] == '*');
}

bool LeftOutTable::close() {
  const bool closed = side_ == nullptr || d4close(side_) >= 0;
  code4errorCode(engineHandle, 0);
  side_ = nullptr;
  return closed;
}

bool LeftOutTable::secure() {
  forgetFileProblems();
  if (!close() && failure_.empty()) {
    failure_ = "could not be written: closing it failed";
    problem_ = lastFileProblem();
  }
  if (!failure_.empty()) return false;
  if (!made_) return true;
  // On disk before the table is replaced: a power loss after the swap must not
  // take the only copy of a left-out record with it.
  for (const std::string& name : {name_, memoName(name_)}) {
    const std::string path = folder_ + name;
    if (isRegularFile(path) && !flushFile(path)) {
      const int error = errno;
      failure_ = std::string("could not be put on disk: ") + std::strerror(error);
      problem_ = FileProblem{FileProblem::Step::flush, path, {}, error};
      return false;
    }
  }
  if (!flushFolder(folder_)) {
    const int error = errno;
    failure_ = std::string("could not be put on disk: ") + std::strerror(error);
    problem_ = FileProblem{FileProblem::Step::flush, folder_, {}, error};
    return false;
  }
  return true;
}

void LeftOutTable::keep() {
  settled_ = true;
  close();
  if (notes_.empty()) return;
  char stamp[32];
  const std::tm now = localNow();
  std::strftime(stamp, sizeof stamp, "%m-%d-%y %H:%M", &now);
  std::string entry = std::string(stamp) + "   Records left out of " + folder_ + tableName_ + " are kept in " +
                      (made_ ? folder_ + name_ : std::string("no side table")) + ":";
  for (const auto& note : notes_) entry += "\r" + note;
  errno = 0;
  logged_ = writeErrorLog(entry);
  if (!logged_) logError_ = errno != 0 ? errno : EIO;
}

void LeftOutTable::discard() {
  settled_ = true;
  close();
  if (!made_) return;
  made_ = false;
  for (const std::string& name : {name_, memoName(name_)}) std::remove((folder_ + name).c_str());
}

}  // namespace fennick
