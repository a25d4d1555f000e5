// The Updater window with the real FTP client against a loopback FTP server
// this test starts (pyftpdlib through tests/tools/ftpserver.py), the real
// ZIP extractor on archives made here, real signatures made with the
// minisign tool, and the real printers when the CUPS test printer is there.
// Skips what the machine cannot offer.
#include "PlantedFiles.h"
#include "WindowHarness.h"

#include "updater/core/AcceptedFiles.h"
#include "updater/core/HeadlessCommand.h"
#include "updater/core/MinisignCheck.h"
#include "updater/ui/UpdatePrnLst.h"

#include "fake_ftp_server.h"
#include "io/fault_file_system.h"
#include "platform/printing/QtPrinterSystem.h"
#include "required_services.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <zip.h>

using namespace updater;

namespace {

// Runs the Updater window and its headless command end to end: archives are made with libzip,
// signed with the minisign tool, served over FTP and installed into a temporary product folder.
// The tests share one server, its published folder and two key pairs, while the FTP client and
// extractor are new for each run. A window test publishes its files, calls useServer and
// openSigned, presses a button and then reads the log, its colour and the folder. Published files
// outlast the test that made them, so each test has to write, sign or remove what it depends on.
const QColor kRed(0xFF, 0x00, 0x00), kGreen(0x00, 0xFF, 0x00);

struct Entry {
  QString name;
  QByteArray content;
};

// A ZIP archive holding `entries` (a name ending in "/" is a folder).
bool makeArchive(const QString& path, const QList<Entry>& entries) {
  int error = 0;
  // ZIP_TRUNCATE empties an archive left under this name, so tests can publish the same package
  // name again and again without old entries showing up in it.
  zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) return false;
  for (const Entry& e : entries) {
    const QByteArray name = e.name.toUtf8();
    if (e.name.endsWith('/')) {
      zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // libzip keeps the buffer until zip_close; a copy it frees itself.
    void* copy = malloc(size_t(e.content.size()));
    memcpy(copy, e.content.constData(), size_t(e.content.size()));
    // The last argument hands the copy over to the source, which frees it. Freeing it here as well
    // would be a double free.
    zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(e.content.size()), 1);
    if (zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
      // libzip takes over the source only when adding succeeds, so on this path it still belongs
      // to us. Discarding the archive then drops the changes without writing them.
      zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  // The entries are written here and not when they are added, so this result is the one that tells
  // whether the file exists and is complete.
  return zip_close(archive) == 0;
}

// A file that cannot be opened reads as empty. Tests use this to check that something was not
// installed, but it cannot tell a missing file from an empty one.
QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Our own FTP server over a temporary root, stopped by its destructor.
class LoopbackFtpServer {
 public:
  LoopbackFtpServer() {
    // The folder that publish() points into, so it has to exist before a test writes its first
    // package.
    QDir(root.path()).mkdir("public_html");
    process.setProgram("/usr/bin/python3");
    // The last two arguments are the account that useServer fills into the settings, so they must
    // change together.
    process.setArguments({QStringLiteral(OKV_SOURCE_DIR "/tests/tools/ftpserver.py"), root.path(), "0", "tester", "secret"});
    // Keeps the script's error output apart from its standard output, where the loop below looks
    // for the "ready" line.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    // On each way out without a "ready" line port stays 0, which initTestCase takes as "no
    // server".
    if (!process.waitForStarted(5000)) return;
    // Ten seconds for the whole start, not for each line: the waits below get just what is left.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && port == 0) {
      if (!process.canReadLine()) {
        // False means that the time is up or that the script has ended. In both cases no further
        // line will come.
        if (!process.waitForReadyRead(int(deadline.remainingTime()))) break;
        continue;  // a line may arrive in pieces
      }
      const QByteArray line = process.readLine().trimmed();
      // The script reports the port it listens on: "ready 2121" gives 2121, as the first six
      // characters are the word and its blank. Other lines are passed over.
      if (line.startsWith("ready ")) port = line.mid(6).toInt();
    }
  }
  ~LoopbackFtpServer() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      // Waits until the process has really ended, because the temporary root is deleted once this
      // body is done and the server should not be using it then.
      process.waitForFinished(5000);
    }
  }
  // Gives the path only and creates nothing. Writing to that path is what publishes the file, as
  // the server reads the same folder.
  QString publish(const QString& name) const { return QDir(root.path()).filePath("public_html/" + name); }

  // Declared before process, so the folder is removed after the process object is gone.
  QTemporaryDir root;
  QProcess process;
  int port = 0;
};

// A minisign key pair without a password, made by the minisign tool.
struct SigningKey {
  QTemporaryDir dir;
  // Uses dir, so dir must stay declared above it: members are initialised in the order of their
  // declaration.
  QString secretKey = dir.filePath("maker.key");
  QString publicKey;  // the base64 line, as the publicKey setting holds it

  bool make() {
    QProcess tool;
    // -W makes a key without a password. With one, sign() would wait for somebody to type it.
    tool.start("minisign", {"-G", "-W", "-p", dir.filePath("maker.pub"), "-s", secretKey});
    if (!tool.waitForFinished(20000) || tool.exitCode() != 0) return false;
    QFile pub(dir.filePath("maker.pub"));
    if (!pub.open(QIODevice::ReadOnly)) return false;
    // The public key file has a comment on its first line and the key on its second, hence
    // value(1). A missing second line gives an empty string, which the return below reports as a
    // failure.
    publicKey = QString::fromLatin1(pub.readAll().split('\n').value(1)).trimmed();
    return !publicKey.isEmpty();
  }

  // Signs `file` into `signature` (default: file + ".minisig"); `legacy`
  // signs the whole file instead of its hash; `trustedComment` replaces
  // minisign's own ("timestamp:<now>\tfile:<name>\thashed").
  bool sign(const QString& file, const QString& signature = {}, bool legacy = false,
            const QString& trustedComment = {}) const {
    // -x names the signature file separately from the signed one, so a test can put a signature
    // where it does not belong.
    QStringList arguments{"-S", "-s", secretKey, "-m", file, "-x", signature.isEmpty() ? file + ".minisig" : signature};
    if (legacy) arguments << "-l";
    if (!trustedComment.isEmpty()) arguments << "-t" << trustedComment;
    QProcess tool;
    tool.start("minisign", arguments);
    // The exit code means something only after a normal exit, so a crash of the tool is ruled out
    // first.
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
  }

  // Signs `file` as the maker signs a release: at `signedAt`, naming the file
  // and, when given, the release.
  bool signRelease(const QString& file, qint64 signedAt, const QString& version = {}) const {
    // The comment's fields are separated by tabs. Signing OKVupdate.exe at 1700000000 for release
    // 3.1 gives "timestamp:1700000000", "file:OKVupdate.exe" and "version:3.1". The folder is left
    // out of the file name, because the Updater compares it with the bare name of the package.
    QString comment = QStringLiteral("timestamp:%1\tfile:%2").arg(signedAt).arg(QFileInfo(file).fileName());
    if (!version.isEmpty()) comment += "\tversion:" + version;
    return sign(file, {}, false, comment);
  }
};

// Signing times of the releases the replay tests publish, and how the log shows them.
constexpr qint64 kSummer = 1690000000, kAutumn = 1700000000, kWinter = 1705000000;
// The same instants as kAutumn and kSummer in UTC, without the seconds: 1700000000 is 22:13:20 on
// that day. Whoever changes a constant has to change its text too.
const QString kAutumnText = "2023-11-14 22:13 UTC", kSummerText = "2023-07-22 04:26 UTC";

// The real FTP client, with another account acting right after a chosen
// file arrives: what it plants replaces the file under its name.
class PlantingFtp final : public okv::ftp::FtpClient {
 public:
  // Keeps a reference only, so the real client must live longer than this wrapper and than the
  // window using it.
  explicit PlantingFtp(okv::ftp::FtpClient& real) : real_(real) {}
  void configure(const okv::ftp::FtpSettings& s) override { real_.configure(s); }
  okv::ftp::FtpResult connect() override { return real_.connect(); }
  okv::ftp::FtpResult disconnect() override { return real_.disconnect(); }
  okv::ftp::FtpResult receiveFile(const std::string& remote, std::int64_t offset,
                                  const std::filesystem::path& local) override {
    // The real transfer is finished before anything is planted, and its result is returned
    // unchanged. The Updater therefore goes on as after an ordinary download.
    const okv::ftp::FtpResult result = real_.receiveFile(remote, offset, local);
    const QString path = QString::fromStdString(local.string());
    // Compares the name the file gets on this side, without its folder. A failed transfer plants
    // nothing.
    if (result.ok() && QFileInfo(path).fileName() == plantAs) {
      // Either hook may be left unset, and calling an empty std::function would throw, so both are
      // tested first.
      if (afterReceive) afterReceive();
      if (plant) {
        // The name has to be free: a link, pipe or folder cannot be created where the downloaded
        // file still lies.
        QFile::remove(path);
        plant(path);
      }
    }
    return result;
  }
  QString plantAs;  // the local file name to plant over
  std::function<void(const QString& path)> plant;
  std::function<void()> afterReceive;  // runs once that file has arrived

