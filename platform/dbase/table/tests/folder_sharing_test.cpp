// Which file systems a data folder may be shared on, read from the mount
// table, and what a writer is told where it may not.
#include <gtest/gtest.h>

#include <string>

#include "io/folder_file_system.h"
#include "tests/sample_table.h"
#include "tests/temp_dir.h"

namespace dbase {
namespace {

using io::FolderKind;

// One mount line and the verdict expected for it. The problem text is matched as a substring, so
// the wording around it may change without breaking a case.
struct MountCase {
  const char* name;
  const char* line;  // as /proc/self/mountinfo shows it
  FolderKind kind;
  const char* problem;  // a word the problem names; "" when sharing is safe
  bool directIo;
};

// In each line a lone "-" ends the mount's own part; the file system type, source and its options
// follow. Optional tags such as shared:1 may stand before the dash or be absent, so the type has
// no fixed column. The network cases differ mainly in one locking or caching option, which is then
// the word the problem must name. For an unknown kind it is the type itself.
const MountCase kMounts[] = {
    {"ext4 root", "36 25 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro", FolderKind::local, "",
     false},
    {"a container's overlay root", "612 540 0:52 / / rw,relatime - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w",
     FolderKind::local, "", false},
    {"nfs4, hard, with locks",
     "50 36 0:45 / /srv/data rw,relatime shared:30 - nfs4 srv:/export rw,vers=4.2,hard,proto=tcp,local_lock=none",
     FolderKind::network, "", false},
    {"nfs with nolock", "50 36 0:45 / /srv/data rw - nfs srv:/export rw,vers=3,nolock,hard", FolderKind::network,
     "nolock", false},
    {"nfs4 with local_lock=all", "50 36 0:45 / /srv/data rw - nfs4 srv:/export rw,hard,local_lock=all",
     FolderKind::network, "local_lock=all", false},
    {"nfs4 mounted soft", "50 36 0:45 / /srv/data rw - nfs4 srv:/export rw,soft,local_lock=none", FolderKind::network,
     "soft", false},
    {"cifs, strict cache, with locks", "51 36 0:46 / /mnt/share rw - cifs //srv/okv rw,vers=3.1.1,cache=strict,uid=0",
     FolderKind::network, "", false},
    {"cifs with nobrl", "51 36 0:46 / /mnt/share rw - cifs //srv/okv rw,vers=3.1.1,cache=strict,nobrl",
     FolderKind::network, "nobrl", false},
    {"cifs with a loose cache", "51 36 0:46 / /mnt/share rw - cifs //srv/okv rw,cache=loose", FolderKind::network,
     "cache=loose", false},
    {"glusterfs", "60 36 0:50 / /mnt/gv rw,relatime - fuse.glusterfs localhost:/gv rw,user_id=0,allow_other",
     FolderKind::network, "", true},
    {"sshfs", "61 36 0:51 / /mnt/ssh rw - fuse.sshfs me@srv:/data rw,user_id=1000", FolderKind::unknown,
     "fuse.sshfs", false},
    {"bindfs", "62 36 0:52 / /mnt/bound rw - fuse bindfs rw,user_id=0,default_permissions", FolderKind::unknown,
     "fuse", false},
};

TEST(FolderSharing, EachMountIsJudgedByItsTypeAndOptions) {
  for (const MountCase& c : kMounts) {
    SCOPED_TRACE(c.name);
    const auto mount = io::parseMountInfoLine(c.line);
    ASSERT_TRUE(mount);
    const io::FolderFileSystem fs = io::judgeMount(*mount);
    EXPECT_EQ(fs.kind, c.kind);
    EXPECT_EQ(fs.directIo, c.directIo);
    // Expected for every network mount, including those with a problem such as nolock: the flag
    // follows the kind, not the verdict on sharing.
    EXPECT_EQ(fs.syncBeforeUnlock, c.kind == FolderKind::network);
    // An empty string starts with its terminating zero, so this branch is taken only when a
    // problem is expected.
    if (*c.problem) {
      EXPECT_NE(fs.problem.find(c.problem), std::string::npos) << fs.problem;
    } else {
      EXPECT_EQ(fs.problem, "");
    }
  }
}

TEST(FolderSharing, MountInfoNamesAreUnescapedAndBadLinesRefused) {
  // The doubled backslash puts the four characters \040 in the line, the octal escape mountinfo
  // uses for a space (octal 40 is 32).
  const auto m = io::parseMountInfoLine(
      "70 36 0:60 / /mnt/front\\040desk rw,noatime master:3 - nfs4 srv:/practice\\040data rw,hard");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->mountPoint, "/mnt/front desk");
  EXPECT_EQ(m->source, "srv:/practice data");
  EXPECT_EQ(m->type, "nfs4");
  // noatime stands before the dash and hard after it, so options has to gather both lists.
  EXPECT_NE(m->options.find("noatime"), std::string::npos) << "the mount's own options count too";
  // Without the dash there is no type or source to judge.
  EXPECT_FALSE(io::parseMountInfoLine("70 36 0:60 / /mnt rw"));
  EXPECT_FALSE(io::parseMountInfoLine(""));
}

TEST(FolderSharing, WritersAreRefusedWhereLocksMayNotReachOthersReadersAreNot) {
  testing::TempDir dir;
  const std::string path = dir.file("T.DBF");
  ASSERT_TRUE(testing::makeSample(path, testing::sampleRows()));
  const io::FolderFileSystem sshfs =
      io::judgeMount(*io::parseMountInfoLine("61 36 0:51 / /mnt/ssh rw - fuse.sshfs me@srv:/data rw"));
  // Stands in for the temp folder's real file system while in scope. The sample table is made
  // before this, so its creation is not judged as sshfs.
  io::ScopedFolderFileSystem judged(sshfs);

  TableOptions o = testing::fixedDateOptions();
  std::unique_ptr<Table> t;
  EXPECT_EQ(Table::open(path, o, t), Status::unsafeFolder);
  o.readOnly = true;
  EXPECT_EQ(Table::open(path, o, t), Status::ok) << "reading still works";
  // The read-only table is released before the same path is opened for writing.
  t.reset();
  o.readOnly = false;
  o.allowUnsafeSharing = true;
  EXPECT_EQ(Table::open(path, o, t), Status::ok) << "a technician's setting allows it";

  const std::string said = io::sharingRefusal(path, sshfs);
  // The refusal has to let its reader act: it names the folder, the type, the source, the setting
  // that overrides it, and what still works without it.
  for (const std::string& part : {dir.file(""), std::string("fuse.sshfs"), std::string("me@srv:/data"),
                                  std::string("OKV_ALLOW_UNSAFE_SHARING=1"), std::string("Reading them still works")})
    EXPECT_NE(said.find(part), std::string::npos) << part << " in: " << said;
}

}  // namespace
}  // namespace dbase
