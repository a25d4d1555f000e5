// The Updater's plain rules: version files and verdicts, file look-up,
// printer choice and the settings.
#include "updater/FileLookup.h"
#include "updater/PrinterChoice.h"
#include "updater/ProportionalResizer.h"
#include "updater/Settings.h"
#include "updater/SetupCommand.h"
#include "updater/SystemSecretStore.h"
#include "updater/VersionCheck.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace updater {
namespace {

// Converting to std::string lets a failed comparison print readable text and lets results be
// compared with plain string literals.
std::string s(const QString& text) { return text.toStdString(); }

// Makes the parent folders first, because opening a file does not create them. An ASSERT returns
// only from this helper, so the calling test goes on after a failure here.
void touch(const QString& path, const QByteArray& text = "x") {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

TEST(ReadVersion, FirstValueOfTheFirstLine) {
  // A comma or a line end closes the value unless quotes enclose it, so a quoted "2.2, b" keeps
  // its comma, and a quote that is never closed still yields its text. An empty first line gives
  // an empty version; the second line is not tried.
  const std::pair<QByteArray, QString> cases[] = {
      {"2.2\r\n", "2.2"},          {"2.2,beta\r\n", "2.2"},   {" 2.2\n", "2.2"},
      {"\t 2.2,x", "2.2"},         {"\"2.2, b\",c", "2.2, b"}, {"\"2.2", "2.2"},
      {"", ""},                    {"\r\n2.2\r\n", ""},        {",2.2", ""},
      {"2.2 \r\n", "2.2 "},  // trailing blanks are kept; the verdict judges blankness itself
  };
  for (const auto& [content, version] : cases) EXPECT_EQ(s(readVersion(content)), s(version)) << content.toStdString();
}

TEST(VersionVerdict, ComparesAsPlainText) {
  struct Case {
    QString installed, web, line;
  };
  // Equal, web later, web earlier, one side blank and both blank each have their own line. A
  // version made only of blanks counts as absent. "2.2 " sorts after "2.2" because it is the same
  // text with one more character, hence the two spaces in its expected line.
  const Case cases[] = {
      {"2.2", "2.2", "You have the latest version of Tolvane installed - 2.2"},
      {"2.1", "2.2", "You have version 2.1 installed. Click the 'Update' button to update to version 2.2"},
      {"2.3", "2.2", "You are currently running version 2.3 of Tolvane"},
      // Text order, not numbers: "1.9" sorts after "1.10".
      {"1.9", "1.10", "You are currently running version 1.9 of Tolvane"},
      {"1.10", "1.9", "You have version 1.10 installed. Click the 'Update' button to update to version 1.9"},
      // Letter case counts: "B" (66) sorts before "a" (97).
      {"2.2B", "2.2a", "You have version 2.2B installed. Click the 'Update' button to update to version 2.2a"},
      {"", "2.2", "2.2 is the current version of Tolvane on the web"},
      {"   ", "2.2", "2.2 is the current version of Tolvane on the web"},
      {"2.2", "", "You are currently running version 2.2 of Tolvane"},
      {"2.2", "  ", "You are currently running version 2.2 of Tolvane"},
      {"", "", ""},
      {" ", "\t", ""},
      // Blanks count in the comparison of two non-blank versions.
      {"2.2 ", "2.2", "You are currently running version 2.2  of Tolvane"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s(versionVerdict(c.installed, c.web)), s(c.line)) << s(c.installed) << " / " << s(c.web);
}

TEST(FileLookup, IgnoresLetterCaseAndFindsOnlyVisibleFiles) {
  QTemporaryDir dir;
  touch(dir.filePath("Data/Version.txt"));
  touch(dir.filePath("PRINTERS.DBF"));
  touch(dir.filePath(".hidden.dbf"));
  touch(dir.filePath("fennick"));
  // A folder that bears a program's name, to show below that folders do not count as files or
  // programs.
  QDir(dir.path()).mkdir("okv.exe");
  const QString base = dir.path();
  // Backslashes work as separators, and the result carries the spelling on disk rather than the
  // one asked for.
  EXPECT_EQ(findFile(base, "data\\VERSION.TXT"), dir.filePath("Data/Version.txt"));
  EXPECT_EQ(findFile(base, "DATA/version.txt"), dir.filePath("Data/Version.txt"));
  EXPECT_EQ(findFile(base, "printers.dbf"), dir.filePath("PRINTERS.DBF"));
  EXPECT_EQ(findFolder(base, "data"), dir.filePath("Data"));
  // The reasons differ: an empty name, a folder, a hidden file, a folder again, an absent file, a
  // step above the base folder, an absent folder, and a file used as if it were a folder.
  for (const char* missing : {"", "okv.exe", ".HIDDEN.DBF", "data", "Data\\missing.txt", "..\\PRINTERS.DBF",
                              "nowhere\\PRINTERS.DBF", "PRINTERS.DBF\\x"})
    EXPECT_FALSE(fileExists(base, missing)) << missing;
  EXPECT_TRUE(fileExists(base, dir.filePath("printers.dbf")));  // a full path is looked up from the root
  // The file on disk has no ending, so the program look-up must also match the name without
  // ".exe", again ignoring letter case.
  EXPECT_EQ(findProgram(base, "Fennick.exe"), dir.filePath("fennick"));
  EXPECT_FALSE(programExists(base, "okv.exe"));
}

// Needs a file system that tells letter case apart; elsewhere the second touch would overwrite the
// first file and there would be nothing to choose between.
TEST(FileLookup, ExactNameWinsOverOtherCase) {
  QTemporaryDir dir;
  touch(dir.filePath("okvupdate.exe"));
  touch(dir.filePath("OKVupdate.exe"));
  EXPECT_EQ(findFile(dir.path(), "OKVupdate.exe"), dir.filePath("OKVupdate.exe"));
}

TEST(PrinterChoice, SelectionRules) {
  const QStringList platformOrder{"Office Laser", "Back Office Laser", "Label"};
  const QStringList lines = sortedPrinterLines(platformOrder);
  EXPECT_EQ(lines, (QStringList{"Back Office Laser", "Label", "Office Laser"}));
  EXPECT_EQ(lineToSelect(lines, "Office Laser"), 2);  // the last line containing it
  EXPECT_EQ(lineToSelect(lines, "Label"), 1);
  EXPECT_EQ(lineToSelect(lines, "office laser"), -1);  // letter case counts
  EXPECT_EQ(lineToSelect(lines, "Elsewhere"), -1);
  // Every text contains the empty text, so an empty name needs its own rule to select nothing.
  EXPECT_EQ(lineToSelect(lines, ""), -1);
  EXPECT_EQ(lineToSelect({}, "Office Laser"), -1);
  EXPECT_EQ(s(printerForLine(platformOrder, "  Office Laser ")), "Office Laser");
  // "Laser" is part of two names and gives the one the platform lists first. "Back Office Laser"
  // is part of one name only, so the earlier "Office Laser" does not take its place.
  EXPECT_EQ(s(printerForLine(platformOrder, "Laser")), "Office Laser");
  EXPECT_EQ(s(printerForLine(platformOrder, "Back Office Laser")), "Back Office Laser");
  EXPECT_EQ(s(printerForLine(platformOrder, "laser")), "");
  EXPECT_EQ(s(printerForLine(platformOrder, "   ")), "");
}

TEST(ProportionalResizer, KeepsProportions) {
  // The factors are 400/200 = 2 and 300/100 = 3. The left edge goes from 10 to 20 and the right
  // from 110 to 220, so the width is 200; the top goes from 20 to 60 and the bottom from 70 to
  // 210, so the height is 150.
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {200, 100}, {400, 300}), QRect(20, 60, 200, 150));
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {200, 100}, {100, 50}), QRect(5, 10, 50, 25));
  // A design size of zero has no factor to divide by, so the rectangle comes back unchanged.
  EXPECT_EQ(ProportionalResizer::scaled({10, 20, 100, 50}, {0, 0}, {100, 50}), QRect(10, 20, 100, 50));
}

