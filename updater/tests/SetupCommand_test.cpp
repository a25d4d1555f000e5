// Setup mode: what it writes and stores, and what it refuses.
#include "updater/core/SetupCommand.h"
#include "updater/core/SystemSecretStore.h"
#include "LogicHelpers.h"
#include "PlantedFiles.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

// Runs setup mode with strings in place of the console and in-memory stores in place of the real
// ones. Each test then checks the exit code, the texts, both stores and the settings file. Code 0
// means done, 2 that the arguments or the input were refused, and 1 that a store or the file could
// not be written.
TEST_F(SettingsTest, SetupWritesValuesAndStoresThePassword) {
  QString input = "n3w pass\n", output, errors;
  QTextStream in(&input), out(&output), err(&errors);
  const int code = runSetup({"--setup", "ftpUser=installer", "makerPhone=555-0111", "--password-stdin"}, ini,
                            secrets, workstation, in, out, err);
  EXPECT_EQ(code, 0) << s(errors) << s(output);
  // The line end that closes the input is not part of the password, but the space inside it is.
  EXPECT_EQ(s(secrets.secrets.value(kPasswordKey)), "n3w pass");
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_EQ(s(loaded.values.ftpUser), "installer");
  EXPECT_EQ(s(loaded.values.makerPhone), "555-0111");
  EXPECT_FALSE(output.contains("n3w pass"));
  EXPECT_TRUE(output.contains("ftpPassword: stored"));
  // Without --system the password goes to the user's store alone.
  EXPECT_TRUE(workstation.secrets.isEmpty());
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("n3w pass"));
}

TEST_F(SettingsTest, SetupRefusesWhatItCannotTakeSafely) {
  struct Case {
    QStringList arguments;
    QString input;
    int code;
    QString error;
  };
  const Case cases[] = {
      {{"--setup", "ftpPassword=visible"}, "", 2, "use --password-stdin"},
      {{"--setup", "colour=red"}, "", 2, "Unknown argument: colour=red"},
      {{"--setup", "ftpUser"}, "", 2, "Unknown argument: ftpUser"},
      {{"--setup", "--password-stdin"}, "", 2, "No password given"},
  };
  for (const Case& c : cases) {
    QString input = c.input, output, errors;
    QTextStream in(&input), out(&output), err(&errors);
    EXPECT_EQ(runSetup(c.arguments, ini, secrets, workstation, in, out, err), c.code) << s(c.arguments.join(' '));
    EXPECT_TRUE(errors.contains(c.error)) << s(errors);
    // A password typed as an argument is refused, and the error must not repeat it.
    EXPECT_FALSE(errors.contains("visible"));
  }
  // After all the refusals the store still holds the fixture's password.
  EXPECT_EQ(s(secrets.secrets.value(kPasswordKey)), "s3cret");

  // A store that cannot take the password is an error, and the report says what is missing.
  secrets.error = "locked";
  QString input = "pw\n", output, errors;
  QTextStream in(&input), out(&output), err(&errors);
  // The arguments are in order here and the store is what fails, hence 1 and not 2.
  EXPECT_EQ(runSetup({"--setup", "--password-stdin"}, ini, secrets, workstation, in, out, err), 1);
  EXPECT_TRUE(errors.contains("could not be stored in the credential store: locked")) << s(errors);
}