 private:
  // Not owned. The fixture's own client stands behind it.
  okv::ftp::FtpClient& real_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort() {
  QTcpServer probe;
  // Port 0 lets the system choose a free port. Closing the socket again leaves a number at which a
  // connection is refused at once, so the test need not wait for a timeout.
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

// Qt runs each private slot as a test and takes its rows from the slot of the same name ending in
// _data. Helpers therefore stay in the plain private part above, where Qt does not call them.
class IntegrationTest : public QObject {
  Q_OBJECT

 private:
  // Started once in initTestCase and shared by all the tests, together with whatever they have
  // published.
  std::unique_ptr<LoopbackFtpServer> server;
  std::unique_ptr<okv::ftp::FtpClient> ftp;
  std::unique_ptr<okv::zip::ZipExtractor> zip;
  // The windows trust the maker's key. The stranger's is an equally valid key that they do not
  // know, for the case of a correct signature by the wrong hand.
  SigningKey maker, stranger;

  // A window whose FTP client, archive reader and signature check are the real ones.
  struct RealWindow : WindowHarness {
    // Held here because the window is given the object itself. It has to outlive the window, which
    // is why the tests declare their RealWindow before the window.
    std::unique_ptr<MinisignCheck> minisign;
    // Read when openWith builds the window, so setting it later has no effect on that window.
    bool allowOlder = false;
    // Returns the window instead of storing it in the harness, so the harness's own find(), menu()
    // and log() cannot be used with it. A second call replaces the signature check, so a window
    // from an earlier call must not be used after that.
    std::unique_ptr<UpDateProg> openWith(okv::ftp::FtpClient& realFtp, okv::zip::ZipExtractor& realZip) {
      minisign = std::make_unique<MinisignCheck>(settings.publicKey);
      return std::make_unique<UpDateProg>(UpdaterServices{dialogs, opener, starter, connection, realFtp, realZip,
                                                          printers, *minisign, settings, folder.path(),
                                                          "/opt/updater/bin", developerFolder.path(), removeFile,
                                                          acceptedFilesPath(), allowOlder});
    }
  };

  // The maker signs every file published so far (as it is now); the window trusts the maker's key.
  std::unique_ptr<UpDateProg> openSigned(RealWindow& h) {
    QStringList folders{QDir(server->root.path()).filePath("public_html")};
    // The FTPS tests publish into the folder of another server. Their files need signatures too,
    // so that folder is included when it is configured.
    if (const QString shared = qEnvironmentVariable("TEST_FTP_ROOT"); !shared.isEmpty())
      folders << QDir(shared).filePath("public_html");
    // Signs afresh on each call, since a file left by an earlier test may have been changed or may
    // carry an unusual signature. Signature files are skipped, or they would get signatures of
    // their own. If the tool fails the result is null, which the callers' QVERIFY(w) catches.
    for (const QString& folder : folders)
      for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files))
        if (!f.fileName().endsWith(".minisig") && !maker.sign(f.absoluteFilePath())) return nullptr;
    // Must be set before openWith, which builds the signature check from this setting.
    h.settings.publicKey = maker.publicKey;
    return h.openWith(*ftp, *zip);
  }

  void useServer(RealWindow& h, int port, const QString& password = "secret") {
    h.settings.ftpServer = QStringLiteral("127.0.0.1:%1").arg(port);
    h.settings.ftpUser = "tester";
    h.settings.ftpPassword = password;
    // Both programs get the content "x" from touch(). Later checks compare with this "x" to prove
    // that an installed program was left alone.
    h.touch("okv.exe");
    h.touch("Mendrel.exe");
    QDir(h.folder.path()).mkdir("data");
  }

  // Does what the harness's logLines() does, but for a given list, because these windows are not
  // stored in the harness.
  static QStringList lines(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }

  // The whole update has run by the time the click returns, so callers read the log and the folder
  // directly afterwards.
  static void pressUpdate(UpDateProg& w) { QTest::mouseClick(w.findChild<QPushButton*>("cmdOK"), Qt::LeftButton); }

 private slots:
  void initTestCase() {
    server = std::make_unique<LoopbackFtpServer>();
    // The constructor reports no error of its own: a port of 0 is the sign that the script did not
    // start or did not get ready in time.
    if (server->port == 0) OKV_QTEST_MISSING("no loopback FTP server (needs /usr/bin/python3 with pyftpdlib)");
    // Both pairs are needed by the tests below, so a missing minisign shows up here and not as a
    // puzzling signature error later.
    QVERIFY2(maker.make() && stranger.make(), "minisign could not make keys (scripts/setup installs it)");
  }
  void init() {
    // Qt calls init before each test and also before each data row, so no connection or setting of
    // the client carries over from one row to the next.
    ftp = okv::ftp::makeCurlFtpClient();
    zip = okv::zip::makeLibzipExtractor();
  }

  void installsEachPackageIntoItsFolder_data();
  void installsEachPackageIntoItsFolder();
  void failuresInstallNothing_data();
  void failuresInstallNothing();
  void unsafeOrCorruptPackageLeavesTheProductAsItWas_data();
  void unsafeOrCorruptPackageLeavesTheProductAsItWas();
  void runningProgramIsNotReplaced();
  void lockedTableIsNotReplaced();
  void packageWithoutFilesIsASuccess();
  void onlyPackagesSignedByTheMakerAreInstalled_data();
  void onlyPackagesSignedByTheMakerAreInstalled();
  void tamperedVersionFileIsNotBelieved();
  void replayedPackageIsRefused_data();
  void replayedPackageIsRefused();
  void replayedVersionFileIsRefused_data();
  void replayedVersionFileIsRefused();
  void headlessUpdateAndCheck();
  void headlessRefusesOlderFilesUnlessAllowed();
  void fullDiskIsToldWithTheFileAndTheReason_data();
  void fullDiskIsToldWithTheFileAndTheReason();
  void plantedFilesAreNeitherFollowedNorWaitedOn_data();
  void plantedFilesAreNeitherFollowedNorWaitedOn();
  void packageOverFtps();
  void versionCheckReadsThePublishedVersion();
  void demoProgramPackageMakesItsReleaseCurrent();
  void versionCheckOverFtps();
  void printersFromCups();
};

void IntegrationTest::installsEachPackageIntoItsFolder_data() {
  QTest::addColumn<int>("option");  // -1: "New Install ...", -2: "Standard Process Vitamins ..."
  QTest::addColumn<QString>("package");
  // True when the package belongs in the data folder, false when it belongs in the product folder
  // itself.
  QTest::addColumn<bool>("intoData");
  QTest::addColumn<QString>("installedLine");
  QTest::newRow("Program") << 0 << "OKVupdate.exe" << false << "Program update has been successfully installed.";
  QTest::newRow("Utilities") << 1 << "OKVutility.exe" << false << "Utility update has been successfully installed.";
  QTest::newRow("Mapper") << 2 << "Mendrelkit.exe" << false << "Mendrelkit update has been successfully installed.";
  QTest::newRow("Code list") << 3 << "ICD10codes.exe" << true << "ICD-10 code update has been successfully installed.";
  QTest::newRow("New install") << -1 << "okvNewData.exe" << true
                               << "New installation data files have been successfully installed.";
  QTest::newRow("Vitamins") << -2 << "OKVvits.exe" << true
                            << "Standard Process Vitamin files have been successfully installed.";
}

void IntegrationTest::installsEachPackageIntoItsFolder() {
  QFETCH(int, option);
  QFETCH(QString, package);
  QFETCH(bool, intoData);
  QFETCH(QString, installedLine);
  // The contents carry the package's own name, so a file found after the installation can be
  // traced to this row and not to something left over. The table sits in a subfolder on purpose of
  // the check below, which expects it beside readme.txt.
  QVERIFY(makeArchive(server->publish(package),
                      {{"readme.txt", package.toUtf8()}, {"sub/", {}}, {"sub/table.dbf", "rows of " + package.toUtf8()}}));
  RealWindow h;
  useServer(h, server->port);
  // The old table goes exactly where the new one has to land, so the row also proves replacement
  // and not just creation.
  h.touch(intoData ? "data/table.dbf" : "table.dbf", "old rows");
  auto w = openSigned(h);
  // Option 0 needs no step here, because the window starts with the program update chosen. The
  // utilities are chosen through their menu entry, the other options through their buttons.
  if (option == 1) w->findChild<QAction*>("mnuUtil")->trigger();
  if (option >= 2) w->findChild<QRadioButton*>(QStringLiteral("opProg_%1").arg(option))->setChecked(true);
  // The code list asks a question before it starts. The answer has to be queued beforehand, as
  // nobody is there to give it.
  if (option == 3) h.dialogs.answers.push_back(ui::Answer::Yes);
  // The two menu entries with negative numbers start their installation themselves, so the Update
  // button is not pressed for them below.
  if (option == -1) w->findChild<QAction*>("mnuNew")->trigger();
  if (option == -2) w->findChild<QAction*>("mnuStandard")->trigger();
  if (option >= 0) pressUpdate(*w);

  auto* list = w->findChild<QListWidget*>("List1");
  // QStringList::endsWith compares the last element as a whole, so the success line has to be the
  // final line of the log.
  QVERIFY2(lines(list).endsWith(installedLine), qPrintable(lines(list).join('\n')));
  QCOMPARE(list->palette().color(QPalette::Base), kGreen);
  const QDir destination(intoData ? h.path("data") : h.folder.path());
  QCOMPARE(readAll(destination.filePath("readme.txt")), package.toUtf8());
  // Folders stored in a package are not used: the table replaces the old one in place.
  QCOMPARE(readAll(destination.filePath("table.dbf")), "rows of " + package.toUtf8());
  QVERIFY(!destination.exists("sub"));
  // The downloaded package is removed after a success as well and does not stay in the product
  // folder.
  QVERIFY(!QFile::exists(h.path(package)));
  // A package for the data folder must leave nothing in the product folder above it.
  if (intoData) QVERIFY(!QFile::exists(h.path("readme.txt")));
}