class SettingsTest : public ::testing::Test {
 protected:
  // Writes a complete, valid set of values, so that a test can spoil one and expect exactly one
  // problem. Tables call it again for each row, since the framework runs it only once per test.
  void SetUp() override {
    secrets.secrets.insert(kPasswordKey, "s3cret");
    write({{"ftpServer", "ftp.example.org:2121"},
           {"ftpUser", "okv"},
           {"makerSite", "https://maker.example.org"},
           {"familySite", "https://family.example.org"},
           {"paymentPage", "https://family.example.org/pay"},
           {"makerPhone", "555-0100"},
           {"makerOldPhone", "555-0199"},
           {"publicKey", kPublicKey}});
  }
  // A complete key that loads without a problem; the table of malformed values holds a cut-short
  // copy of it.
  static constexpr const char* kPublicKey = "RWQg7PFbZgDf8mmTqHwDGZufNZiMTPCjvs1VeKWxJAhGuvGX7kHGT0GB";
  // Adds or replaces the given keys and leaves the others in the file. The QSettings object is
  // local, so its destructor has written the file by the time this returns.
  void write(const QList<std::pair<QString, QString>>& values) {
    QSettings file(ini, QSettings::IniFormat);
    for (const auto& [key, value] : values) file.setValue("Updater/" + key, value);
  }
  QTemporaryDir dir;
  // Must stay below dir: members are initialised in order of declaration, and this one asks dir
  // for its path.
  QString ini = dir.filePath("Updater.ini");
  // The user's own store, held in memory so that the tests never touch the real one; the next
  // member plays the store shared by the workstation.
  MemorySecretStore secrets;
  MemorySecretStore workstation;
};

