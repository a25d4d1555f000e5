#include "HeaderRepair.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "ExclusiveFile.h"
#include "file_bytes.h"
#include "temp_folder.h"
#include "held_file.h"
#include "io/fault_file_system.h"

namespace fennick {
namespace {


// A table file of the shape the check sees: a 32-byte header record, the rest
// of the header up to headerLength, records of recordLength bytes, and the
// end-of-file mark when asked. Header bytes 12..31 carry a pattern so a test
// can see that the check leaves them alone.
std::string tableBytes(int16_t headerLength, int16_t recordLength, int32_t storedCount, int records,
                       bool eofMark, int extraBytes = 0) {
  std::string b(static_cast<std::size_t>(headerLength), '\0');
  b[0] = 0x03;
  b[1] = 124; b[2] = 12; b[3] = 14;
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((storedCount >> (8 * i)) & 0xFF);
  b[8] = static_cast<char>(headerLength & 0xFF); b[9] = static_cast<char>(headerLength >> 8);
  b[10] = static_cast<char>(recordLength & 0xFF); b[11] = static_cast<char>(recordLength >> 8);
  for (int i = 12; i < 32 && i < headerLength; ++i) b[i] = static_cast<char>(0xA0 + i);
  for (int r = 0; r < records; ++r) b += ' ' + std::string(static_cast<std::size_t>(recordLength - 1), 'x');
  b += std::string(static_cast<std::size_t>(extraBytes), 'y');
  if (eofMark) b += '\x1A';
  return b;
}

using okv::test::readText;
using okv::test::writeText;

TEST(HeaderRepair, ComputedCountRoundsHalfToEven) {
  struct Case { int64_t length; int16_t header; int16_t record; int32_t want; };
  const Case cases[] = {
      {65 + 5 * 10 + 1, 65, 10, 5},      // n records and the mark
      {65 + 5 * 10, 65, 10, 5},          // mark missing: (n*len - 1)/len rounds to n
      {65 + 4 * 10 + 4 + 1, 65, 10, 4},  // remainder below half a record
      {65 + 4 * 10 + 6 + 1, 65, 10, 5},  // above half
      {65 + 4 * 10 + 5 + 1, 65, 10, 4},  // exactly half: 4.5 goes to the even 4
      {65 + 5 * 10 + 5 + 1, 65, 10, 6},  // exactly half: 5.5 goes to the even 6
      {65, 65, 1, 0},                    // header only, no mark: never negative
      {40, 65, 10, 0},                   // shorter than its header
  };
  for (const auto& c : cases)
    EXPECT_EQ(computedRecordCount(c.length, c.header, c.record), c.want) << c.length << "/" << c.record;
}

TEST(HeaderRepair, SoundTablesAreNotWritten) {
  struct Case { const char* what; bool eofMark; };
  for (const Case c : {Case{"with mark", true}, Case{"without mark", false}}) {
    okv::test::TempFolder dir;
    const std::string path = dir.slashed() + "T.DBF";
    const std::string bytes = tableBytes(65, 10, 5, 5, c.eofMark);
    writeText(path, bytes);
    // An old file time: any write, even of the same bytes, would move it.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);

    const auto out = repairHeaderCount(path);
    EXPECT_EQ(out.kind, HeaderRepairOutcome::Kind::Consistent) << c.what;
    EXPECT_EQ(readText(path), bytes) << c.what;
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << c.what;
  }
}

TEST(HeaderRepair, WrongCountIsRewrittenAndNothingElse) {
  struct Case { int32_t stored; int records; int extra; int32_t want; };
  const Case cases[] = {
      {0, 5, 0, 5},          // claims none, holds five
      {900, 3, 0, 3},        // claims far more than the file holds
      {2, 4, 7, 5},          // a torn last record past half its length counts
      {-1, 2, 0, 2},         // a negative count (0xFFFFFFFF)
  };
  for (const auto& c : cases) {
    okv::test::TempFolder dir;
    const std::string path = dir.slashed() + "T.DBF";
    const std::string before = tableBytes(65, 10, c.stored, c.records, true, c.extra);
    writeText(path, before);

    const auto out = repairHeaderCount(path);
    ASSERT_EQ(out.kind, HeaderRepairOutcome::Kind::Repaired);
    EXPECT_EQ(out.storedCount, c.stored);
    EXPECT_EQ(out.computedCount, c.want);
    std::string expected = before;
    for (int i = 0; i < 4; ++i) expected[4 + i] = static_cast<char>((c.want >> (8 * i)) & 0xFF);
    EXPECT_EQ(readText(path), expected);
  }
}

TEST(HeaderRepair, FailuresNameTheirErrorNumber) {
  okv::test::TempFolder dir;
  struct Case { const char* name; std::string bytes; int number; };
  const Case cases[] = {
      {"ZERO.DBF", tableBytes(65, 0, 5, 0, true, 20), 11},  // record length 0
      {"SHORT.DBF", std::string(12, '\x03'), 62},           // not even a header record
  };
  for (const auto& c : cases) {
    writeText(dir.slashed() + c.name, c.bytes);
    const auto out = repairHeaderCount(dir.slashed() + c.name);
    EXPECT_EQ(out.kind, HeaderRepairOutcome::Kind::Failed) << c.name;
    EXPECT_EQ(out.errorNumber, c.number) << c.name;
    EXPECT_FALSE(out.description.empty());
    EXPECT_EQ(readText(dir.slashed() + c.name), c.bytes) << c.name;
  }
  const auto missing = repairHeaderCount(dir.slashed() + "NONE.DBF");
  EXPECT_EQ(missing.kind, HeaderRepairOutcome::Kind::Failed);
  EXPECT_EQ(missing.errorNumber, 53);
}

// A header write or flush the system fails is a device error, never a
// repair: the outcome says so, whatever the failure.
TEST(HeaderRepair, AFailingWriteOrFlushIsADeviceError) {
  const dbase::io::Fault faults[] = {dbase::io::Fault::eio, dbase::io::Fault::enospc, dbase::io::Fault::shortWrite};
  for (const auto fault : faults) {
    for (const uint64_t call : {1u, 2u}) {  // the write, then the flush
      okv::test::TempFolder dir;
      const std::string path = dir.slashed() + "T.DBF";
      writeText(path, tableBytes(65, 10, 0, 3, true));
      dbase::io::FaultFileSystem faulty;
      faulty.failAt(call, fault);
      dbase::io::ScopedFileSystem use(faulty);
      const auto out = repairHeaderCount(path);
      EXPECT_EQ(out.kind, HeaderRepairOutcome::Kind::Failed) << "call " << call;
      EXPECT_EQ(out.errorNumber, 57) << "call " << call;
      EXPECT_TRUE(faulty.injected());
    }
  }
}

int refusedErrno = 0;
int refusingOpen(const char*, int) {
  errno = refusedErrno;
  return -1;
}

// A permission the system refuses is no sign of another program: the generic
// error names the system's own reason, and the file is left alone.
TEST(HeaderRepair, RefusedPermissionIsNotInUse) {
  okv::test::TempFolder dir;
  const std::string path = dir.slashed() + "T.DBF";
  const std::string before = tableBytes(65, 10, 0, 5, true);
  writeText(path, before);
  struct Case { int error; int number; };
  for (const Case c : {Case{EACCES, 70}, Case{EPERM, 70}, Case{EROFS, 75}}) {
    refusedErrno = c.error;
    setOpenCallForTest(refusingOpen);
    const auto out = repairHeaderCount(path);
    setOpenCallForTest(nullptr);
    EXPECT_EQ(out.kind, HeaderRepairOutcome::Kind::Failed) << c.error;
    EXPECT_EQ(out.errorNumber, c.number) << c.error;
    EXPECT_EQ(out.description, std::strerror(c.error));
  }
  EXPECT_EQ(readText(path), before);
}

// The same through the file's own mode. Root opens a read-only file for
// writing all the same, so under root the repair runs in a child that has
// given up root for an unprivileged user, where the mode is enforced.
TEST(HeaderRepair, ReadOnlyFileGivesTheSystemsReason) {
  okv::test::TempFolder dir;
  const std::string path = dir.slashed() + "T.DBF";
  writeText(path, tableBytes(65, 10, 0, 5, true));
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.slashed().c_str(), 0755), 0);  // the unprivileged user must reach the file
  const auto refusedWithReason = [&path] {
    const auto out = repairHeaderCount(path);
    return out.kind == HeaderRepairOutcome::Kind::Failed && out.errorNumber == 70 &&
           out.description == std::strerror(EACCES);
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refusedWithReason());
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(refusedWithReason() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not refused with EACCES as error 70; 2: could not give up root";
}

// A process whose descriptors cannot be looked into (another user's) is still
// caught by its lock on the table, as the engine takes it.
TEST(HeaderRepair, LockHeldByAProcessThatCannotBeInspected) {
  okv::test::TempFolder dir, blindProc;
  const std::string path = dir.slashed() + "T.DBF";
  const std::string before = tableBytes(65, 10, 0, 5, true);
  writeText(path, before);

  okv::test::HeldFile other(path, off_t{1000000000});  // a record lock far beyond the end, as the engine places them
  ASSERT_TRUE(other.held());

  setProcessFolderForTest(blindProc.slashed());
  const auto held = repairHeaderCount(path).kind;
  other.releaseFile();
  const auto released = repairHeaderCount(path).kind;
  setProcessFolderForTest("");
  EXPECT_EQ(held, HeaderRepairOutcome::Kind::InUse);
  EXPECT_EQ(released, HeaderRepairOutcome::Kind::Repaired);
}

// Another process that merely has the file open (no engine, no lock) is
// enough to refuse the repair; once it is gone the repair goes ahead.
TEST(HeaderRepair, TableHeldOpenByAnotherProcessIsNotTouched) {
  okv::test::TempFolder dir;
  const std::string path = dir.slashed() + "T.DBF";
  const std::string before = tableBytes(65, 10, 0, 5, true);
  writeText(path, before);

  okv::test::HeldFile other(path);
  ASSERT_TRUE(other.held());

  EXPECT_EQ(repairHeaderCount(path).kind, HeaderRepairOutcome::Kind::InUse);
  EXPECT_EQ(readText(path), before);

  other.releaseFile();
  EXPECT_EQ(repairHeaderCount(path).kind, HeaderRepairOutcome::Kind::Repaired);
}

}  // namespace
}  // namespace fennick