void IntegrationTest::failuresInstallNothing_data() {
  QTest::addColumn<QString>("what");
  // An empty first string marks a failure to connect. The test uses it to decide which of two log
  // layouts to expect.
  QTest::addColumn<QStringList>("expectedTail");
  QTest::newRow("wrong password") << "password" << QStringList{"", "Unable to connect to the website"};
  QTest::newRow("refused connection") << "refused" << QStringList{"", "Unable to connect to the website"};
  QTest::newRow("missing file") << "missing"
                                << QStringList{"Starting program download ...", "Disconnecting from the FTP site"};
  QTest::newRow("server drops mid-transfer") << "drop"
                                             << QStringList{"Starting program download ...", "Disconnecting from the FTP site"};
}

void IntegrationTest::failuresInstallNothing() {
  QFETCH(QString, what);
  QFETCH(QStringList, expectedTail);
  RealWindow h;
  // Lives until the end of the test, so the dropping server is still there when the button is
  // pressed.
  std::unique_ptr<okv::test::FakeFtpServer> dropping;
  int port = server->port;
  if (what == "refused") port = closedPort();
  if (what == "drop") {
    // The content need not be a real archive, because the connection breaks before the download is
    // complete and nothing gets as far as being unpacked.
    QByteArray archive(200000, 'z');
    dropping = std::make_unique<okv::test::FakeFtpServer>(
        okv::test::FakeFtpServer::Behaviour::DropsMidTransfer, archive.toStdString());
    port = dropping->port();
  }
  if (what != "missing") QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"okv.exe", "new program"}}));
  // Earlier tests publish a package under this very name, so it has to be taken away to be
  // missing.
  if (what == "missing") QFile::remove(server->publish("OKVupdate.exe"));
  useServer(h, port, what == "password" ? "wrong" : "secret");
  // Signing works directly in the published folder and uses no connection, so it succeeds for the
  // refused port and the wrong password as well.
  auto w = openSigned(h);
  pressUpdate(*w);

  auto* list = w->findChild<QListWidget*>("List1");
  const QStringList log = lines(list);
  QCOMPARE(list->palette().color(QPalette::Base), kRed);
  QCOMPARE(readAll(h.path("okv.exe")), QByteArray("x"));  // the installed program is untouched
  QVERIFY2(!QFile::exists(h.path("OKVupdate.exe")), "no partial package is left");
  // From here on this local name hides the fixture's server, so the member can be used only above
  // this line.
  const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
  if (expectedTail.first().isEmpty()) {
    // Connection failures: the four lines, ending with the failure's number, then which server, why and what next.
    QVERIFY2(log.size() >= 5, qPrintable(log.join('\n')));
    // The last five lines are the blank one, "Unable to connect", the description, the error
    // number and the advice. With 9 lines in the log, mid(4, 2) gives the first two of those.
    QCOMPARE(log.mid(log.size() - 5, 2), expectedTail);
    QVERIFY(log[log.size() - 3].startsWith("Description: "));
    QCOMPARE(log[log.size() - 2], QString("Error No: %1").arg(what == "password" ? okv::ftp::FtpErrors::LoginDenied
                                                                                 : okv::ftp::FtpErrors::CouldNotConnect));
    const QString advice = log.last();
    // The advice is worded in two ways depending on the failure, and either one has to name the
    // server with its port.
    QVERIFY2(advice.contains("The FTP server " + server) || advice.contains("at the FTP server " + server),
             qPrintable(advice));
    if (what == "password") {
      // The server's own refusal, and the way to put the password right.
      QVERIFY2(advice.contains("user \"tester\"") && advice.contains("(\"530 "), qPrintable(advice));
      QVERIFY2(advice.endsWith("run Updater --setup to store the FTP password again."), qPrintable(advice));
      QVERIFY(!advice.contains("wrong"));  // the password is never shown
    } else {
      QVERIFY2(advice.contains("check that the server is running"), qPrintable(advice));
    }
  } else {
    QVERIFY2(log.size() >= 4, qPrintable(log.join('\n')));
    // Here the last four lines are the start of the download, the error, the advice and the
    // disconnecting. The connection is closed even though the download failed.
    QCOMPARE(log[log.size() - 4], expectedTail[0]);
    QVERIFY2(log[log.size() - 3].startsWith("Program download error. Description: '"), qPrintable(log.join('\n')));
    QVERIFY2(log[log.size() - 2].contains("FTP server " + server), qPrintable(log.join('\n')));
    QCOMPARE(log.last(), expectedTail[1]);
  }
}

void IntegrationTest::unsafeOrCorruptPackageLeavesTheProductAsItWas_data() {
  QTest::addColumn<QString>("kind");
  // The extractor's own result number, which the test expects to find unchanged in the "Error ..."
  // line of the log.
  QTest::addColumn<int>("result");
  QTest::newRow("name leaves the folder") << "slip" << okv::zip::ExtractResult::UnsafeEntryName;
  QTest::newRow("absolute name") << "absolute" << okv::zip::ExtractResult::UnsafeEntryName;
  QTest::newRow("corrupt data") << "corrupt" << okv::zip::ExtractResult::ArchiveCorrupt;
  QTest::newRow("not an archive") << "garbage" << okv::zip::ExtractResult::ArchiveUnreadable;
}

void IntegrationTest::unsafeOrCorruptPackageLeavesTheProductAsItWas() {
  QFETCH(QString, kind);
  QFETCH(int, result);
  RealWindow h;
  useServer(h, server->port);
  h.touch("Mendrel.exe", "old mapper");
  const QString published = server->publish("Mendrelkit.exe");
  // A path next to the product folder. For the folder /tmp/abc it is /tmp/abc/../slip-abc, so the
  // folder's own name keeps it apart from those of other runs.
  const QString outside = QDir(h.folder.path()).absoluteFilePath("../slip-" + QFileInfo(h.folder.path()).fileName());
  if (kind == "slip") {
    // The harmless entry comes first. An extractor that installed entries one by one would have
    // replaced the program before it reached the bad name, and the check on Mendrel.exe below
    // would show it.
    QVERIFY(makeArchive(published, {{"Mendrel.exe", "new mapper"}, {"../" + QFileInfo(outside).fileName(), "evil"}}));
  } else if (kind == "absolute") {
    QVERIFY(makeArchive(published, {{"Mendrel.exe", "new mapper"}, {outside, "evil"}}));
  } else if (kind == "corrupt") {
    QVERIFY(makeArchive(published, {{"Mendrel.exe", QByteArray(4000, 'm')}}));
    QByteArray bytes = readAll(published);
    const qsizetype at = bytes.indexOf(QByteArray(40, 'm'));  // stored data of the entry, if kept uncompressed
    // Exclusive-or with a value other than zero is certain to change the byte while the size stays
    // the same. If the entry was compressed, the run of 40 letters is not found, at is -1 and the
    // byte at 60 is changed instead.
    bytes[at >= 0 ? at + 10 : 60] = bytes[at >= 0 ? at + 10 : 60] ^ 0x55;
    QFile f(published);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  } else {
    QFile f(published);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MZ this is a program, not an archive");
  }
  // Signing comes after the damage on purpose of this test: the signature is then correct, and it
  // is the extractor that has to refuse the archive. Signed earlier, the corrupt package would
  // already fail the signature check.
  auto w = openSigned(h);
  w->findChild<QRadioButton*>("opProg_2")->setChecked(true);
  pressUpdate(*w);

  auto* list = w->findChild<QListWidget*>("List1");
  const QStringList log = lines(list);
  QVERIFY2(log.contains(QString("Error %1 has occured!").arg(result)), qPrintable(log.join('\n')));
  QCOMPARE(list->palette().color(QPalette::Base), kRed);
  QCOMPARE(readAll(h.path("Mendrel.exe")), QByteArray("old mapper"));
  QVERIFY(!QFile::exists(outside));
  QVERIFY(!QFile::exists(h.path("Mendrelkit.exe")));  // deleted after a failure too
  QVERIFY(h.dialogs.boxes().empty());
}

void IntegrationTest::runningProgramIsNotReplaced() {
  RealWindow h;
  useServer(h, server->port);
  // The product is running: its executable is a copy of sleep, started from the folder.
  QFile::remove(h.path("okv.exe"));
  // QFile::copy does not overwrite, hence the removal before it. The program has to run from the
  // product folder itself, because that is the file the update would replace.
  QVERIFY(QFile::copy("/bin/sleep", h.path("okv.exe")));
  QProcess running;
  // Sixty seconds is longer than the update takes, so the program is still running when the button
  // is pressed. It is killed right afterwards.
  running.start(h.path("okv.exe"), {"60"});
  QVERIFY(running.waitForStarted(5000));
  const QByteArray before = readAll(h.path("okv.exe"));
  // The entry is written in capitals while the file on disk is not, so the two must be matched
  // without regard to case. help.txt comes first and must not be installed either, as one busy
  // file refuses the whole package.
  QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"help.txt", "new help"}, {"OKV.EXE", "new program"}}));
  auto w = openSigned(h);
  pressUpdate(*w);
  // Stopped before the checks, because a failing check leaves the test at once.
  running.kill();
  running.waitForFinished(5000);

  auto* list = w->findChild<QListWidget*>("List1");
  const QStringList log = lines(list);
  QVERIFY2(log.contains("Error 527 has occured!"), qPrintable(log.join('\n')));
  QCOMPARE(list->palette().color(QPalette::Base), kRed);
  QCOMPARE(h.dialogs.boxes().size(), 1u);
  // The box's lines are separated by a lone carriage return, and the comparison takes in the text,
  // the title and the icon together.
  QCOMPARE(h.dialogs.boxes()[0], (ui::Message{"Tolvane cannot be running when updating.\rClose Tolvane on all work stations "
                                        "and try again.",
                                        "Tolvane", ui::Icon::Stop}));
  QCOMPARE(readAll(h.path("okv.exe")), before);
  QVERIFY2(!QFile::exists(h.path("help.txt")), "nothing of the package is installed");
  QVERIFY(!QFile::exists(h.path("OKVupdate.exe")));
}