TEST_F(SettingsTest, CompleteSettingsLoadWithThePasswordFromTheStore) {
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_TRUE(loaded.problems.isEmpty()) << s(loaded.problems.join("\n"));
  EXPECT_EQ(s(loaded.values.ftpServer), "ftp.example.org:2121");
  EXPECT_EQ(s(loaded.values.ftpPassword), "s3cret");
  // SetUp writes no ftpTls, so this shows that leaving it out means no TLS and is not reported as
  // a problem.
  EXPECT_FALSE(loaded.values.ftpTls);
  const okv::ftp::FtpSettings ftp = toFtpSettings(loaded.values);
  EXPECT_EQ(ftp.server, "ftp.example.org:2121");
  EXPECT_EQ(ftp.password, "s3cret");
  EXPECT_EQ(ftp.tls, okv::ftp::TlsMode::None);
  // The password never lands in the file.
  QFile file(ini);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("s3cret"));
}

TEST_F(SettingsTest, MissingAndMalformedValuesAreNamed) {
  struct Case {
    QString key, value, problem;
  };
  // Empty or blank values are reported as missing, others as not valid with the value quoted. The
  // server takes no scheme or path, and 99999 is above the highest port, 65535. The pages need a
  // web address with its scheme, so a bare host name and a script are both refused.
  const Case cases[] = {
      {"ftpServer", "", "The setting ftpServer is missing."},
      {"ftpServer", "ftp://ftp.example.org/", "The setting ftpServer (\"ftp://ftp.example.org/\") is not valid"},
      {"ftpServer", "host:99999", "The setting ftpServer (\"host:99999\") is not valid"},
      {"ftpUser", " ", "The setting ftpUser is missing."},
      {"makerSite", "maker.example.org", "The setting makerSite (\"maker.example.org\") is not valid"},
      {"paymentPage", "javascript:alert(1)", "The setting paymentPage (\"javascript:alert(1)\") is not valid"},
      {"makerPhone", "", "The setting makerPhone is missing."},
      {"ftpTls", "maybe", "The setting ftpTls (\"maybe\") is not valid"},
      {"ftpCaFile", "missing.pem", "The setting ftpCaFile"},
      {"publicKey", "", "The setting publicKey is missing."},
      // the secret key's line, a signature's line, a cut-short key
      {"publicKey", "RWRTY0IyRW5jcnlwdGVkU2VjcmV0S2V5Tm90QVB1YmxpY0tleQ==", "The setting publicKey (\"RWRT"},
      {"publicKey", "RUQg7PFbZgDf8meeGwAc9mHWtiWyAzkEci56IqUlKoYuZ4gLUaFt/bFIkKGzBHkOKMeGE3hpcUdeZgBkLus8u3a9Gav5kJ5uzww=",
       "The setting publicKey (\"RUQg"},
      {"publicKey", "RWQg7PFbZgDf8mmTqHwDGZufNZiMTPCjvs1VeKWxJAhGuvGX7kHG", "The setting publicKey (\"RWQg"},
  };
  for (const Case& c : cases) {
    // SetUp does not write ftpTls or ftpCaFile, so without this removal the "maybe" of one row
    // would stay in the file and add a second problem to the next.
    QFile::remove(ini);
    SetUp();
    write({{c.key, c.value}});
    const LoadedSettings loaded = loadSettings(ini, secrets);
    // Stops the test on a wrong count, because the next line reads the first element and an empty
    // list has none.
    ASSERT_EQ(loaded.problems.size(), 1) << s(c.key) << ": " << s(loaded.problems.join(" | "));
    EXPECT_TRUE(loaded.problems[0].startsWith(c.problem)) << s(loaded.problems[0]);
  }
}