TEST_F(SettingsTest, SetupWritesNothingWhenThePasswordCannotBeStored) {
  struct Case {
    const char* name;
    QStringList arguments;
    QString input;
    int code;
    QString error;
  };
  // Every row also carries ftpUser=other, a change that would be accepted by itself, so a file
  // written too early would show.
  const Case cases[] = {
      {"no session bus", {"--setup", "ftpUser=other", "--password-stdin"}, "pw\n", 1, "Cannot autolaunch D-Bus"},
      {"workstation store refuses", {"--setup", "ftpUser=other", "--password-stdin", "--system"}, "pw\n", 1, "root only"},
      {"no password on stdin", {"--setup", "ftpUser=other", "--password-stdin"}, "", 2, "No password given"},
      {"--system without a password", {"--setup", "ftpUser=other", "--system"}, "", 2, "--password-stdin"},
      {"malformed key", {"--setup", "ftpUser=other", "publicKey=RWQnotakey"}, "", 2, "publicKey is not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(ini);
    SetUp();
    // Both stores fail with different texts, so the error tells which one was tried: "root only"
    // can come only from the workstation's.
    secrets.error = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    workstation.error = "root only";
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that the same QFile can be opened again after the run; opening one that is still
    // open fails.
    file.close();
    QString input = c.input, output, errors;
    QTextStream in(&input), out(&output), err(&errors);
    EXPECT_EQ(runSetup(c.arguments, ini, secrets, workstation, in, out, err), c.code);
    EXPECT_TRUE(errors.contains(c.error)) << s(errors);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before) << "the settings file was changed";
    secrets.error.clear();
    workstation.error.clear();
  }
}

TEST_F(SettingsTest, SetupWithSystemStoresThePasswordForTheWorkstation) {
  QString input = "shared pw\n", output, errors;
  QTextStream in(&input), out(&output), err(&errors);
  // The fixture put a password here; with it gone, the check for an empty store below proves that
  // --system leaves the user's store alone.
  secrets.secrets.clear();
  EXPECT_EQ(runSetup({"--setup", "--system", "--password-stdin"}, ini, secrets, workstation, in, out, err), 0)
      << s(errors) << s(output);
  EXPECT_EQ(s(workstation.secrets.value(kPasswordKey)), "shared pw");
  EXPECT_TRUE(secrets.secrets.isEmpty());
}

TEST(SetupCommand, OnlySetupArgumentsStartSetupMode) {
  EXPECT_TRUE(isSetupInvocation({"--setup"}));
  EXPECT_TRUE(isSetupInvocation({"--show-settings"}));
  EXPECT_FALSE(isSetupInvocation({}));
  // Arguments meant for Qt must still start the normal program.
  EXPECT_FALSE(isSetupInvocation({"-style", "fusion"}));
}

TEST_F(SettingsTest, PlantedSettingsFileIsNeitherReadNorWrittenThrough) {
  // Followed, the link would hand the Updater another account's server and key.
  Outside outside("[Updater]\nftpServer=intruder.example.org\nftpUser=intruder\n");
  for (Planted kind : kEveryPlanted) {
    SCOPED_TRACE(nameOf(kind));
    // The name has to be free, since symlink, mkfifo and mkdir do not replace what exists. This
    // call takes away a file, a link or a pipe; a folder needs the next one.
    QFile::remove(ini);
    QDir(ini).removeRecursively();
    ASSERT_TRUE(outside.plant(ini, kind));
    // Started before the first read, and kept through both the load and the setup run, so that a
    // wait in either one is noticed.
    PipeWatch watch({ini});
    const LoadedSettings loaded = loadSettings(ini, secrets);
    EXPECT_TRUE(loaded.values.ftpServer.isEmpty());
    // The planted file is reported once as unreadable; other problems may stand beside it.
    EXPECT_TRUE(loaded.problems.filter("cannot be read").size() == 1) << s(loaded.problems.join('\n'));

    QString input, output, errors;
    QTextStream in(&input), out(&output), err(&errors);
    EXPECT_EQ(runSetup({"--setup", "ftpUser=installer"}, ini, secrets, workstation, in, out, err), 1);
    EXPECT_TRUE(errors.contains("Cannot write the settings file " + ini)) << s(errors);
    EXPECT_FALSE(watch.waitedOn());
    // Setup must not have written through the link, nor created the file that the dangling link
    // points to.
    EXPECT_TRUE(outside.untouched());
  }
}

}  // namespace
}  // namespace updater
