/*
 * Checks how target texts become addresses, how launcher exit codes become outcomes, and how the
 * installed xdg-open treats a document. Web addresses are caught inside the process by a handler
 * registered with QDesktopServices, so no browser starts. For documents the fixture points the
 * environment at a temporary home, which the launcher inherits, and a viewer script records the
 * path it was given. Each variable is remembered before its first change and put back after the
 * test.
 */
#include "platform/shell/QtDocumentOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop: QDesktopServices hands matching addresses to it.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  // QDesktopServices calls this by name through the meta-object system, so it must stay a slot and
  // match the string given to setUrlHandler.
  void take(const QUrl& url) { caught.append(url); }

 public:
  QList<QUrl> caught;
};

// QGuiApplication keeps references to argc and argv for its whole life, hence the statics. The
// instance is created on the first call and shared by later ones, as Qt allows one application
// object per process.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "okv_shell_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

TEST(QtDocumentOpener, TurnsTargetsIntoAddresses) {
  struct Case {
    QString target;
    QUrl expected;
  };
  const Case cases[] = {
      {"https://example.org/medicare-fees/", QUrl("https://example.org/medicare-fees/")},
      {"  https://example.org  ", QUrl("https://example.org")},
      {"/opt/docs/guide.pdf", QUrl::fromLocalFile("/opt/docs/guide.pdf")},
      {"guide.pdf", QUrl::fromLocalFile(QDir::current().absoluteFilePath("guide.pdf"))},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::QtDocumentOpener::toUrl(c.target), c.expected) << c.target.toStdString();
  EXPECT_TRUE(shell::QtDocumentOpener::toUrl("   ").isEmpty());
}

TEST(QtDocumentOpener, HandsTheAddressToTheDesktop) {
  app();
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "take");
  shell::QtDocumentOpener opener;
  EXPECT_TRUE(opener.open("https://example.org/pay"));
  // The empty target is turned down before it reaches the handler, so exactly one caught address
  // is expected below.
  EXPECT_FALSE(opener.open(""));
  // Unregistered before the ASSERT, which can leave the test early; the registration must not
  // outlast the local catcher.
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.caught.size(), 1);
  EXPECT_EQ(catcher.caught.front(), QUrl("https://example.org/pay"));
}

TEST(QtDocumentOpener, LauncherExitCodesAsOutcomes) {
  const std::pair<int, shell::OpenOutcome> cases[] = {
      {0, shell::OpenOutcome::Opened},    {1, shell::OpenOutcome::Failed},
      {2, shell::OpenOutcome::NotFound},  {3, shell::OpenOutcome::NoProgram},
      {4, shell::OpenOutcome::Failed},    {5, shell::OpenOutcome::Failed},
  };
  for (auto [code, outcome] : cases) EXPECT_EQ(shell::QtDocumentOpener::outcomeOfExitCode(code), outcome) << code;
}

