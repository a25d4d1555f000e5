// The workstation-wide password store and the user's store before it.
#include "updater/core/SystemSecretStore.h"
#include "LogicHelpers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <optional>

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

// Checks the password store on real files in a temporary folder, then the order in which two
// stores are asked. The fixture's tests go through the file system, so mode, owner and link checks
// meet real metadata, while the layered test uses in-memory stores whose entries and errors are
// set by hand. Results are judged by `ok`, `missing`, `value` and `error`, which keep a refused
// file apart from an absent entry.
class WorkstationStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QString path = dir.filePath("etc/secrets");
  // Expects the test process's own user and group as owner, so files made here pass the owner
  // check. Declared last because its initializer uses `path`, which in turn uses `dir`.
  SystemSecretStore store{path, static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())};
};

TEST_F(WorkstationStoreTest, WrittenStoreIsReadableOnlyByOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "writing the workstation store needs root";
  ASSERT_TRUE(store.write(kPasswordKey, "p=w").ok);
  // A second key shows that a later write keeps the entries already there.
  ASSERT_TRUE(store.write("other", "kept").ok);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  // The mask drops the file type bits but keeps setuid, setgid and sticky, so a stray special bit
  // fails too.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(s(store.read(kPasswordKey).value), "p=w");
  EXPECT_EQ(s(store.read("other").value), "kept");
  EXPECT_TRUE(store.read("absent").missing);
  // Nothing else is left beside it.
  EXPECT_EQ(QDir(dir.filePath("etc")).entryList(QDir::Files | QDir::Hidden), QStringList{"secrets"});
}

TEST_F(WorkstationStoreTest, LooseOrForeignFilesAreRefusedUnread) {
  struct Case {
    const char* name;
    QFile::Permissions permissions;
    QString why;
  };
  // Owner and user flags both map to the owner bits on Unix, giving 0600; adding ReadGroup and
  // ReadOther makes 0644.
  const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  const Case cases[] = {
      {"0644", rw | QFile::ReadGroup | QFile::ReadOther, "has mode 0644; it must be 0640 or stricter"},
      {"0660", rw | QFile::ReadGroup | QFile::WriteGroup, "has mode 0660"},
      {"0604", rw | QFile::ReadOther, "has mode 0604"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    touch(path, "ftpPassword=visible\n");
    ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
    const SecretResult got = store.read(kPasswordKey);
    EXPECT_FALSE(got.ok);
    // A refused file must not pass for one without the entry.
    EXPECT_FALSE(got.missing);
    EXPECT_TRUE(got.error.contains(c.why)) << s(got.error);
    // The message must not leak the file's content.
    EXPECT_FALSE(got.error.contains("visible"));
  }
  // The right mode, but a file of another owner.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
  // The file belongs to the effective user, so expecting the next user id forces a mismatch
  // whoever runs the test.
  SystemSecretStore someoneElses(path, ::geteuid() + 1, std::nullopt);
  EXPECT_TRUE(someoneElses.read(kPasswordKey).error.contains("must belong to root")) << s(someoneElses.read(kPasswordKey).error);
  // A link to a good file is not followed.
  const QString link = dir.filePath("link");
  ASSERT_TRUE(QFile::link(path, link));
  // Mode and owner of the target are acceptable here, so the link itself is the reason for
  // refusal.
  EXPECT_TRUE(SystemSecretStore(link, ::geteuid(), std::nullopt).read(kPasswordKey).error.contains("is a link"));
}

TEST(LayeredSecretStore, TheUsersOwnStoreWins) {
  struct Case {
    const char* name;
    QString own, ownError, shared, sharedError;
    bool ok;
    QString value;  // when ok, else a part of the error
  };
  const Case cases[] = {
      {"both hold one", "mine", "", "shared", "", true, "mine"},
      {"only the workstation", "", "", "shared", "", true, "shared"},
      {"own store unreachable", "", "Cannot autolaunch D-Bus", "shared", "", true, "shared"},
      {"workstation refused", "", "", "", "has mode 0644", false, "has mode 0644"},
      {"neither", "", "", "", "", false, "no entry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySecretStore own, shared;
    // An empty column means no entry at all, not an empty password.
    if (!c.own.isEmpty()) own.secrets.insert(kPasswordKey, c.own);
    own.error = c.ownError;
    if (!c.shared.isEmpty()) shared.secrets.insert(kPasswordKey, c.shared);
    shared.error = c.sharedError;
    const SecretResult got = LayeredSecretStore(own, shared).read(kPasswordKey);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_TRUE((c.ok ? got.value : got.error).contains(c.value)) << s(got.value) << s(got.error);
  }
}

}  // namespace
}  // namespace updater