TEST_F(SettingsTest, TlsAndCaFileBesideTheSettings) {
  // The setting below gives only the bare name; the expected full path shows that it is resolved
  // against the settings file's folder.
  touch(dir.filePath("ca.pem"));
  write({{"ftpTls", "true"}, {"ftpCaFile", "ca.pem"}});
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_TRUE(loaded.problems.isEmpty()) << s(loaded.problems.join("\n"));
  const okv::ftp::FtpSettings ftp = toFtpSettings(loaded.values);
  EXPECT_EQ(ftp.tls, okv::ftp::TlsMode::ExplicitRequired);
  EXPECT_EQ(ftp.caFile, std::filesystem::path(s(dir.filePath("ca.pem"))));
}

TEST_F(SettingsTest, PasswordProblemsAreToldWithoutTheSecret) {
  // An empty store that works and a store that fails are told apart: the first says that no
  // password is stored, the second passes on the store's own reason.
  secrets.secrets.clear();
  LoadedSettings loaded = loadSettings(ini, secrets);
  ASSERT_EQ(loaded.problems.size(), 1);
  EXPECT_TRUE(loaded.problems[0].startsWith("No FTP password is stored")) << s(loaded.problems[0]);

  secrets.error = "Cannot autolaunch D-Bus";
  loaded = loadSettings(ini, secrets);
  // Still one problem: a store that fails is not reported as lacking the password as well.
  ASSERT_EQ(loaded.problems.size(), 1);
  EXPECT_EQ(s(loaded.problems[0]), "The FTP password could not be read from the credential store: Cannot autolaunch D-Bus");
}

TEST_F(SettingsTest, MissingFileNamesEverySetting) {
  const LoadedSettings loaded = loadSettings(dir.filePath("none.ini"), secrets);
  EXPECT_TRUE(loaded.problems.front().startsWith("The settings file ")) << s(loaded.problems.front());
  // The eight are the values SetUp writes. The password is in the store and so adds none, and the
  // optional ftpTls and ftpCaFile are not counted.
  EXPECT_EQ(loaded.problems.size(), 1 + 8);  // the file, then each required value
  const QString message = describeProblems(dir.filePath("none.ini"), loaded.problems);
  EXPECT_TRUE(message.contains("The setting makerOldPhone is missing."));
  EXPECT_TRUE(message.contains("--setup"));
}

TEST_F(SettingsTest, SetupWritesValuesAndStoresThePassword) {
  // The password arrives as a line of input: its line end is dropped, while the blank inside it is
  // kept.
  QString input = "n3w pass\n", output, errors;
  QTextStream in(&input), out(&output), err(&errors);
  const int code = runSetup({"--setup", "ftpUser=installer", "makerPhone=555-0111", "--password-stdin"}, ini,
                            secrets, workstation, in, out, err);
  EXPECT_EQ(code, 0) << s(errors) << s(output);
  EXPECT_EQ(s(secrets.secrets.value(kPasswordKey)), "n3w pass");
  // Loading again proves that the new values reached the file and that the result as a whole can
  // still be read.
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_EQ(s(loaded.values.ftpUser), "installer");
  EXPECT_EQ(s(loaded.values.makerPhone), "555-0111");
  EXPECT_FALSE(output.contains("n3w pass"));
  EXPECT_TRUE(output.contains("ftpPassword: stored"));
  // Without --system the password goes to the user's own store only.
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
  // Code 2 stands for arguments or input that cannot be used. A password given as an argument is
  // refused, and its text must not be repeated in the error, which the check for "visible" covers.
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
    EXPECT_FALSE(errors.contains("visible"));
  }
  // None of the refused calls may have replaced the password that SetUp stored.
  EXPECT_EQ(s(secrets.secrets.value(kPasswordKey)), "s3cret");

  // A store that cannot take the password is an error, and the report says what is missing.
  secrets.error = "locked";
  QString input = "pw\n", output, errors;
  QTextStream in(&input), out(&output), err(&errors);
  // The arguments are fine here and the store fails, which gives code 1 instead of 2.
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
  // Every row also asks for ftpUser=other, an acceptable change that must not reach the file when
  // another part of the same call fails. So the password and the other values have to be checked
  // or stored before the file is written.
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
    // Both stores fail, each with its own text, so the error shows which one was used: the user's
    // without --system, the workstation's with it.
    secrets.error = "Cannot autolaunch D-Bus without X11 $DISPLAY";
    workstation.error = "root only";
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is kept for a byte-by-byte comparison after the call, which also catches
    // changes to keys the row does not name.
    const QByteArray before = file.readAll();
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
  // Emptied first, so that finding it still empty at the end proves that --system left the user's
  // own store alone.
  secrets.secrets.clear();
  EXPECT_EQ(runSetup({"--setup", "--system", "--password-stdin"}, ini, secrets, workstation, in, out, err), 0)
      << s(errors) << s(output);
  EXPECT_EQ(s(workstation.secrets.value(kPasswordKey)), "shared pw");
  EXPECT_TRUE(secrets.secrets.isEmpty());
}