void IntegrationTest::lockedTableIsNotReplaced() {
  RealWindow h;
  useServer(h, server->port);
  h.touch("data/icd10.dbf", "old codes");
  // Another process has the table open with a lock, as the database engine does.
  QProcess holder;
  // The lock is taken in a separate process because such locks do not conflict within one process,
  // so one held by the test itself would not stand in the Updater's way. The file is opened for
  // writing, which an exclusive lock of this kind requires.
  holder.start("/usr/bin/python3", {"-c",
                                    "import fcntl, sys, time\n"
                                    "f = open(sys.argv[1], 'r+')\n"
                                    "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                                    "print('locked', flush=True)\n"
                                    "time.sleep(60)\n",
                                    h.path("data/icd10.dbf")});
  QVERIFY(holder.waitForStarted(5000));
  // Starting the process is not enough: until "locked" is printed the table may still be free, and
  // the update would then go through.
  QDeadlineTimer deadline(10000);
  while (!holder.canReadLine() && !deadline.hasExpired()) holder.waitForReadyRead(100);
  QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
  // The index entry is new and nothing locks it. It must still be left out, or it would describe a
  // table that was not replaced.
  QVERIFY(makeArchive(server->publish("ICD10codes.exe"), {{"icd10.dbf", "new codes"}, {"icd10.mdx", "index"}}));
  auto w = openSigned(h);
  w->findChild<QRadioButton*>("opProg_3")->setChecked(true);
  // Answers the question the code list asks before it starts. That question is the one box counted
  // at the end.
  h.dialogs.answers.push_back(ui::Answer::Yes);
  pressUpdate(*w);
  holder.kill();
  holder.waitForFinished(5000);

  const QStringList log = lines(w->findChild<QListWidget*>("List1"));
  QVERIFY2(log.contains("Error 527 has occured!"), qPrintable(log.join('\n')));
  QCOMPARE(readAll(h.path("data/icd10.dbf")), QByteArray("old codes"));
  QVERIFY(!QFile::exists(h.path("data/icd10.mdx")));
  QCOMPARE(h.dialogs.boxes().size(), 1u);  // only the code-list question: the "close Tolvane" box is the Program's
}

void IntegrationTest::packageWithoutFilesIsASuccess() {
  RealWindow h;
  useServer(h, server->port);
  // The archive holds a folder entry and no file, so there is nothing to install. This counts as a
  // success and not as a bad package.
  QVERIFY(makeArchive(server->publish("Mendrelkit.exe"), {{"empty/", {}}}));
  auto w = openSigned(h);
  w->findChild<QRadioButton*>("opProg_2")->setChecked(true);
  pressUpdate(*w);
  auto* list = w->findChild<QListWidget*>("List1");
  QCOMPARE(lines(list).last(), QString("Mendrelkit update has been successfully installed."));
  QCOMPARE(list->palette().color(QPalette::Base), kGreen);
}

void IntegrationTest::onlyPackagesSignedByTheMakerAreInstalled_data() {
  QTest::addColumn<QString>("how");
  // The text expected after "is not signed by the maker: " in the log.
  QTest::addColumn<QString>("reason");  // empty: installed
  QTest::newRow("signed") << "signed" << "";
  QTest::newRow("legacy signature") << "legacy" << "";
  QTest::newRow("a changed byte") << "changed" << "the file does not match its signature";
  QTest::newRow("no signature") << "unsigned" << "no signature could be fetched";
  QTest::newRow("another key") << "stranger" << "the signature was made with another key";
  QTest::newRow("signature of another file") << "other file" << "the file does not match its signature";
  QTest::newRow("another signed package under this name") << "swapped" << "the signature is for another file (OKVutility.exe)";
  QTest::newRow("trusted comment changed") << "comment" << "the signature's trusted comment was changed";
  QTest::newRow("malformed signature") << "malformed" << "the signature is malformed";
  QTest::newRow("no signing time") << "no time" << "the signature's trusted comment carries no signing time";
}

void IntegrationTest::onlyPackagesSignedByTheMakerAreInstalled() {
  QFETCH(QString, how);
  QFETCH(QString, reason);
  RealWindow h;
  useServer(h, server->port);
  const QString published = server->publish("OKVupdate.exe");
  const QString signature = published + ".minisig";
  QVERIFY(makeArchive(published, {{"okv.exe", "new program"}}));
  // Publishes a correct signature first. The steps below then change the package or its signature,
  // so this call must stay before them: later it would sign the changed file and undo the case.
  auto w = openSigned(h);
  QVERIFY(w);
  // Opening with WriteOnly empties the file first, so the new content replaces the old one
  // completely.
  const auto rewrite = [](const QString& path, const QByteArray& content) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
  };
  // Written over the hashed signature that openSigned made, so this row shows that both forms are
  // accepted.
  if (how == "legacy") QVERIFY(maker.sign(published, signature, true));
  if (how == "changed") {
    QByteArray bytes = readAll(published);
    // Flips a single bit in the middle. The size stays the same, so only the signature can reveal
    // the change.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
    QVERIFY(rewrite(published, bytes));
  }
  if (how == "unsigned") QVERIFY(QFile::remove(signature));
  // A correct signature of the right file, but by a key the window does not trust.
  if (how == "stranger") QVERIFY(stranger.sign(published, signature));
  if (how == "other file" || how == "swapped") {
    // The maker's genuine utilities package; "swapped" puts it in the program's place with its signature.
    const QString other = server->publish("OKVutility.exe");
    QVERIFY(makeArchive(other, {{"okv.exe", "utility"}}));
    QVERIFY(maker.sign(other));
    // In this case the package and its signature are both genuine and fit each other. The file
    // name inside the trusted comment is the one thing that gives the exchange away. In the "other
    // file" case the program package stays and the signature does not match it.
    if (how == "swapped") QVERIFY(QFile::remove(published) && QFile::copy(other, published));
    QFile::remove(signature);
    QVERIFY(QFile::copy(other + ".minisig", signature));
  }
  if (how == "comment") {
    // The third line of a minisign file is the trusted comment, and the fourth is a signature that
    // covers it. Changing "file:OKVupdate.exe" to "file:xOKVupdate.exe" breaks the fourth line
    // while the signature of the package itself still holds.
    QList<QByteArray> lines = readAll(signature).split('\n');
    lines[2].replace("file:", "file:x");
    QVERIFY(rewrite(signature, lines.join('\n')));
  }
  if (how == "malformed") QVERIFY(rewrite(signature, "untrusted comment: x\nnot base64\n"));
  // Properly signed by the maker, but without a timestamp there is nothing to compare with the age
  // of what is installed, so it is refused too.
  if (how == "no time") QVERIFY(maker.sign(published, signature, false, "file:OKVupdate.exe"));
  pressUpdate(*w);

  auto* list = w->findChild<QListWidget*>("List1");
  const QStringList log = lines(list);
  if (reason.isEmpty()) {
    QCOMPARE(log.last(), QString("Program update has been successfully installed."));
    QCOMPARE(readAll(h.path("okv.exe")), QByteArray("new program"));
  } else {
    // The refusal, then where the file came from and what to do.
    const QString refusal = log.value(log.size() - 2);
    QVERIFY2(refusal.startsWith("OKVupdate.exe is not signed by the maker: " + reason) &&
                 refusal.endsWith(". Nothing was installed."),
             qPrintable(refusal));
    QCOMPARE(log.last(), QStringLiteral("The copy on the FTP server 127.0.0.1:%1 is not the one the maker signed, and "
                                        "nothing of it was used: try again later, and tell the maker if it stays so.")
                             .arg(server->port));
    QCOMPARE(list->palette().color(QPalette::Base), kRed);
    QVERIFY2(!log.contains("Installing program update."), "nothing is extracted");
    QCOMPARE(readAll(h.path("okv.exe")), QByteArray("x"));
  }
  QVERIFY2(!QFile::exists(h.path("OKVupdate.exe")) && !QFile::exists(h.path("OKVupdate.exe.minisig")),
           "the downloaded files are deleted");
  // The published folder is shared, so the additional package is taken away again. In the rows
  // that did not make one, these calls find nothing and do no harm.
  QFile::remove(server->publish("OKVutility.exe"));
  QFile::remove(server->publish("OKVutility.exe.minisig"));
}

