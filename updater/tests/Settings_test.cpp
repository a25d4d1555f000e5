// The settings file and the password: loading, checking, telling what is wrong.
#include "updater/core/Settings.h"
#include "LogicHelpers.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

// Starts from the fixture's complete settings file and password store, spoils or adds one thing,
// and checks what loadSettings reports. Problems come back as a list of sentences beside the
// values, so a test can look at both. Where the values are used further, toFtpSettings turns them
// into what the FTP client takes.
TEST_F(SettingsTest, CompleteSettingsLoadWithThePasswordFromTheStore) {
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_TRUE(loaded.problems.isEmpty()) << s(loaded.problems.join("\n"));
  EXPECT_EQ(s(loaded.values.ftpServer), "ftp.example.org:2121");
  EXPECT_EQ(s(loaded.values.ftpPassword), "s3cret");
  // The fixture writes no ftpTls, so this is the value an absent setting gets.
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
  // Each row spoils one setting of a file that is otherwise complete. A blank value counts as
  // missing, as the single space for ftpUser shows; a port above 65535, as in "host:99999", counts
  // as not valid.
  const Case cases[] = {
      {"ftpServer", "", "The setting ftpServer is missing."},
      {"ftpServer", "ftp://ftp.example.org/", "The setting ftpServer (\"ftp://ftp.example.org/\") is not valid"},
      {"ftpServer", "host:99999", "The setting ftpServer (\"host:99999\") is not valid"},
      {"ftpUser", " ", "The setting ftpUser is missing."},
      {"makerSite", "maker.example.org", "The setting makerSite (\"maker.example.org\") is not valid"},
      {"paymentPage", "javascript:alert(1)", "The setting paymentPage (\"javascript:alert(1)\") is not valid"},
      {"makerPhone", "", "The setting makerPhone is missing."},
      {"ftpTls", "maybe", "The setting ftpTls (\"maybe\") is not valid"},
      {"allowOlder", "sometimes", "The setting allowOlder (\"sometimes\") is not valid"},
      {"ftpCaFile", "missing.pem", "The setting ftpCaFile"},
      {"publicKey", "", "The setting publicKey is missing."},
      // the secret key's line, a signature's line, a cut-short key
      {"publicKey", "RWRTY0IyRW5jcnlwdGVkU2VjcmV0S2V5Tm90QVB1YmxpY0tleQ==", "The setting publicKey (\"RWRT"},
      {"publicKey", "RUQg7PFbZgDf8meeGwAc9mHWtiWyAzkEci56IqUlKoYuZ4gLUaFt/bFIkKGzBHkOKMeGE3hpcUdeZgBkLus8u3a9Gav5kJ5uzww=",
       "The setting publicKey (\"RUQg"},
      {"publicKey", "RWQg7PFbZgDf8mmTqHwDGZufNZiMTPCjvs1VeKWxJAhGuvGX7kHG", "The setting publicKey (\"RWQg"},
  };
  for (const Case& c : cases) {
    // Without a fresh file the value spoiled in the round before would stay and add a second
    // problem.
    QFile::remove(ini);
    SetUp();
    write({{c.key, c.value}});
    const LoadedSettings loaded = loadSettings(ini, secrets);
    // Exactly one problem: a bad value must not draw further complaints after it. The check also
    // has to stop the test here, since problems[0] is read next.
    ASSERT_EQ(loaded.problems.size(), 1) << s(c.key) << ": " << s(loaded.problems.join(" | "));
    EXPECT_TRUE(loaded.problems[0].startsWith(c.problem)) << s(loaded.problems[0]);
  }
}

TEST_F(SettingsTest, TlsAndCaFileBesideTheSettings) {
  touch(dir.filePath("ca.pem"));
  // The CA file is given by its bare name and is found in the folder of the settings file, not in
  // the working directory.
  write({{"ftpTls", "true"}, {"ftpCaFile", "ca.pem"}});
  const LoadedSettings loaded = loadSettings(ini, secrets);
  EXPECT_TRUE(loaded.problems.isEmpty()) << s(loaded.problems.join("\n"));
  const okv::ftp::FtpSettings ftp = toFtpSettings(loaded.values);
  EXPECT_EQ(ftp.tls, okv::ftp::TlsMode::ExplicitRequired);
  EXPECT_EQ(ftp.caFile, std::filesystem::path(s(dir.filePath("ca.pem"))));
}

TEST_F(SettingsTest, OlderPackagesAreRefusedUnlessTheSettingAllowsThem) {
  EXPECT_FALSE(loadSettings(ini, secrets).values.allowOlder);
  // Letter case does not matter ("Yes"), and an empty value means false without being a problem,
  // unlike "sometimes" in the malformed cases.
  const std::pair<QString, bool> cases[] = {{"true", true}, {"Yes", true}, {"1", true}, {"false", false}, {"", false}};
  for (const auto& [value, allowed] : cases) {
    write({{"allowOlder", value}});
    const LoadedSettings loaded = loadSettings(ini, secrets);
    EXPECT_TRUE(loaded.problems.isEmpty()) << s(value) << ": " << s(loaded.problems.join("\n"));
    EXPECT_EQ(loaded.values.allowOlder, allowed) << s(value);
  }
}

TEST_F(SettingsTest, PasswordProblemsAreToldWithoutTheSecret) {
  // An empty store and a store that fails are told apart. The store is still empty when the error
  // is set below, yet the report then names the error and not a missing password.
  secrets.secrets.clear();
  LoadedSettings loaded = loadSettings(ini, secrets);
  ASSERT_EQ(loaded.problems.size(), 1);
  EXPECT_TRUE(loaded.problems[0].startsWith("No FTP password is stored")) << s(loaded.problems[0]);

  secrets.error = "Cannot autolaunch D-Bus";
  loaded = loadSettings(ini, secrets);
  ASSERT_EQ(loaded.problems.size(), 1);
  EXPECT_EQ(s(loaded.problems[0]), "The FTP password could not be read from the credential store: Cannot autolaunch D-Bus");
}

TEST_F(SettingsTest, MissingFileNamesEverySetting) {
  const LoadedSettings loaded = loadSettings(dir.filePath("none.ini"), secrets);
  EXPECT_TRUE(loaded.problems.front().startsWith("The settings file ")) << s(loaded.problems.front());
  // The eight are the values the fixture writes. The password is still in the store and ftpTls,
  // ftpCaFile and allowOlder may be absent, so none of these adds to the count: 1 + 8 = 9.
  EXPECT_EQ(loaded.problems.size(), 1 + 8);  // the file, then each required value
  const QString message = describeProblems(dir.filePath("none.ini"), loaded.problems);
  EXPECT_TRUE(message.contains("The setting makerOldPhone is missing."));
  // The message for the user also names the way to put things right.
  EXPECT_TRUE(message.contains("--setup"));
}

}  // namespace
}  // namespace updater