// ---- the workstation-wide password store ----------------------------------

class WorkstationStoreTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  // The folder "etc" does not exist yet, so a test has to create it, through the store's write or
  // through touch.
  QString path = dir.filePath("etc/secrets");
  // The ids of the running user take the place of the expected owner and group, so that files made
  // by the test pass the ownership check.
  SystemSecretStore store{path, static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())};
};

TEST_F(WorkstationStoreTest, WrittenStoreIsReadableOnlyByOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "writing the workstation store needs root";
  // The value contains the sign that separates name and value in the file, so reading must split
  // at the first one only.
  ASSERT_TRUE(store.write(kPasswordKey, "p=w").ok);
  // A second write must keep the entry already there; both are read back below.
  ASSERT_TRUE(store.write("other", "kept").ok);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
  // The mask keeps the set-id and sticky bits as well as the permissions, so an extra one of those
  // would fail too.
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
  // On Unix the owner and user flags stand for the same bits, together 0600.
  const auto rw = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  // Each mode has a bit that 0640 lacks: 0644 and 0604 let others read, and 0660 lets the group
  // write.
  const Case cases[] = {
      {"0644", rw | QFile::ReadGroup | QFile::ReadOther, "has mode 0644; it must be 0640 or stricter"},
      {"0660", rw | QFile::ReadGroup | QFile::WriteGroup, "has mode 0660"},
      {"0604", rw | QFile::ReadOther, "has mode 0604"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    touch(path, "ftpPassword=visible\n");
    // Set after the text is written, because a new file's mode depends on the process's umask.
    ASSERT_TRUE(QFile::setPermissions(path, c.permissions));
    const SecretResult got = store.read(kPasswordKey);
    EXPECT_FALSE(got.ok);
    // A refused file must not look like an absent entry, or the caller would report that no
    // password is stored.
    EXPECT_FALSE(got.missing);
    EXPECT_TRUE(got.error.contains(c.why)) << s(got.error);
    EXPECT_FALSE(got.error.contains("visible"));
  }
  // The right mode, but a file of another owner.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
  // Expecting the next user id makes the test's own file a foreign one without needing a second
  // account.
  SystemSecretStore someoneElses(path, ::geteuid() + 1, std::nullopt);
  EXPECT_TRUE(someoneElses.read(kPasswordKey).error.contains("must belong to root")) << s(someoneElses.read(kPasswordKey).error);
  // A link to a good file is not followed.
  const QString link = dir.filePath("link");
  // The target has a strict mode and the right owner, so the link itself is the only ground for
  // refusal.
  ASSERT_TRUE(QFile::link(path, link));
  EXPECT_TRUE(SystemSecretStore(link, ::geteuid(), std::nullopt).read(kPasswordKey).error.contains("is a link"));
}

TEST(LayeredSecretStore, TheUsersOwnStoreWins) {
  struct Case {
    const char* name;
    QString own, ownError, shared, sharedError;
    bool ok;
    QString value;  // when ok, else a part of the error
  };
  // The shared store is asked when the user's own has no entry and also when it cannot be reached.
  // If the shared store then refuses, its reason is the one returned; if neither holds an entry,
  // the error says so.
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
    // Inserted only when there is text, since an empty value would still be an entry and the store
    // would not count as lacking one.
    if (!c.own.isEmpty()) own.secrets.insert(kPasswordKey, c.own);
    own.error = c.ownError;
    if (!c.shared.isEmpty()) shared.secrets.insert(kPasswordKey, c.shared);
    shared.error = c.sharedError;
    const SecretResult got = LayeredSecretStore(own, shared).read(kPasswordKey);
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_TRUE((c.ok ? got.value : got.error).contains(c.value)) << s(got.value) << s(got.error);
  }
}

TEST(SetupCommand, OnlySetupArgumentsStartSetupMode) {
  EXPECT_TRUE(isSetupInvocation({"--setup"}));
  EXPECT_TRUE(isSetupInvocation({"--show-settings"}));
  EXPECT_FALSE(isSetupInvocation({}));
  // Options meant for Qt, such as a style, must still start the normal window.
  EXPECT_FALSE(isSetupInvocation({"-style", "fusion"}));
}

}  // namespace
}  // namespace updater
