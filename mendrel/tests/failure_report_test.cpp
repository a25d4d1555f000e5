// What Mendrel adds to a termination report about the file that failed it,
// and the witness that tells it which file that was.
#include "mendrel/core/failure_report.h"
#include "mendrel/core/file_failures.h"

#include "io/fault_file_system.h"
#include "io/folder_file_system.h"
#include "file_bytes.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include "required_services.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mendrel {
namespace {

using Call = FileFailure::Call;

// One sentence for each kind of refusal: the file, what could not be done,
// the system's words, and the next step where there is one to take.
TEST(FailureDetails, NameTheFileTheReasonAndTheNextStep) {
  okv::test::TempFolder dir;
  const std::string data = dir.slashed();
  const std::string folder = data.substr(0, data.size() - 1);
  const std::string dbf = data + "ICD-10.DBF";
  const struct {
    FileFailure failure;
    std::string expected;
  } cases[] = {
      {{Call::write, dbf, ENOSPC},
       "File " + dbf + " could not be written: No space left on device. Next: free space on the disk that holds " +
           folder + ", then try again."},
      {{Call::flush, data + "ICD-10.MDX", EDQUOT},
       "File " + data + "ICD-10.MDX could not be saved to disk: Disk quota exceeded. Next: free space on the disk "
       "that holds " + folder + ", then try again."},
      {{Call::openForWriting, dbf, EACCES},
       "File " + dbf + " could not be opened for writing: Permission denied. Next: give this account write access to " +
           folder + "."},
      {{Call::write, dbf, EIO},
       "File " + dbf + " could not be written: Input/output error. Next: the disk reported a fault: have it checked, "
       "then run 'fix data files'."},
      {{Call::open, dbf, ELOOP},
       "File " + dbf + " could not be opened: it is a symbolic link, and links in a data folder are never followed. "
       "Next: have the technician remove what stands under that name and restore the table from a backup."},
      {{Call::open, dbf, ENOENT},
       "File " + dbf + " could not be opened: No such file or directory. Next: restore it from a backup; without one, "
       "reinstalling the package puts the original table there."},
      {{Call::open, data, ENOENT},
       "Folder " + folder + " could not be opened: No such file or directory. Next: restore the data folder " + folder +
           " from a backup, or reinstall the package to make it anew with the original tables."},
      {{Call::rename, dbf, EBUSY}, "File " + dbf + " could not be put in place: Device or resource busy."},
  };
  for (const auto& c : cases) EXPECT_EQ(failureDetails(379, data, c.failure), c.expected);
}

// Without a witnessed failure the folder and the table are looked at as they
// are now; sound files add nothing, nor does an engine that never started.
TEST(FailureDetails, WithoutAWitnessTheFolderIsLookedAt) {
  okv::test::TempFolder dir;
  const std::string data = dir.slashed();
  EXPECT_EQ(failureDetails(2026, data + "gone/", std::nullopt), "");
  EXPECT_EQ(failureDetails(2027, "", std::nullopt), "");
  EXPECT_NE(failureDetails(2027, data + "gone/", std::nullopt).find("Folder " + data + "gone could not be opened"),
            std::string::npos);
  EXPECT_NE(failureDetails(2028, data, std::nullopt).find(data + "ICDCAT-10.DBF could not be opened"),
            std::string::npos);
  okv::test::writeText(data + "icd-10.dbf", "x");
  EXPECT_NE(failureDetails(2027, data, std::nullopt).find(data + "icd-10.mdx could not be opened"),
            std::string::npos);
  okv::test::writeText(data + "ICD-10.mdx", "x");
  EXPECT_EQ(failureDetails(2027, data, std::nullopt), "");
}

// A folder on a file system that cannot share tables: the report says so,
// names the folder and its file system, and what to change.
TEST(FailureDetails, AFolderThatCannotShareTablesIsNamed) {
  okv::test::TempFolder dir;
  const std::string data = dir.slashed();
  dbase::io::ScopedFolderFileSystem judged(dbase::io::judgeMount(
      *dbase::io::parseMountInfoLine("61 36 0:51 / /mnt/ssh rw - fuse.sshfs me@srv:/data rw")));
  const std::string said = failureDetails(2027, data, std::nullopt);
  EXPECT_NE(said.find("The tables in " + data + " are not opened for writing"), std::string::npos) << said;
  EXPECT_NE(said.find("fuse.sshfs"), std::string::npos) << said;
}

// A folder the group may write, of a group the account is not in: the
// technician is told the command that lets it in.
TEST(FailureDetails, GroupFolderAdviceNamesTheGroup) {
  if (::geteuid() != 0) OKV_GTEST_MISSING("only root can hand a folder to a group it is not in");
  okv::test::TempFolder dir;
  const group* nogroup = getgrgid(65534);
  if (nogroup == nullptr) OKV_GTEST_MISSING("no group 65534");
  ASSERT_EQ(::chown(dir.path().c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
  EXPECT_EQ(accessAdvice(dir.path().string()), std::string("have the technician add root to the group ") +
                                                   nogroup->gr_name + " (adduser root " + nogroup->gr_name +
                                                   "), then log in again");
}

// The witness passes every call on and keeps the last one the system
// refused, with the file's name and errno as they were.
TEST(FileFailureWitness, KeepsTheLastRefusalWithItsFile) {
  okv::test::TempFolder dir;
  dbase::io::FaultFileSystem disk;
  FileFailureWitness witness(disk);
  const std::string file = dir.slashed() + "T.DBF";
  const int fd = witness.open(file.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(witness.pwrite(fd, "ab", 2, 0), 2);
  EXPECT_FALSE(witness.last());

  disk.failAt(disk.writeCalls() + 1, dbase::io::Fault::enospc);
  EXPECT_EQ(witness.pwrite(fd, "cd", 2, 2), -1);
  EXPECT_EQ(errno, ENOSPC);
  ASSERT_TRUE(witness.last());
  EXPECT_EQ(witness.last()->call, Call::write);
  EXPECT_EQ(witness.last()->path, file);
  EXPECT_EQ(witness.last()->error, ENOSPC);
  EXPECT_EQ(witness.close(fd), 0);

  witness.forget();
  EXPECT_FALSE(witness.last());
  const std::string missing = dir.slashed() + "none/T.DBF";
  EXPECT_EQ(witness.open(missing.c_str(), O_RDWR | O_CREAT, 0644), -1);
  ASSERT_TRUE(witness.last());
  EXPECT_EQ(witness.last()->call, Call::openForWriting);
  EXPECT_EQ(witness.last()->path, missing);
  EXPECT_EQ(witness.last()->error, ENOENT);
}

}  // namespace
}  // namespace mendrel