void IntegrationTest::tamperedVersionFileIsNotBelieved() {
  QFile published(server->publish("OKVupdate.txt"));
  QVERIFY(published.open(QIODevice::WriteOnly));
  published.write("2.2\r\n");
  published.close();
  RealWindow h;
  useServer(h, server->port);
  h.touch("data/VERSION.TXT", "2.1\r\n");
  // Signs the version file while it still says 2.2. The change below must come after this call.
  auto w = openSigned(h);
  QVERIFY(w);
  QVERIFY(published.open(QIODevice::WriteOnly));
  published.write("2.3\r\n");  // changed after the maker signed it
  published.close();
  w->findChild<QAction*>("mnuVersion")->trigger();
  // The failure path: the verdict comes from the installed version alone, after why.
  QCOMPARE(lines(w->findChild<QListWidget*>("List1")),
           (QStringList{"OKVupdate.txt is not signed by the maker: the file does not match its signature. The "
                        "published version is not used.",
                        "You are currently running version 2.1 of Tolvane"}));
  QVERIFY(!QFile::exists(h.path("OKVupdate.txt")) && !QFile::exists(h.path("OKVupdate.txt.minisig")));
}

void IntegrationTest::replayedPackageIsRefused_data() {
  // The program package of one release is installed, then the site serves
  // another genuine one, signed as `offered`.
  QTest::addColumn<qint64>("installedAt");
  QTest::addColumn<QString>("installedRelease");
  QTest::addColumn<qint64>("offeredAt");
  QTest::addColumn<QString>("offeredRelease");
  QTest::addColumn<bool>("allowOlder");
  QTest::addColumn<bool>("installs");
  QTest::newRow("older release") << kAutumn << "3.1" << kSummer << "3.0" << false << false;
  QTest::newRow("older signing time, no releases") << kAutumn << "" << kSummer << "" << false << false;
  // The older release carries the later signing time. It is refused all the same, so where both
  // packages name a release, the release decides and the time does not.
  QTest::newRow("old release signed again later") << kSummer << "3.1" << kAutumn << "3.0" << false << false;
  // Equal is not older: installing the same package again must stay possible.
  QTest::newRow("same package again") << kAutumn << "3.1" << kAutumn << "3.1" << false << true;
  QTest::newRow("newer release") << kSummer << "3.0" << kAutumn << "3.1" << false << true;
  QTest::newRow("newer signing time") << kSummer << "" << kAutumn << "" << false << true;
  QTest::newRow("older release, older ones allowed") << kAutumn << "3.1" << kSummer << "3.0" << true << true;
}

void IntegrationTest::replayedPackageIsRefused() {
  QFETCH(qint64, installedAt);
  QFETCH(QString, installedRelease);
  QFETCH(qint64, offeredAt);
  QFETCH(QString, offeredRelease);
  QFETCH(bool, allowOlder);
  QFETCH(bool, installs);
  RealWindow h;
  h.allowOlder = allowOlder;
  useServer(h, server->port);
  const QString published = server->publish("OKVupdate.exe");
  QVERIFY(makeArchive(published, {{"okv.exe", "installed program"}}));
  // This signs with the current time. The signRelease call below replaces that signature with one
  // from the row's time, so the order of the two cannot be turned round.
  auto w = openSigned(h);
  QVERIFY(w);
  QVERIFY(maker.signRelease(published, installedAt, installedRelease));
  // The first installation sets the mark. Without it there would be no record against which the
  // second package could be older.
  pressUpdate(*w);
  auto* list = w->findChild<QListWidget*>("List1");
  QCOMPARE(lines(list).last(), QString("Program update has been successfully installed."));

  // The content has changed, so the signature from the first round no longer fits and the file is
  // signed again below. extra.txt exists in the second package alone, which makes a partial
  // installation visible.
  QVERIFY(makeArchive(published, {{"okv.exe", "offered program"}, {"extra.txt", "offered"}}));
  QVERIFY(maker.signRelease(published, offeredAt, offeredRelease));
  pressUpdate(*w);

  const QStringList log = lines(list);
  // A separate object over the same path, so it shows what is stored on disk and not what the
  // window remembers.
  const AcceptedFiles record(h.acceptedFilesPath());
  if (installs) {
    QCOMPARE(log.last(), QString("Program update has been successfully installed."));
    QCOMPARE(readAll(h.path("okv.exe")), QByteArray("offered program"));
    // What is installed now is the mark for the next download.
    QCOMPARE(record.newest("OKVupdate.exe"), (SignedStamp{offeredAt, offeredRelease}));
    const QString allowed = QString("OKVupdate.exe (signed %1) is older than what is installed (signed %2); "
                                    "installing it anyway: older packages are allowed (--allow-older).")
                                .arg(kSummerText, kAutumnText);
    // Exactly one row allows older packages, and its times are the two named in the text. The
    // other rows that install must not print this line.
    QCOMPARE(log.contains(allowed), allowOlder);
  } else {
    QCOMPARE(log.value(log.size() - 2),
             QString("OKVupdate.exe is older than what is installed (signed %1); nothing was installed.")
                 .arg(signingTimeText(installedAt)));
    QCOMPARE(log.last(), QStringLiteral("The FTP server 127.0.0.1:%1 serves an older copy than the one installed, which "
                                        "stays: try again later. A technician who means to go back to it runs Updater "
                                        "with --allow-older.")
                             .arg(server->port));
    QCOMPARE(list->palette().color(QPalette::Base), kRed);
    // The log keeps growing over both updates of this window, so a second occurrence would mean
    // that the refused package had been unpacked.
    QCOMPARE(log.count("Installing program update."), 1);  // the first installation's only
    QCOMPARE(readAll(h.path("okv.exe")), QByteArray("installed program"));
    QVERIFY(!QFile::exists(h.path("extra.txt")));
    // A refused package must not move the mark, or a replay could lower it step by step.
    QCOMPARE(record.newest("OKVupdate.exe"), (SignedStamp{installedAt, installedRelease}));
  }
  QVERIFY2(!QFile::exists(h.path("OKVupdate.exe")) && !QFile::exists(h.path("OKVupdate.exe.minisig")),
           "the downloaded files are deleted");
}

void IntegrationTest::replayedVersionFileIsRefused_data() {
  // 3.1 is installed and its version file, signed in autumn, was checked;
  // then the site serves `content` signed as `offered`.
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<qint64>("offeredAt");
  QTest::addColumn<QString>("offeredRelease");
  QTest::addColumn<bool>("allowOlder");
  QTest::addColumn<QStringList>("log");
  const QString refused = "OKVupdate.txt is older than what is installed (signed " + kAutumnText +
                          "); nothing was installed.";
  // The test puts the server's address and port in place of {server} before it compares.
  const QString stale = "The FTP server {server} serves an older version file than the one checked before: try "
                        "again later; if it stays so, tell the maker.";
  QTest::newRow("older release") << QByteArray("3.0\r\n") << kSummer << "3.0" << false << QStringList{refused, stale};
  QTest::newRow("older signing time") << QByteArray("3.0\r\n") << kSummer << "" << false
                                      << QStringList{refused, stale};
  QTest::newRow("older release, older ones allowed")
      << QByteArray("3.0\r\n") << kSummer << "3.0" << true
      << QStringList{"OKVupdate.txt (signed " + kSummerText + ") is older than the one seen before (signed " +
                         kAutumnText + "); its version is used anyway: older files are allowed (--allow-older).",
                     "You are currently running version 3.1 of Tolvane"};
  QTest::newRow("same file again") << QByteArray("3.1\r\n") << kAutumn << "3.1" << false
                                   << QStringList{"You have the latest version of Tolvane installed - 3.1"};
  QTest::newRow("newer release")
      << QByteArray("3.2\r\n") << kWinter << "3.2" << false
      << QStringList{"You have version 3.1 installed. Click the 'Update' button to update to version 3.2"};
}

void IntegrationTest::replayedVersionFileIsRefused() {
  QFETCH(QByteArray, content);
  QFETCH(qint64, offeredAt);
  QFETCH(QString, offeredRelease);
  QFETCH(bool, allowOlder);
  QFETCH(QStringList, log);
  const QString published = server->publish("OKVupdate.txt");
  const auto publish = [&](const QByteArray& text) {
    QFile f(published);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
  };
  QVERIFY(publish("3.1\r\n"));
  RealWindow h;
  h.allowOlder = allowOlder;
  useServer(h, server->port);
  // The installed version stays 3.1 in all the rows, so the verdicts differ only by what the site
  // offers.
  h.touch("data/VERSION.TXT", "3.1\r\n");
  auto w = openSigned(h);
  QVERIFY(w);
  // Replaces the signature openSigned has just made with one from autumn. Otherwise the mark would
  // be today's time and the winter file would count as older.
  QVERIFY(maker.signRelease(published, kAutumn, "3.1"));
  auto* version = w->findChild<QAction*>("mnuVersion");
  // The first check is what records the autumn stamp that the second one is measured against.
  version->trigger();
  auto* list = w->findChild<QListWidget*>("List1");
  QCOMPARE(lines(list), QStringList{"You have the latest version of Tolvane installed - 3.1"});

  // New text needs a new signature, so publishing and signing go together, and in this order.
  QVERIFY(publish(content));
  QVERIFY(maker.signRelease(published, offeredAt, offeredRelease));
  version->trigger();
  // Compares the whole log, not its end: a version check starts with an empty list, so the line of
  // the first check is gone.
  QCOMPARE(lines(list), log.replaceInStrings("{server}", QStringLiteral("127.0.0.1:%1").arg(server->port)));
  // An older file read on a technician's word does not lower the mark.
  const SignedStamp newest = offeredAt < kAutumn ? SignedStamp{kAutumn, "3.1"} : SignedStamp{offeredAt, offeredRelease};
  // With a summer file the mark stays at autumn and 3.1, even in the row that allows older files.
  // This differs from a package, where an installation permitted in this way does lower the mark.
  // A winter file raises it to 3.2.
  QCOMPARE(AcceptedFiles(h.acceptedFilesPath()).newest("OKVupdate.txt"), newest);
  QVERIFY(!QFile::exists(h.path("OKVupdate.txt")) && !QFile::exists(h.path("OKVupdate.txt.minisig")));
}