// The real xdg-open in its plain (no desktop) mode, steered by the variables
// it reads: a fresh home and data folders, and the viewer each case installs.
class RealLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application must exist before the display variables are cleared below, because Qt
    // chooses its platform plugin from the environment at construction.
    app();
    ASSERT_FALSE(QStandardPaths::findExecutable("xdg-open").isEmpty()) << "xdg-open missing: run scripts/setup";
    ASSERT_TRUE(home.isValid());
    for (const char* sub : {"config", "data/applications", "docs"}) ASSERT_TRUE(QDir(home.path()).mkpath(sub));
    set("HOME", home.path());
    set("XDG_CONFIG_HOME", home.path() + "/config");
    set("XDG_DATA_HOME", home.path() + "/data");
    set("XDG_DATA_DIRS", home.path() + "/data");
    set("PATH", "/usr/bin:/bin");
    // A desktop named here would make xdg-open call that desktop's own opener, and a browser set
    // here could take the file instead of the viewer.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"}) {
      unset(name);
    }
    document = home.path() + "/docs/guide.pdf";
    QFile pdf(document);
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
  }
  // GoogleTest calls this even after a failed assertion in SetUp, so a partial setup is undone
  // too. An empty optional means the variable did not exist; it is removed, not set to an empty
  // text.
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) qputenv(name.c_str(), *value);
      else qunsetenv(name.c_str());
    }
  }

  void set(const char* name, const QString& value) {
    remember(name);
    qputenv(name, value.toLocal8Bit());
  }
  void unset(const char* name) {
    remember(name);
    qunsetenv(name);
  }
  // Only the first value is kept. SetUp unsets DISPLAY and viewerForPdf later sets it to ":99";
  // saving again at that point would lose the original.
  void remember(const char* name) {
    if (saved.count(name) == 0) {
      saved[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    }
  }

  // A viewer script that notes the file it was given and exits with `status`.
  QString viewer(int status) {
    const QString path = home.path() + "/viewer.sh";
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    // QString::arg replaces only a percent sign followed by digits, so the script's own %s
    // survives while %1 becomes the home folder and %2 the exit status.
    script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1/shown'\nexit %2\n")
                     .arg(home.path())
                     .arg(status)
                     .toLocal8Bit());
    // Linux refuses to execute a file that is still open for writing, and closing also flushes the
    // buffered text.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  // Makes the viewer the desktop's program for PDF files (a display is needed
  // for xdg-open to look at programs by file type).
  void viewerForPdf(int status) {
    const QString program = viewer(status);
    QFile desktop(home.path() + "/data/applications/okv-viewer.desktop");
    ASSERT_TRUE(desktop.open(QIODevice::WriteOnly));
    desktop.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Viewer\nExec=%1 %f\nMimeType=application/pdf;\n")
                      .arg(program)
                      .toLocal8Bit());
    QFile apps(home.path() + "/config/mimeapps.list");
    ASSERT_TRUE(apps.open(QIODevice::WriteOnly));
    // The entry must repeat the desktop file's name from above. Both files are flushed when their
    // QFile objects go out of scope, before the test starts the launcher.
    apps.write("[Default Applications]\napplication/pdf=okv-viewer.desktop\n");
    set("DISPLAY", ":99");
  }
  QString shown() const {
    QFile f(home.path() + "/shown");
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
  }

  QTemporaryDir home;
  QString document;
  std::map<std::string, std::optional<QByteArray>> saved;
};

TEST_F(RealLauncher, NoProgramForTheFile) {
  EXPECT_EQ(shell::QtDocumentOpener().openDocument(document), shell::OpenOutcome::NoProgram);
}

TEST_F(RealLauncher, TheFilesProgramOpensIt) {
  viewerForPdf(0);
  EXPECT_EQ(shell::QtDocumentOpener().openDocument(document), shell::OpenOutcome::Opened);
  EXPECT_EQ(shown(), document);
}

TEST_F(RealLauncher, AProgramThatFailsIsAFailure) {
  viewerForPdf(1);
  EXPECT_EQ(shell::QtDocumentOpener().openDocument(document), shell::OpenOutcome::Failed);
  // The trace tells a viewer that ran and failed from a launcher that never started one.
  EXPECT_EQ(shown(), document) << "the program was started";
}

// A missing file is told without starting anything; so is a missing launcher.
TEST_F(RealLauncher, NothingStartsForAMissingFileOrLauncher) {
  // A working viewer is installed so that the empty trace below shows that nothing was launched,
  // not that there was nothing to launch.
  viewerForPdf(0);
  shell::QtDocumentOpener opener;
  EXPECT_EQ(opener.openDocument(home.path() + "/docs/missing.pdf"), shell::OpenOutcome::NotFound);
  EXPECT_EQ(opener.openDocument(home.path() + "/docs"), shell::OpenOutcome::NotFound) << "a folder";
  EXPECT_FALSE(opener.open(home.path() + "/docs/missing.pdf"));
  EXPECT_EQ(shown(), QString());
  EXPECT_EQ(shell::QtDocumentOpener(home.path() + "/no-such-launcher").openDocument(document),
            shell::OpenOutcome::NoProgram);
}

}  // namespace

#include "QtDocumentOpener_test.moc"
