#include "HeaderRepair.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>
#include <limits>

#include "ExclusiveFile.h"
#include "FileProblems.h"
#include "io/file_system.h"
#include "okvconv.h"

namespace fennick {
namespace {

// Error numbers in the numbering the product's other programs report, so a
// user's "Error # 11" means the same in every one of them.
constexpr int kDivisionByZero = 11;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIo = 57;
constexpr int kInputPastEnd = 62;
constexpr int kPermissionDenied = 70;
constexpr int kPathFileAccess = 75;

constexpr std::size_t kHeaderRecordSize = 32;
constexpr std::size_t kHeaderTextSize = 20;

HeaderRepairOutcome failure(int number, std::string description, int systemError = 0,
                            HeaderRepairOutcome::Step step = HeaderRepairOutcome::Step::open) {
  HeaderRepairOutcome out;
  out.kind = HeaderRepairOutcome::Kind::Failed;
  out.errorNumber = number;
  out.description = std::move(description);
  out.systemError = systemError;
  out.step = step;
  return out;
}

// Whole reads, writes and the flush go through the engine's file layer, so
// the fault tests reach the header repair as they reach the engine.
bool readWhole(int fd, char* buf, std::size_t n) {
  return dbase::io::readFully(fd, buf, n, 0) == static_cast<long long>(n);
}

}  // namespace

int32_t computedRecordCount(int64_t fileLength, int16_t headerLength, int16_t recordLength) {
  const double exact =
      (static_cast<double>(fileLength) - headerLength - 1.0) / static_cast<double>(recordLength);
  const double rounded = std::nearbyint(exact);  // default rounding: half to even
  // A file shorter than its header holds no record; a negative count written
  // back would make the table unreadable for every program.
  if (!(rounded > 0.0)) return 0;
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(rounded);
}

HeaderRepairOutcome repairHeaderCount(const std::string& path) {
  ExclusiveFile file;
  switch (file.open(path)) {
    case ExclusiveFile::Result::Opened: break;
    case ExclusiveFile::Result::InUse: {
      HeaderRepairOutcome out;
      out.kind = HeaderRepairOutcome::Kind::InUse;
      return out;
    }
    case ExclusiveFile::Result::Missing:
      return failure(kFileNotFound, "File not found", file.lastErrno());
    case ExclusiveFile::Result::NoAccess:
      // Another program's hold is found by the lock and /proc; a refusal here
      // is the system's own (file modes, a read-only mount): say what it is.
      if (file.lastErrno() == EACCES || file.lastErrno() == EPERM)
        return failure(kPermissionDenied, std::strerror(file.lastErrno()), file.lastErrno());
      return failure(kPathFileAccess, std::strerror(file.lastErrno()), file.lastErrno());
    case ExclusiveFile::Result::NotPlainFile:
      return failure(kPathFileAccess, reasonText(file.lastErrno()), file.lastErrno());
  }

  struct stat st{};
  if (dbase::io::files().fstat(file.fd(), &st) != 0)
    return failure(kDeviceIo, "Device I/O error", errno, HeaderRepairOutcome::Step::read);
  if (static_cast<std::size_t>(st.st_size) < kHeaderRecordSize)
    return failure(kInputPastEnd, "Input past end of file");

  char record[kHeaderRecordSize];
  errno = 0;
  if (!readWhole(file.fd(), record, sizeof record))
    return failure(kDeviceIo, "Device I/O error", errno ? errno : EIO, HeaderRepairOutcome::Step::read);
  std::string header(record, kHeaderTextSize);

  int16_t headerLength = 0;
  int16_t recordLength = 0;
  int32_t storedCount = 0;
  okv::convIntgr(header.substr(8, 2), headerLength);
  okv::convIntgr(header.substr(10, 2), recordLength);
  okv::convLong(header.substr(4, 4), storedCount);
  if (recordLength == 0) return failure(kDivisionByZero, "Division by zero");

  HeaderRepairOutcome out;
  out.storedCount = storedCount;
  out.computedCount = computedRecordCount(st.st_size, headerLength, recordLength);
  if (out.computedCount == storedCount) {
    out.kind = HeaderRepairOutcome::Kind::Consistent;
    return out;
  }

  std::string countBytes;
  okv::makeLong(out.computedCount, countBytes);
  header.replace(4, 4, countBytes);
  errno = 0;
  if (!dbase::io::writeFully(file.fd(), header.data(), header.size(), 0) || dbase::io::files().fsync(file.fd()) != 0)
    return failure(kDeviceIo, "Device I/O error", errno ? errno : EIO, HeaderRepairOutcome::Step::write);
  out.kind = HeaderRepairOutcome::Kind::Repaired;
  return out;
}

}  // namespace fennick