void IntegrationTest::headlessUpdateAndCheck() {
  struct Case {
    const char* name;
    QStringList arguments;
    QByteArray installed;  // data/VERSION.TXT
    bool tamper;           // change the published file after signing
    int exitCode;
    QString lastLine;
  };
  // The exit codes tell three outcomes of a check apart: nothing to do, a newer version on the web
  // and a failure. The changed version file ends as a failure although a verdict is still printed
  // from the installed version.
  const Case cases[] = {
      {"update installs", {"--update", "program"}, "2.1", false, HeadlessExit::Done,
       "Program update has been successfully installed."},
      {"update refuses a changed package", {"--update", "program"}, "2.1", true, HeadlessExit::Failed,
       "The copy on the FTP server {server} is not the one the maker signed, and nothing of it was used: try again "
       "later, and tell the maker if it stays so."},
      {"version is current", {"--check-version"}, "2.2", false, HeadlessExit::Done,
       "You have the latest version of Tolvane installed - 2.2"},
      {"newer version published", {"--check-version"}, "2.1", false, HeadlessExit::NewerOnWeb,
       "You have version 2.1 installed. Click the 'Update' button to update to version 2.2"},
      {"changed version file", {"--check-version"}, "2.1", true, HeadlessExit::Failed,
       "You are currently running version 2.1 of Tolvane"},
      {"unknown package", {"--update", "everything"}, "2.1", false, HeadlessExit::Usage, ""},
  };
  for (const Case& c : cases) {
    // Each case gets an empty product folder, so what one case installs or records cannot
    // influence the next.
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("data");
    QFile version(QDir(folder.path()).filePath("data/VERSION.TXT"));
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write(c.installed + "\r\n");
    version.close();
    // Published and signed again in each round, because a tampering case before this one may have
    // left changed files behind.
    QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"okv.exe", "new program"}}));
    QFile published(server->publish("OKVupdate.txt"));
    QVERIFY(published.open(QIODevice::WriteOnly));
    published.write("2.2\r\n");
    published.close();
    QVERIFY(maker.sign(server->publish("OKVupdate.exe")) && maker.sign(server->publish("OKVupdate.txt")));
    if (c.tamper) {
      // Both files are replaced, whichever command the case runs, and neither is signed again. The
      // signatures made above therefore belong to other contents.
      QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"okv.exe", "evil program"}}));
      QVERIFY(published.open(QIODevice::WriteOnly));
      published.write("9.9\r\n");
      published.close();
    }
    LoadedSettings loaded;
    loaded.values.ftpServer = QStringLiteral("127.0.0.1:%1").arg(server->port);
    loaded.values.ftpUser = "tester";
    loaded.values.ftpPassword = "secret";
    loaded.values.publicKey = maker.publicKey;
    net::ScriptedConnectionProbe online{{true}};
    MinisignCheck check(maker.publicKey);
    QString output, errors;
    QTextStream out(&output), err(&errors);
    // Does not exist yet in the new folder, so nothing counts as older in these cases.
    const AcceptedFiles record(folder.filePath("Updater.state"));
    const int code =
        runHeadless(c.arguments, loaded, {online, *ftp, *zip, check, folder.path(), record}, out, err, false);
    QVERIFY2(code == c.exitCode, qPrintable(QString("%1: exit %2\n%3%4").arg(c.name).arg(code).arg(output, errors)));
    // The output ends with a line break, which would leave an empty last element. Dropping empty
    // parts makes the last element the last line printed.
    const QStringList printed = output.split('\n', Qt::SkipEmptyParts);
    const QString site = QStringLiteral("127.0.0.1:%1").arg(server->port);
    // The usage case has no expected line, so it is judged by its exit code alone.
    if (!c.lastLine.isEmpty()) QCOMPARE(printed.value(printed.size() - 1), QString(c.lastLine).replace("{server}", site));
    QVERIFY2(!output.contains("\033"), "no colour codes off a terminal");
    const QByteArray program = readAll(QDir(folder.path()).filePath("okv.exe"));
    // The folder starts without okv.exe and a missing file reads as empty. Any content in a case
    // other than the first would mean that something was installed that should not be.
    QCOMPARE(program, QByteArray(QString(c.name) == "update installs" ? "new program" : ""));
  }
}

void IntegrationTest::headlessRefusesOlderFilesUnlessAllowed() {
  // Release 3.1 is installed, from packages and a version file signed in
  // autumn; the site serves the genuine 3.0 of summer again.
  struct Case {
    const char* name;
    QStringList arguments;
    // The value from the settings, as distinct from the --allow-older argument. The third case
    // gives both.
    bool allowOlderSetting;
    int exitCode;
    QStringList expectedLines;  // among those printed
    QString lastLine;
    QByteArray program;  // okv.exe afterwards
  };
  const QString refusedPackage = "OKVupdate.exe is older than what is installed (signed " + kAutumnText +
                                 "); nothing was installed.";
  const QString allowedPackage = "OKVupdate.exe (signed " + kSummerText + ") is older than what is installed (signed " +
                                 kAutumnText + "); installing it anyway: older packages are allowed (--allow-older).";
  const QString refusedVersion = "OKVupdate.txt is older than what is installed (signed " + kAutumnText +
                                 "); nothing was installed.";
  const QString site = QStringLiteral("127.0.0.1:%1").arg(server->port);
  const QString olderPackage = "The FTP server " + site + " serves an older copy than the one installed, which "
                               "stays: try again later. A technician who means to go back to it runs Updater with "
                               "--allow-older.";
  const QString olderVersion = "The FTP server " + site + " serves an older version file than the one checked "
                               "before: try again later; if it stays so, tell the maker.";
  // The second case shows that the argument is enough without the setting, and the third also puts
  // it before the command, so its place does not matter. A refused check is a failure, while a
  // permitted one judges the older 3.0 against the installed 3.1 and ends normally.
  const Case cases[] = {
      {"update refuses", {"--update", "program"}, false, HeadlessExit::Failed, {refusedPackage}, olderPackage, "3.1"},
      {"update with --allow-older", {"--update", "program", "--allow-older"}, false, HeadlessExit::Done,
       {allowedPackage}, "Program update has been successfully installed.", "3.0"},
      {"update with the setting", {"--allow-older", "--update", "program"}, true, HeadlessExit::Done, {allowedPackage},
       "Program update has been successfully installed.", "3.0"},
      {"check refuses", {"--check-version"}, false, HeadlessExit::Failed, {refusedVersion}, olderVersion, "3.1"},
      {"check with --allow-older", {"--check-version", "--allow-older"}, false, HeadlessExit::Done, {},
       "You are currently running version 3.1 of Tolvane", "3.1"},
  };
  // Published once for all the cases, because none of them changes the site.
  QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"okv.exe", "3.0"}}));
  QFile published(server->publish("OKVupdate.txt"));
  QVERIFY(published.open(QIODevice::WriteOnly));
  published.write("3.0\r\n");
  published.close();
  QVERIFY(maker.signRelease(server->publish("OKVupdate.exe"), kSummer, "3.0") &&
          maker.signRelease(server->publish("OKVupdate.txt"), kSummer, "3.0"));
  for (const Case& c : cases) {
    QTemporaryDir folder;
    QDir(folder.path()).mkpath("data");
    QFile version(QDir(folder.path()).filePath("data/VERSION.TXT"));
    QVERIFY(version.open(QIODevice::WriteOnly));
    version.write("3.1\r\n");
    version.close();
    QFile program(QDir(folder.path()).filePath("okv.exe"));
    QVERIFY(program.open(QIODevice::WriteOnly));
    program.write("3.1");
    program.close();
    const AcceptedFiles record(folder.filePath("Updater.state"));
    // Writes the marks directly instead of installing 3.1 first. The stamps are later than kSummer
    // and name a higher release, so both published files count as older.
    QVERIFY(record.remember("OKVupdate.exe", {kAutumn, "3.1"}) && record.remember("OKVupdate.txt", {kAutumn, "3.1"}));

    LoadedSettings loaded;
    loaded.values.ftpServer = QStringLiteral("127.0.0.1:%1").arg(server->port);
    loaded.values.ftpUser = "tester";
    loaded.values.ftpPassword = "secret";
    loaded.values.publicKey = maker.publicKey;
    loaded.values.allowOlder = c.allowOlderSetting;
    net::ScriptedConnectionProbe online{{true}};
    MinisignCheck check(maker.publicKey);
    QString output, errors;
    QTextStream out(&output), err(&errors);
    const int code =
        runHeadless(c.arguments, loaded, {online, *ftp, *zip, check, folder.path(), record}, out, err, false);
    QVERIFY2(code == c.exitCode, qPrintable(QString("%1: exit %2\n%3%4").arg(c.name).arg(code).arg(output, errors)));
    const QStringList printed = output.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(printed.value(printed.size() - 1) == c.lastLine, qPrintable(c.name + ("\n" + output)));
    for (const QString& line : c.expectedLines) QVERIFY2(printed.contains(line), qPrintable(c.name + ("\n" + output)));
    // The program's content is its release: "3.1" proves that nothing was replaced, "3.0" that the
    // older package really was installed.
    QCOMPARE(readAll(QDir(folder.path()).filePath("okv.exe")), c.program);
  }
}

void IntegrationTest::packageOverFtps() {
  const QString port = qEnvironmentVariable("TEST_FTPS_PORT"), root = qEnvironmentVariable("TEST_FTP_ROOT");
  const QString ca = qEnvironmentVariable("TEST_FTPS_CA");
  // The server is set up outside the test, so all three values are needed: the port to connect to,
  // the folder to publish in and the certificate file to trust.
  if (port.isEmpty() || root.isEmpty() || ca.isEmpty()) OKV_QTEST_MISSING("no FTPS test server (TEST_FTPS_PORT, TEST_FTP_ROOT, TEST_FTPS_CA)");
  // The server takes TLS only; only this test writes public_html/Mendrelkit.exe there.
  QDir(root).mkpath("public_html");
  QVERIFY(makeArchive(QDir(root).filePath("public_html/Mendrelkit.exe"), {{"Mendrel.exe", "new mapper"}}));
  RealWindow h;
  // Must come before the settings below, as it writes the user name that the next line replaces.
  useServer(h, port.toInt(), qEnvironmentVariable("TEST_FTP_PASSWORD", "secret"));
  h.settings.ftpUser = qEnvironmentVariable("TEST_FTP_USER", "tester");
  h.settings.ftpTls = true;
  // The test server's certificate is checked against this file, since the system's own list of
  // authorities need not know it.
  h.settings.ftpCaFile = ca;
  // The package lies in the shared folder. openSigned includes that folder because TEST_FTP_ROOT
  // is set, so the package is signed there.
  auto w = openSigned(h);
  QVERIFY(w);
  w->findChild<QRadioButton*>("opProg_2")->setChecked(true);
  pressUpdate(*w);
  QCOMPARE(lines(w->findChild<QListWidget*>("List1")).last(), QString("Mendrelkit update has been successfully installed."));
  QCOMPARE(readAll(h.path("Mendrel.exe")), QByteArray("new mapper"));
}

void IntegrationTest::fullDiskIsToldWithTheFileAndTheReason_data() {
  QTest::addColumn<bool>("whileInstalling");  // else while the package is downloaded
  // The last lines expected in the log, with {folder} in place of the product folder, whose path
  // is different in each run.
  QTest::addColumn<QStringList>("tail");
  QTest::newRow("while downloading")
      << false
      << QStringList{"Program download error. Description: 'Cannot write {folder}/OKVupdate.exe: No space left on "
                     "device'. Error#23",
                     "There is no room for OKVupdate.exe in {folder} (No space left on device): free space on that "
                     "disk, then try again.",
                     "Disconnecting from the FTP site"};
  QTest::newRow("while installing")
      << true
      << QStringList{"Error 524 has occured!",
                     "Cannot write {folder}/okv.exe: No space left on device; nothing was installed.",
                     "There is no room for the new files in {folder} (No space left on device): free space on that "
                     "disk, then try again."};
}

void IntegrationTest::fullDiskIsToldWithTheFileAndTheReason() {
  QFETCH(bool, whileInstalling);
  QFETCH(QStringList, tail);
  QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"okv.exe", QByteArray(300000, 'p')}}));
  RealWindow h;
  useServer(h, server->port);
  // Called for its signing and for the trusted key it puts into the settings. Its window is
  // dropped at once, because the test needs one with the watching client.
  QVERIFY(openSigned(h));
  // The disk fills up: every write from then on fails as a full disk does.
  dbase::io::FaultFileSystem disk;
  PlantingFtp ftpWatch(*ftp);
  if (whileInstalling) {
    ftpWatch.plantAs = "OKVupdate.exe.minisig";  // once the signature is in, the disk is full
    // Counts from the writes made so far: after 12 calls, the 13th is the first to fail. The
    // downloads are thus complete and the failure falls into the installation.
    ftpWatch.afterReceive = [&] { disk.failAt(disk.writeCalls() + 1, dbase::io::Fault::enospc, true); };
  } else {
    // Fails from the very first write, so the package cannot even be stored.
    disk.failAt(1, dbase::io::Fault::enospc, true);
  }
  auto w = h.openWith(ftpWatch, *zip);
  {
    // Ends with this block, so the full disk is in force for the update alone and the checks below
    // run without it.
    dbase::io::ScopedFileSystem full(disk);
    pressUpdate(*w);
  }
  const QStringList log = lines(w->findChild<QListWidget*>("List1"));
  // Takes as many lines from the end as the row expects, so earlier progress lines do not matter.
  QCOMPARE(log.mid(log.size() - tail.size()), tail.replaceInStrings("{folder}", h.folder.path()));
  QCOMPARE(readAll(h.path("okv.exe")), QByteArray("x"));
  QCOMPARE(w->findChild<QListWidget*>("List1")->palette().color(QPalette::Base), kRed);
}

void IntegrationTest::plantedFilesAreNeitherFollowedNorWaitedOn_data() {
  // Where another account plants something, and when: the downloads right
  // after they arrive, the rest before the Updater runs.
  QTest::addColumn<QString>("place");
  // The kind of planted object travels as a number and is turned back into its enum value by the
  // test.
  QTest::addColumn<int>("kind");
  for (const char* place : {"package", "signature", "version file", "installed version file", "staged file",
                            "work name", "record"})
    for (testing::Planted kind : testing::kEveryPlanted)
      QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(place, testing::nameOf(kind)))) << place << int(kind);
}

void IntegrationTest::plantedFilesAreNeitherFollowedNorWaitedOn() {
  using testing::Planted;
  QFETCH(QString, place);
  QFETCH(int, kind);
  const auto planted = Planted(kind);
  // The Updater gives a link a different reason from a pipe or a folder, so the expected wording
  // depends on this.
  const bool isLink = planted == Planted::LinkToOutsideFile || planted == Planted::LinkToMissingFile;
  const QString why = isLink ? "symbolic link" : "not a plain file";
  // These two places are read by the version check, the others by the program update. This decides
  // which action is started.
  const bool checksVersion = place == "version file" || place == "installed version file";

  QVERIFY(makeArchive(server->publish("OKVupdate.exe"), {{"table.dbf", "new rows"}, {"readme.txt", "new readme"}}));
  QFile published(server->publish("OKVupdate.txt"));
  QVERIFY(published.open(QIODevice::WriteOnly));
  published.write("\"3.1\"\r\n");
  published.close();
  RealWindow h;
  useServer(h, server->port);
  h.touch("table.dbf", "old rows");
  h.touch("data/VERSION.TXT", "\"3.0\"\r\n");
  PlantingFtp planting(*ftp);
  h.minisign = nullptr;
  // Used for the signatures and the key only. The window under test is made in the next line with
  // the client that plants.
  QVERIFY(openSigned(h));  // signs what is published
  auto w = h.openWith(planting, *zip);

  // A link to a file outside points at a genuine copy of what belongs under
  // the name: followed, it would pass every check.
  QByteArray genuine = "someone else's file";
  if (place == "package") genuine = readAll(server->publish("OKVupdate.exe"));
  if (place == "signature") genuine = readAll(server->publish("OKVupdate.exe.minisig"));
  if (place == "version file") genuine = readAll(server->publish("OKVupdate.txt"));
  if (place == "installed version file") genuine = "\"9.9\"\r\n";
  // A record that claims a far later signing time and release 9.9. If the Updater followed the
  // link, the package offered here would look older and be refused, so a successful update proves
  // that it did not.
  if (place == "record") genuine = "okv-updater accepted 1\nokvupdate.exe\t4000000000\t9.9\n";
  testing::Outside outside(genuine);

  // The record has no entry of its own, because it lies outside the product folder. Its path is
  // chosen in the next statement.
  const QMap<QString, QString> plantedName{{"package", "OKVupdate.exe"},
                                           {"signature", "OKVupdate.exe.minisig"},
                                           {"version file", "OKVupdate.txt"},
                                           {"installed version file", "data/VERSION.TXT"},
                                           {"staged file", "table.dbf"},
                                           {"work name", ".okv-new-0"},
                                           {"record", ""}};
  const QString where = place == "record" ? h.acceptedFilesPath() : h.path(plantedName.value(place));
  // These three are fetched during the run, so a file planted earlier would simply be in the way
  // of the download. They are planted between arrival and use.
  const bool afterDownload = place == "package" || place == "signature" || place == "version file";
  if (afterDownload) {
    planting.plantAs = QFileInfo(where).fileName();
    // A failing QVERIFY in here marks the test as failed but returns only from the lambda, so the
    // update itself still runs on.
    planting.plant = [&](const QString& path) { QVERIFY(outside.plant(path, planted)); };
  } else {
    // The table and the version file were created above and must give up their names first. For
    // the other places there is nothing to remove.
    QFile::remove(where);
    QVERIFY(outside.plant(where, planted));
  }

  // Set up before the action, so that it is already watching when the Updater comes to the planted
  // name.
  testing::PipeWatch watch({where});
  if (checksVersion) w->findChild<QAction*>("mnuVersion")->trigger();
  else pressUpdate(*w);
  QVERIFY2(!watch.waitedOn(), "the Updater waited on a pipe");
  // Asked for each kind and place: whatever happens to the name in the product folder, the file a
  // link points at must keep its content.
  QVERIFY2(outside.untouched(), "a file outside the product changed");

  auto* list = w->findChild<QListWidget*>("List1");
  const QStringList log = lines(list);
  const QString text = log.join('\n');
  if (place == "package" || place == "signature") {
    // Nothing of the package reaches the product.
    QVERIFY2(text.contains("OKVupdate.exe is not signed by the maker: ") && text.contains(why), qPrintable(text));
    // The last line but one, followed by the advice that is compared in full below.
    QVERIFY2(log.value(log.size() - 2).endsWith("Nothing was installed."), qPrintable(text));
    // Not the maker's fault: the next step is about what lies in the product folder.
    QCOMPARE(log.last(), "What lies under the download's name in " + h.folder.path() +
                             " is not what arrived (another account may have put it there): remove it, then try again.");
    QCOMPARE(readAll(h.path("table.dbf")), QByteArray("old rows"));
    QCOMPARE(list->palette().color(QPalette::Base), kRed);
  } else if (place == "version file") {
    QVERIFY2(text.contains("OKVupdate.txt is not signed by the maker: the downloaded file cannot be read") &&
                 text.contains(why),
             qPrintable(text));
    // The planted file is not used, so the verdict falls back on the installed 3.0.
    QCOMPARE(log.last(), QString("You are currently running version 3.0 of Tolvane"));
  } else if (place == "installed version file") {
    // Only the link is found under the name; a pipe, a folder or a link to
    // nothing are no version file at all.
    QCOMPARE(text.contains("The installed version file was not read ("), planted == Planted::LinkToOutsideFile);
    // The installed version counts as unknown for each kind, so the verdict names only the
    // published 3.1. Had the link been followed, 9.9 would appear as the installed version.
    QCOMPARE(log.last(), QString("3.1 is the current version of Tolvane on the web"));
  } else if (place == "staged file" && !isLink) {
    // Nothing but a file is replaced by a file: the package is refused whole.
    QVERIFY2(text.contains("Error 525 has occured!"), qPrintable(text));
    // readme.txt has nothing planted in its way, yet it is not installed. A missing file reads as
    // empty.
    QCOMPARE(readAll(h.path("readme.txt")), QByteArray());
  } else {
    // What remains is a link at the table's name, anything at the work name and anything at the
    // record. None of these stops the installation.
    QVERIFY2(log.contains("Program update has been successfully installed."), qPrintable(text));
    QCOMPARE(readAll(h.path("table.dbf")), QByteArray("new rows"));
    // isFile alone would also be true for a link to a file, so isSymLink is asked as well: the
    // link must have been replaced and not written through.
    QVERIFY(QFileInfo(h.path("table.dbf")).isFile() && !QFileInfo(h.path("table.dbf")).isSymLink());
    // What was planted at the work name is left where it was. exists() is false for a link to
    // nothing, hence the second question.
    if (place == "work name") QVERIFY(QFileInfo(where).exists() || QFileInfo(where).isSymLink());
    // A folder cannot give way to the record file. The update has succeeded by then, so the log
    // reports that the record could not be written and the installation stays valid.
    if (place == "record" && planted == Planted::Folder)
      QVERIFY2(text.contains("The installed package could not be recorded (") && text.contains(where),
               qPrintable(text));
    if (place == "record" && planted != Planted::Folder)
      QVERIFY(QFileInfo(where).isFile() && !QFileInfo(where).isSymLink());
  }
  if (planted == Planted::Pipe || planted == Planted::Folder) {
    // A pipe is removed by the first call and a folder by the second, and each finds nothing to do
    // for the other kind.
    QFile::remove(where);
    QDir(where).removeRecursively();
  }
}

void IntegrationTest::versionCheckReadsThePublishedVersion() {
  QFile published(server->publish("OKVupdate.txt"));
  QVERIFY(published.open(QIODevice::WriteOnly));
  // Only the first value of the first line counts as the version, so ",beta" and the notes below
  // it must not show up in the verdict.
  published.write("2.2,beta\r\nrelease notes\r\n");
  published.close();
  RealWindow h;
  useServer(h, server->port);
  h.touch("data/VERSION.TXT", "2.1\r\n");
  auto w = openSigned(h);
  w->findChild<QAction*>("mnuVersion")->trigger();
  QCOMPARE(lines(w->findChild<QListWidget*>("List1")),
           QStringList{"You have version 2.1 installed. Click the 'Update' button to update to version 2.2"});
  QVERIFY(!QFile::exists(h.path("OKVupdate.txt")));
}

void IntegrationTest::demoProgramPackageMakesItsReleaseCurrent() {
  // The demo's site as scripts/demo makes it; its product has release 3.0.
  QProcess site;
  // Runs to its end before the window is opened, because openSigned can sign only the files that
  // are already published.
  site.start("/usr/bin/python3", {QStringLiteral(OKV_SOURCE_DIR "/tools/demo/update_site.py"),
                                  QDir(server->root.path()).filePath("public_html"), "3.1"});
  QVERIFY2(site.waitForFinished(20000) && site.exitCode() == 0, site.readAllStandardError().constData());
  RealWindow h;
  useServer(h, server->port);
  h.touch("data/VERSION.TXT", "\"3.0\"\r\n");
  auto w = openSigned(h);
  QVERIFY(w);
  auto* list = w->findChild<QListWidget*>("List1");
  w->findChild<QAction*>("mnuVersion")->trigger();
  // The quotes around 3.0 and 3.1 in the files are not part of the version.
  QCOMPARE(lines(list), QStringList{"You have version 3.0 installed. Click the 'Update' button to update to version 3.1"});

  pressUpdate(*w);
  QCOMPARE(lines(list).last(), QString("Program update has been successfully installed."));
  // The program update brought the release's version file into the data folder.
  QCOMPARE(readAll(h.path("data/VERSION.TXT")), QByteArray("\"3.1\"\r\n"));
  // The version file belongs in the data folder alone, so no copy may remain beside the program.
  QVERIFY(!QFile::exists(h.path("VERSION.TXT")));
  // The same window checks again and finds 3.1 on both sides, so the update also settles the
  // question that led to it.
  w->findChild<QAction*>("mnuVersion")->trigger();
  QCOMPARE(lines(list), QStringList{"You have the latest version of Tolvane installed - 3.1"});
}

void IntegrationTest::versionCheckOverFtps() {
  const QString port = qEnvironmentVariable("TEST_FTPS_PORT"), root = qEnvironmentVariable("TEST_FTP_ROOT");
  const QString ca = qEnvironmentVariable("TEST_FTPS_CA");
  if (port.isEmpty() || root.isEmpty() || ca.isEmpty()) OKV_QTEST_MISSING("no FTPS test server (TEST_FTPS_PORT, TEST_FTP_ROOT, TEST_FTPS_CA)");
  // The login lands in the shared root; only this test writes public_html/OKVupdate.txt there.
  QDir(root).mkpath("public_html");
  // Written straight into the server's folder, which therefore has to be on this machine.
  QFile published(QDir(root).filePath("public_html/OKVupdate.txt"));
  QVERIFY(published.open(QIODevice::WriteOnly));
  published.write("\"3.0\"\r\n");
  published.close();
  // No data/VERSION.TXT is made here, so the installed version is blank and the verdict only names
  // the one on the web.
  RealWindow h;
  useServer(h, port.toInt(), qEnvironmentVariable("TEST_FTP_PASSWORD", "secret"));
  h.settings.ftpUser = qEnvironmentVariable("TEST_FTP_USER", "tester");
  h.settings.ftpTls = true;
  h.settings.ftpCaFile = ca;
  auto w = openSigned(h);
  w->findChild<QAction*>("mnuVersion")->trigger();
  QCOMPARE(lines(w->findChild<QListWidget*>("List1")), QStringList{"3.0 is the current version of Tolvane on the web"});
}

void IntegrationTest::printersFromCups() {
  const QString out = qEnvironmentVariable("TEST_PDF_OUT");
  if (out.isEmpty()) OKV_QTEST_MISSING("no CUPS test printer (TEST_PDF_OUT unset; scripts/with-services sets it up as root)");
  printing::QtPrinterSystem printers;
  ui::ScriptedDialogs dialogs;
  // Starts from the system's default printer, so the matching line must be selected when the
  // dialog opens.
  ApplicationPrinter app{printers.defaultPrinterName()};
  UpdatePrnLst dialog(printers, app, dialogs);
  auto* list = dialog.findChild<QListWidget*>("List1");
  QVERIFY(list->currentItem() != nullptr);
  QCOMPARE(list->currentItem()->text(), QString("TestPDF"));
  // One second early, because a file's time may be coarser than the clock. A page printed at once
  // could otherwise seem to be older than the click.
  const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
  QTest::mouseClick(dialog.findChild<QPushButton*>("cmdTest"), Qt::LeftButton);
  // The message is read only when a box exists, as there is no first element in an empty list.
  QVERIFY2(dialogs.boxes().empty(), dialogs.boxes().empty() ? "" : dialogs.boxes()[0].text.c_str());
  // cups-pdf writes the page outside our process: wait for a new, complete file.
  QDeadlineTimer deadline(30000);
  bool printed = false;
  // Looks every tenth of a second for up to half a minute and stops as soon as the page is there.
  while (!printed && !deadline.hasExpired()) {
    // Older test pages may still lie in the folder, so the time is compared. A size of zero means
    // that the file has been created but not yet written.
    for (const QFileInfo& f : QDir(out).entryInfoList({"*Updater_test_print*.pdf"}, QDir::Files))
      printed = printed || (f.lastModified() >= started && f.size() > 0);
    if (!printed) QThread::msleep(100);
  }
  QVERIFY2(printed, "no PDF from the test printer");
}

// The test class is declared in this source file and not in a header, so the code that moc
// generates for it has to be included below.
QTEST_MAIN(IntegrationTest)
#include "integration_test.moc"
