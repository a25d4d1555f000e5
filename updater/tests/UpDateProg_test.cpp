// The Updater window driven through its real widgets, with fakes for the
// network, the archive reader and the desktop.
#include "WindowHarness.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

using namespace updater;

namespace {

// Names beginning with "opProg" are looked up as widgets and the rest as menu entries, so a new
// name has to fit that split. opProg_1 is listed although no data row expects it enabled, which
// makes every row check that it starts disabled.
const QStringList kStartupControls{"opProg_0", "opProg_1",  "opProg_2", "opProg_3",   "mnuDELprn",
                                   "mnuZip",   "mnuRename", "mnuUpload", "mnuFennick", "mnuActive"};

// Backgrounds of the log: yellow while a run works, red after a failed one, green after a
// successful one. They are compared exactly, so another shade in the window fails the tests.
const QColor kYellow(0xFF, 0xFF, 0x00), kRed(0xFF, 0x00, 0x00), kGreen(0x00, 0xFF, 0x00);

// Builds the whole log of a successful run, eight lines in order. Only the four arguments differ
// between packages. The disconnect line stands before the extraction line because the connection
// is closed before anything is installed.
QStringList successLines(const QString& start, const QString& downloaded, const QString& extraction,
                         const QString& installed) {
  return {"Internet connection detected.", "Connecting to the Tolvane FTP site", "Successfully connected to server.",
          start, downloaded, "Disconnecting from the FTP site", extraction, installed};
}

// How well one colour reads on another: the ratio of their relative
// luminances, 1 (none) to 21 (black on white); 4.5 is the usual floor for text.
double contrast(const QColor& a, const QColor& b) {
  // Turns a stored channel value, 0 to 1, into linear light. Dark values take the straight part of
  // the curve and the others the power part; 0 gives 0 and 1 gives 1.
  const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  const auto luminance = [&](const QColor& c) {
    // The weights add up to 1, so white has luminance 1 and black 0. Pure red has 0.2126, pure
    // green 0.7152 and yellow 0.9278.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  // Taking the larger over the smaller makes the order of the arguments irrelevant, and 0.05 keeps
  // black from dividing by zero. White on red gives 1.05 / 0.2626, about 4.0, which misses the 4.5
  // floor; black on red gives 0.2626 / 0.05, about 5.3, which passes.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// A desktop with a dark palette: light text on near-black.
QPalette darkPalette() {
  // Roles not named in the list keep their default colours. Setting a role without a colour group
  // changes it for active, inactive and disabled widgets alike.
  QPalette dark;
  for (auto [role, colour] : {std::pair{QPalette::Window, QColor(0x2B, 0x2B, 0x2B)},
                              std::pair{QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE)},
                              std::pair{QPalette::Base, QColor(0x1E, 0x1E, 0x1E)},
                              std::pair{QPalette::AlternateBase, QColor(0x26, 0x26, 0x26)},
                              std::pair{QPalette::Text, QColor(0xF0, 0xF0, 0xF0)},
                              std::pair{QPalette::Button, QColor(0x35, 0x35, 0x35)},
                              std::pair{QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE)},
                              std::pair{QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35)},
                              std::pair{QPalette::ToolTipText, QColor(0xEE, 0xEE, 0xEE)},
                              std::pair{QPalette::Highlight, QColor(0x3D, 0x6F, 0xB0)},
                              std::pair{QPalette::HighlightedText, QColor(0xFF, 0xFF, 0xFF)}})
    dark.setColor(role, colour);
  return dark;
}

// A product folder with both programs installed and a data folder.
void installProduct(WindowHarness& h) {
  // Tests call this before open(), because the window looks for the installed programs at start-up
  // and leaves the options of missing ones disabled. The data folder is the destination of the
  // code list, new install and vitamin packages.
  h.touch("okv.exe");
  h.touch("Mendrel.exe");
  QDir(h.folder.path()).mkdir("data");
}

}  // namespace

// Qt Test runs the private slots as separate tests, and a slot whose name ends in _data supplies
// the rows for the slot of the same name. Tests build their own WindowHarness, so product folder,
// fakes and window start fresh; the application palette and the override cursor belong to the
// whole process and must be put back.
class UpDateProgTest : public QObject {
  Q_OBJECT

 private slots:
  void startupEnablesWhatIsInstalled_data();
  void startupEnablesWhatIsInstalled();
  void startupShowsVersionFolderAndSettings();
  void webButtonsOpenTheirAddresses();
  void enterUpdatesAndEscapeCloses();
  void installsEachPackageIntoItsFolder_data();
  void installsEachPackageIntoItsFolder();
  void failedRunsTurnTheLogRed();
  void offlineShowsOnlyTheStopBox();
  void leftoversGoBeforeTheCodeListQuestion();
  void leftoverThatCannotBeDeletedStopsTheRun();
  void pendingRequestOutlivesAnOfflineRun();
  void bothRequestsPendingInstallVitaminsFirst();
  void refusedConfirmationLeavesNothingPending();
  void commandButtonsAndPointerWhileWorking();
  void utilitiesInstallEnablesActiveXEntry();
  void versionCheckWritesOneVerdict();
  void versionCheckWithoutConnection();
  void everyFixedColourReadsOnLightAndDarkDesktops();
};

// Files and folders are relative to the product folder. A control missing from "enabled" must be
// disabled, so each row states the full expected result and not just the controls that light up.
void UpDateProgTest::startupEnablesWhatIsInstalled_data() {
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<QStringList>("folders");
  QTest::addColumn<QStringList>("enabled");
  QTest::newRow("nothing installed") << QStringList{} << QStringList{} << QStringList{};
  // opProg_1 is absent from the expected list even with all these files present: that option is
  // enabled by the mnuUtil entry, as utilitiesInstallEnablesActiveXEntry shows.
  QTest::newRow("everything, letter case ignored")
      << QStringList{"OKV.EXE", "mendrel.EXE", "printers.dbf", "RESTORIX.EXE", "rename.exe", "UPLOAD.exe",
                     "Fennick.exe", "OKVactiveX.exe"}
      << QStringList{}
      << QStringList{"opProg_0", "opProg_2",  "opProg_3",  "mnuDELprn", "mnuZip",
                     "mnuRename", "mnuUpload", "mnuFennick", "mnuActive"};
  // Here the bare names count as installed programs too, without the extension.
  QTest::newRow("programs installed without .exe") << QStringList{"okv", "Mendrel", "fennick"} << QStringList{}
                                                   << QStringList{"opProg_0", "opProg_2", "opProg_3", "mnuFennick"};
  // Directories carrying the right names must not be taken for programs, so the check has to ask
  // for files and not for mere existence.
  QTest::newRow("folders do not count") << QStringList{} << QStringList{"PRINTERS.DBF", "okv.exe", "Mendrel.exe"}
                                        << QStringList{};
  // A longer name that merely begins with a known one does not match, and neither does a program
  // lying in a subfolder: only the product folder itself is searched.
  QTest::newRow("other files do not count") << QStringList{"okv.exe.bak", "Printers.dbf.old", "data/fennick.exe"}
                                            << QStringList{} << QStringList{};
}

void UpDateProgTest::startupEnablesWhatIsInstalled() {
  QFETCH(QStringList, files);
  QFETCH(QStringList, folders);
  QFETCH(QStringList, enabled);
  WindowHarness h;
  // Files and folders have to exist before open(), since the start-up check is what this test
  // observes.
  for (const QString& f : files) h.touch(f);
  for (const QString& d : folders) QDir(h.folder.path()).mkpath(d);
  h.open();
  for (const QString& name : kStartupControls) {
    const bool isEnabled = name.startsWith("opProg") ? h.find<QWidget>(name)->isEnabled() : h.menu(name)->isEnabled();
    // Compares in both directions: a control that is enabled without being listed fails just like
    // a listed one that stays disabled.
    QVERIFY2(isEnabled == enabled.contains(name), qPrintable(name));
  }
  // "Program" stays the selected option even when it is disabled.
  QVERIFY(h.option(0)->isChecked());
}

void UpDateProgTest::startupShowsVersionFolderAndSettings() {
  WindowHarness h;
  // This file in the product folder goes with the developerMode() check below;
  // versionCheckWritesOneVerdict creates it for its developer case as well.
  h.touch("protect.flg");
  UpDateProg& w = h.open();
  QCOMPARE(w.windowTitle(), QString("Tolvane Program Updates"));
  // The trailing blanks here and in the next panel are part of the expected text, as the
  // comparison is exact.
  QCOMPARE(h.find<QLabel>("StatusBar1_Panel_1")->text(), QString("Version 1.37 "));
  QCOMPARE(h.find<QLabel>("StatusBar1_Panel_2")->text(), QString("/opt/updater/bin  "));
  auto* label = h.find<QLabel>("Label1");
  QCOMPARE(label->text(), QString("New Phone Number: 555-0100"));
  QCOMPARE(label->toolTip(), QString("We have moved and have a new phone number. 555-0199 is currently a cell phone "
                                     "that forwards to this number. Please use the new number."));
  // The stored settings are handed to the FTP client when the window opens, before any connection
  // is made, so they can be read here although the call list is still empty.
  QCOMPARE(h.ftp.settings.server, std::string("ftp.example.org"));
  QCOMPARE(h.ftp.settings.user, std::string("okv"));
  QCOMPARE(h.ftp.settings.password, std::string("pw"));
  QVERIFY(h.ftp.calls.isEmpty());  // nothing is connected at start-up
  QVERIFY(w.developerMode());
  // Before the first run the log has the desktop's own background and none of the three fixed
  // colours.
  QCOMPARE(h.logColour(), QApplication::palette(h.log()).color(QPalette::Base));
  QVERIFY(h.find<QWidget>("Picture1")->palette().color(QPalette::Window) == QColor(0, 0xFF, 0xFF));

  // The window's proportions hold when the user resizes it.
  w.show();
  // The layout gives real widths only once the window is on screen, so the share below must not be
  // measured earlier.
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  auto* list = h.log();
  // The list's share of its parent's width; the conversion to double avoids an integer division
  // that would give 0.
  const double before = double(list->width()) / list->parentWidget()->width();
  w.resize(w.width() * 2, w.height() * 2);
  // Retries until the layout has handled the resize. The share may move by less than 0.02, so a
  // list that took 0.60 of the width must end between 0.58 and 0.62.
  QTRY_VERIFY(qAbs(double(list->width()) / list->parentWidget()->width() - before) < 0.02);
}

void UpDateProgTest::webButtonsOpenTheirAddresses() {
  // The setting is tried with and without its closing slash. Page addresses must come out the
  // same, with a single slash before "pay", while the button for the site itself opens the setting
  // exactly as entered.
  for (const QString& family : {QString("https://family.example.org"), QString("https://family.example.org/")}) {
    WindowHarness h;
    h.settings.familySite = family;
    h.open();
    for (const char* name : {"cmdPaySupport", "cmdFSweb", "cmdCWweb", "cmdMBfee"})
      QTest::mouseClick(h.find<QPushButton>(name), Qt::LeftButton);
    // The addresses stand in the order of the clicks above: payment, maker, family site, fees.
    QCOMPARE(h.opener.opened, (QStringList{"https://family.example.org/pay", "https://maker.example.org", family,
                                           "https://family.example.org/medicare-fees/"}));
    // These buttons open a page without asking anything and without writing to the log.
    QVERIFY(h.dialogs.boxes().empty());
    QVERIFY(h.logLines().isEmpty());
  }
}

void UpDateProgTest::enterUpdatesAndEscapeCloses() {
  WindowHarness h;
  installProduct(h);
  UpDateProg& w = h.open();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The key goes to the window and not to a button, so this proves that Return starts an update
  // from the window as a whole.
  QTest::keyClick(&w, Qt::Key_Return);
  // value(0) yields an empty string when nothing was called, so a missing connection shows up as a
  // failed comparison and not as an access past the end. No package was put on the fake server;
  // reaching "connect" is enough here.
  QCOMPARE(h.ftp.calls.value(0), QString("connect"));
  QVERIFY(w.isVisible());
  QTest::keyClick(&w, Qt::Key_Escape);
  QVERIFY(!w.isVisible());

  // A second window, because the first was closed by Escape. The cmdCan button must have the same
  // effect as that key.
  WindowHarness other;
  UpDateProg& second = other.open();
  second.show();
  QTest::mouseClick(other.find<QPushButton>("cmdCan"), Qt::LeftButton);
  QVERIFY(!second.isVisible());
}

// One row per package. "remote" is the path as passed to the FTP client, with a backslash; "local"
// is the name in the product folder; "intoData" picks the data folder as destination; "lines" is
// the complete log.
void UpDateProgTest::installsEachPackageIntoItsFolder_data() {
  QTest::addColumn<QString>("how");  // option index, or the menu entry to use
  QTest::addColumn<QString>("remote");
  QTest::addColumn<QString>("local");
  QTest::addColumn<bool>("intoData");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("Program") << "0" << "public_html\\OKVupdate.exe" << "OKVupdate.exe" << false
                           << successLines("Starting program download ...", "Program file successfully downloaded.",
                                           "Installing program update.", "Program update has been successfully installed.");
  QTest::newRow("Utilities") << "1" << "public_html\\OKVutility.exe" << "OKVutility.exe" << false
                             << successLines("Starting utility download ...", "Utility file successfully downloaded.",
                                             "Installing utility update.", "Utility update has been successfully installed.");
  QTest::newRow("Mapper") << "2" << "public_html\\Mendrelkit.exe" << "Mendrelkit.exe" << false
                          << successLines("Starting ICD Mapper download ...", "ICD mapper file successfully downloaded.",
                                          "Installing Mendrelkit update.", "Mendrelkit update has been successfully installed.");
  // The one package chosen by an option that goes into the data folder; the other three options
  // install into the product folder.
  QTest::newRow("Code list") << "3" << "public_html\\ICD10codes.exe" << "ICD10codes.exe" << true
                             << successLines("Starting ICD-10 codes download ...", "ICD-10 codes successfully downloaded.",
                                             "Installing ICD-10 codes update.",
                                             "ICD-10 code update has been successfully installed.");
  // This row and the vitamins row start from a menu entry, which runs the installation itself
  // without cmdOK.
  QTest::newRow("New install") << "mnuNew" << "public_html\\okvNewData.exe" << "okvNewData.exe" << true
                               << successLines("Starting new data file download ...", "New data file successfully downloaded.",
                                               "Installing new installation files.",
                                               "New installation data files have been successfully installed.");
  QTest::newRow("Vitamins") << "mnuStandard" << "public_html\\OKVvits.exe" << "OKVvits.exe" << true
                            << successLines("Starting Standard Process Vitamins download ...",
                                            "Standard Process Vitamins file successfully downloaded.",
                                            "Installing Standard Process Vitamins files.",
                                            "Standard Process Vitamin files have been successfully installed.");
}

void UpDateProgTest::installsEachPackageIntoItsFolder() {
  QFETCH(QString, how);
  QFETCH(QString, remote);
  QFETCH(QString, local);
  QFETCH(bool, intoData);
  QFETCH(QStringList, lines);
  WindowHarness h;
  installProduct(h);
  h.ftp.files.insert(remote, "PK package");
  h.open();
  // Option 1 is disabled at start, so it cannot simply be clicked: the menu entry enables and
  // selects it, and cmdOK then starts the run.
  if (how == "1") h.menu("mnuUtil")->trigger();
  // Option 0 needs no click, as it is already selected when the window opens.
  if (how == "2" || how == "3") QTest::mouseClick(h.option(how.toInt()), Qt::LeftButton);
  // The overwrite question has No as its default answer, so Yes must be queued before cmdOK is
  // clicked; the question appears during that click.
  if (how == "3") h.dialogs.answers.push_back(ui::Answer::Yes);
  if (how.startsWith("mnu")) {
    h.menu(how)->trigger();
  } else {
    QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  }

  QCOMPARE(h.logLines(), lines);
  QCOMPARE(h.logColour(), kGreen);
  // The package, then its signature beside it, both checked before anything is extracted.
  QCOMPARE(h.ftp.calls,
           (QStringList{"connect", "receive " + remote + " 0", "receive " + remote + ".minisig 0", "disconnect"}));
  // section() with -1 takes the part after the last backslash, so "public_html\\OKVvits.exe"
  // becomes "OKVvits.exe". The signature is checked against the published name, and just once.
  QCOMPARE(h.signatures.checked, QStringList{remote.section('\\', -1)});
  QVERIFY2(!QFile::exists(h.path(local + ".minisig")), "the signature file goes with the package");
  const QString destination = intoData ? h.path("data") : h.folder.path();
  // A single entry, archive and destination, proves that the package was extracted once and into
  // the right folder.
  QCOMPARE(h.zip.extracted, QStringList{h.path(local) + " -> " + destination});
  QVERIFY(!h.zip.useStoredFolders);
  // What a program-folder package stores under "data" goes to the data folder.
  QCOMPARE(h.zip.routedFolder, intoData ? QString() : QString("data"));
  // A package that already goes into the data folder needs no routing, so both routing values must
  // be empty; a null QString compares equal to an empty one.
  QCOMPARE(h.zip.routedTo, intoData ? QString() : h.path("data"));
  QVERIFY2(!QFile::exists(h.path(local)), "the package file is deleted after installing");
  // A finished request must be cleared, or the next click on cmdOK would install the same package
  // again in place of the selected option.
  QVERIFY(!h.window->updateCommand().vitaminsPending && !h.window->updateCommand().newInstallPending);
  QVERIFY(h.find<QPushButton>("cmdOK")->isEnabled() && h.find<QPushButton>("cmdCan")->isEnabled());
  // Override cursors form a stack for the whole application. A null result proves that each one
  // set during the run was taken off again, so no wait cursor remains.
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void UpDateProgTest::failedRunsTurnTheLogRed() {
  using okv::ftp::FtpResult;
  // One run with a chosen result for each step. An empty FtpResult means success, and so does a
  // zipResult of 0, so a row fills in just the step that fails.
  struct Case {
    const char* what;
    int option;
    FtpResult connect, receive, disconnect;
    int zipResult;
    QStringList tail;  // the log from "Connecting to the Tolvane FTP site" on
    // Tells whether the run reached the archive reader, not whether the installation succeeded: it
    // is true in the two rows where extraction itself fails.
    bool extracted;
    QStringList boxes;
  };
  const QStringList connected{"Connecting to the Tolvane FTP site", "Successfully connected to server."};
  // After the product's own lines, one more: which server or file, why, and what to do.
  const QString loginAdvice = "The FTP server ftp.example.org did not accept user \"okv\" with the stored password: "
                              "if the password or the user changed, run Updater --setup to store the FTP password again.";
  // Shared by the connect and disconnect rows with error 28: the advice follows the error number
  // and not the step that failed.
  const QString slowAdvice = "The FTP server ftp.example.org did not answer in time: check that the server is "
                             "running and that this computer can reach it, then try again.";
  // The log drops the last two characters of a description, normally its line break: "Login
  // denied\r\n" becomes "Login denied", while "Timed out" becomes "Timed o". After a failed
  // download the run still disconnects, and a failed disconnect prevents the installation. With
  // error 23 the system error decides the advice: ENOSPC asks for free space, EACCES for write
  // access. A file in use adds a stop box to the log lines, but an unsafe entry name does not.
  const Case cases[] = {
      {"login refused", 0, {67, "Login denied\r\n"}, {}, {}, 0,
       {"Connecting to the Tolvane FTP site", "", "Unable to connect to the website", "Description: Login denied",
        "Error No: 67", loginAdvice}, false, {}},
      {"description without a line break loses two characters", 0, {28, "Timed out"}, {}, {}, 0,
       {"Connecting to the Tolvane FTP site", "", "Unable to connect to the website", "Description: Timed o",
        "Error No: 28", slowAdvice}, false, {}},
      {"program download", 0, {}, {78, "Remote file not found\r\n"}, {}, 0,
       connected + QStringList{"Starting program download ...",
                               "Program download error. Description: 'Remote file not found'. Error#78",
                               "The FTP server ftp.example.org has no file public_html/OKVupdate.exe: it is not "
                               "published there now; try again later, or ask the maker.",
                               "Disconnecting from the FTP site"}, false, {}},
      {"mapper download, on three lines", 2, {}, {18, "Transfer closed early\r\n"}, {}, 0,
       connected + QStringList{"Starting ICD Mapper download ...", "Mendrel download error. ",
                               "Description: 'Transfer closed early", "Error# 18",
                               "The FTP server ftp.example.org stopped sending public_html/Mendrelkit.exe part way: "
                               "try again; if it keeps happening, check the network between this computer and the "
                               "server.",
                               "Disconnecting from the FTP site"},
       false, {}},
      {"download into a full disk", 0, {}, {23, "Cannot write OKVupdate.exe: No space left on device\r\n", {}, ENOSPC},
       {}, 0,
       connected + QStringList{"Starting program download ...",
                               "Program download error. Description: 'Cannot write OKVupdate.exe: No space left on "
                               "device'. Error#23",
                               "There is no room for OKVupdate.exe in {folder} (No space left on device): free space "
                               "on that disk, then try again.",
                               "Disconnecting from the FTP site"}, false, {}},
      {"download into a folder this account may not write", 0, {},
       {23, "Cannot create a temporary file in .: Permission denied\r\n", {}, EACCES}, {}, 0,
       connected + QStringList{"Starting program download ...",
                               "Program download error. Description: 'Cannot create a temporary file in .: Permission "
                               "denied'. Error#23",
                               "This account may not write OKVupdate.exe in {folder} (Permission denied): run the "
                               "Updater as a member of the product's group, or ask the administrator for write access "
                               "to that folder, then try again.",
                               "Disconnecting from the FTP site"}, false, {}},
      {"disconnection", 0, {}, {}, {28, "Timed out\r\n"}, 0,
       connected + QStringList{"Starting program download ...", "Program file successfully downloaded.",
                               "Disconnecting from the FTP site", "Disconnect error. Description: 'Timed out'. Error#28",
                               slowAdvice},
       false, {}},
      {"unsafe package", 2, {}, {}, {}, okv::zip::ExtractResult::UnsafeEntryName,
       connected + QStringList{"Starting ICD Mapper download ...", "ICD mapper file successfully downloaded.",
                               "Disconnecting from the FTP site", "Installing Mendrelkit update.",
                               "Error 521 has occured!", "entry ../x leaves the folder",
                               "The package cannot be installed as it is: tell the maker the error number above."},
       true, {}},
      {"program in use", 0, {}, {}, {}, okv::zip::ExtractResult::FileInUse,
       connected + QStringList{"Starting program download ...", "Program file successfully downloaded.",
                               "Disconnecting from the FTP site", "Installing program update.",
                               "Error 527 has occured!", "entry ../x leaves the folder",
                               "Close the program that uses the file (on every workstation that has the product "
                               "open), then try again."},
       true,
       {"Tolvane cannot be running when updating.\rClose Tolvane on all work stations and try again."}},
  };
  for (const Case& c : cases) {
    WindowHarness h;
    installProduct(h);
    // Both packages are present because the rows use options 0 and 2; a download then fails only
    // where receiveResult says so.
    h.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
    h.ftp.files.insert("public_html\\Mendrelkit.exe", "PK");
    h.ftp.connectResult = c.connect;
    h.ftp.receiveResult = c.receive;
    h.ftp.disconnectResult = c.disconnect;
    h.zip.result = c.zipResult;
    // Set for every row, but it appears in the log only when zipResult reports a failure.
    h.zip.failureText = "entry ../x leaves the folder";
    h.open();
    h.option(c.option)->setChecked(true);
    QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
    // The product folder's path is known only at run time, so the table holds "{folder}" in its
    // place. The replacement works on the joined copy and leaves the row untouched.
    QCOMPARE(h.logLines(), QStringList(QStringList{"Internet connection detected."} + c.tail)
                               .replaceInStrings("{folder}", h.folder.path()));
    QVERIFY2(h.logColour() == kRed, c.what);
    // The inequality works as an exclusive or: the list of extractions must be empty exactly when
    // the row says that nothing was extracted.
    QVERIFY2(h.zip.extracted.isEmpty() != c.extracted, c.what);
    QStringList boxes;
    for (const ui::Message& m : h.dialogs.boxes()) {
      boxes << QString::fromStdString(m.text);
      QCOMPARE(m.title, std::string("Tolvane"));
      QCOMPARE(m.icon, ui::Icon::Stop);
    }
    QCOMPARE(boxes, c.boxes);
    // A failure at any step must give the buttons back, otherwise the user could neither retry nor
    // close the window with them.
    QVERIFY2(h.find<QPushButton>("cmdOK")->isEnabled() && h.find<QPushButton>("cmdCan")->isEnabled(), c.what);
    QVERIFY2(QApplication::overrideCursor() == nullptr, c.what);
    // A failed installation still removes the package; a failed download leaves it for the next run.
    if (c.extracted) QVERIFY2(!QFile::exists(h.path("OKVupdate.exe")) && !QFile::exists(h.path("Mendrelkit.exe")), c.what);
  }
}

void UpDateProgTest::offlineShowsOnlyTheStopBox() {
  WindowHarness h;
  installProduct(h);
  // The answer to the one connection check this run makes.
  h.connection.answers = {false};
  h.open();
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QCOMPARE(h.dialogs.boxes().size(), 1u);
  QCOMPARE(h.dialogs.boxes()[0], (ui::Message{"An internet connection was not detected.\rCheck this computer's network "
                                              "connection (cable or wireless), then try again.",
                                              "Tolvane", ui::Icon::Stop}));
  // The check comes before the first log line and before the change to yellow, so an offline run
  // leaves both the text and the colour of the log as they were.
  QVERIFY(h.logLines().isEmpty());
  QVERIFY(h.ftp.calls.isEmpty());
  QCOMPARE(h.logColour(), QApplication::palette(h.log()).color(QPalette::Base));
}

void UpDateProgTest::leftoversGoBeforeTheCodeListQuestion() {
  WindowHarness h;
  installProduct(h);
  // The first two names differ only in letter case. Where the file system tells them apart they
  // are two files, and both must go; "mendrelkit.exe" likewise has to match the package name
  // regardless of case.
  const QStringList leftovers{"OKVUPDATE.EXE", "OKVupdate.exe", "OKVutility.exe", "mendrelkit.exe", "ICD10codes.exe", "okvNewData.exe", "OKVvits.exe"};
  for (const QString& f : leftovers) h.touch(f);
  h.touch("data/OKVvits.exe");  // only files in the program folder are leftovers
  h.open();
  QTest::mouseClick(h.option(3), Qt::LeftButton);
  // Queued after the option is selected because selecting it asks nothing; the question comes with
  // cmdOK.
  h.dialogs.answers.push_back(ui::Answer::No);
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QCOMPARE(h.dialogs.boxes().size(), 1u);
  QCOMPARE(h.dialogs.boxes()[0], (ui::Message{"This update will overwrite your existing code list ... Do you wish to proceed?",
                                        "Updater", ui::Icon::Exclamation, ui::Buttons::YesNo, ui::Answer::No}));
  // The files are gone even though the user answered No, which proves that the clean-up ran before
  // the question.
  for (const QString& f : leftovers) QVERIFY2(!QFile::exists(h.path(f)), qPrintable(f));
  QVERIFY(QFile::exists(h.path("data/OKVvits.exe")));
  // Answering No ends the run before it connects or writes to the log.
  QVERIFY(h.ftp.calls.isEmpty());
  QVERIFY(h.logLines().isEmpty());
}

void UpDateProgTest::leftoverThatCannotBeDeletedStopsTheRun() {
  WindowHarness h;
  installProduct(h);
  h.touch("OKVupdate.exe");
  // Stands in for the real deletion, so the failure does not depend on the rights of the account
  // running the test. Both the number and the text must turn up in the message box.
  h.removeFile = [](const QString&) { return Removal{70, "Permission denied"}; };
  h.open();
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QCOMPARE(h.dialogs.boxes().size(), 1u);
  QCOMPARE(h.dialogs.boxes()[0],
           (ui::Message{("Unable to delete OKVupdate.exe - Error# 70\r" + h.path("OKVupdate.exe") +
                         ": Permission denied. Close the programs that use it, or ask the administrator for write "
                         "access to " + h.folder.path() + ", then try again.")
                            .toStdString(),
                        "Updater", ui::Icon::Stop}));
  QVERIFY(h.ftp.calls.isEmpty());
  // The run stops even before it asks whether there is a connection, so the deletion of leftovers
  // comes first.
  QCOMPARE(h.connection.calls, 0u);
}

void UpDateProgTest::pendingRequestOutlivesAnOfflineRun() {
  WindowHarness h;
  installProduct(h);
  h.ftp.files.insert("public_html\\okvNewData.exe", "PK");
  // One answer per run: the request from the menu finds no connection, the later click on cmdOK
  // does.
  h.connection.answers = {false, true};
  h.open();
  h.menu("mnuNew")->trigger();
  // First the confirmation, then the offline box; the user had already agreed when the connection
  // turned out to be missing.
  QCOMPARE(h.dialogs.boxes().size(), 2u);
  QCOMPARE(h.dialogs.boxes()[0],
           (ui::Message{"WARNING: This will OVERWRITE any existing ICD and treatment code files with new records. Do you "
                    "wish to continue?",
                    "Updater", ui::Icon::Stop, ui::Buttons::OkCancel, ui::Answer::Ok}));
  QVERIFY(QString::fromStdString(h.dialogs.boxes()[1].text).startsWith("An internet connection was not detected.\r"));
  // Nothing was installed, so the request stays pending for the next run.
  QVERIFY(h.window->updateCommand().newInstallPending);

  // "Program" is selected, yet the pending request's package is installed.
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QVERIFY(h.ftp.calls.contains("receive public_html\\okvNewData.exe 0"));
  QCOMPARE(h.zip.extracted, QStringList{h.path("okvNewData.exe") + " -> " + h.path("data")});
  // Only the successful installation clears the request.
  QVERIFY(!h.window->updateCommand().newInstallPending);
}

void UpDateProgTest::bothRequestsPendingInstallVitaminsFirst() {
  WindowHarness h;
  installProduct(h);
  h.ftp.files.insert("public_html\\OKVvits.exe", "PK");
  h.ftp.files.insert("public_html\\okvNewData.exe", "PK");
  h.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
  // Both menu requests must fail, because a successful run would clear its pending flag and the
  // two could not be pending together.
  h.ftp.connectResult = {7, "Couldn't connect to server\r\n"};
  h.open();
  h.menu("mnuNew")->trigger();
  h.menu("mnuStandard")->trigger();
  QVERIFY(h.window->updateCommand().newInstallPending && h.window->updateCommand().vitaminsPending);
  h.ftp.connectResult = {};
  // Each click installs one package: first the vitamins, then the new data files, and, with
  // nothing pending any more, the selected "Program" option. The vitamins go first although they
  // were requested last, so the order is fixed and does not follow the requests.
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QCOMPARE(h.zip.extracted, (QStringList{h.path("OKVvits.exe") + " -> " + h.path("data"),
                                         h.path("okvNewData.exe") + " -> " + h.path("data"),
                                         h.path("OKVupdate.exe") + " -> " + h.folder.path()}));
}

void UpDateProgTest::refusedConfirmationLeavesNothingPending() {
  WindowHarness h;
  installProduct(h);
  h.open();
  // One refusal for each of the two questions, used in the order of the menu calls below.
  h.dialogs.answers = {ui::Answer::Cancel, ui::Answer::Cancel};
  h.menu("mnuNew")->trigger();
  h.menu("mnuStandard")->trigger();
  QCOMPARE(h.dialogs.boxes().size(), 2u);
  QCOMPARE(QString::fromStdString(h.dialogs.boxes()[1].text), QString("This will install the Standard Process vitamin data base ... BUT will "
                                            "OVERWRITE any existing vitamins. Do you wish to continue?"));
  // The answer decides whether a request is recorded: a refused one must not surface at a later
  // click on cmdOK.
  QVERIFY(!h.window->updateCommand().newInstallPending && !h.window->updateCommand().vitaminsPending);
  QVERIFY(h.ftp.calls.isEmpty());
}

void UpDateProgTest::commandButtonsAndPointerWhileWorking() {
  WindowHarness h;
  installProduct(h);
  h.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
  // Proves that the callback ran to its end. A failing QVERIFY inside the lambda leaves only the
  // lambda, so without this flag a callback that was not called would go unnoticed.
  bool checked = false;
  // The click below returns only when the run is over, so the state during the work can be seen
  // only from inside the fake's download.
  h.ftp.duringReceive = [&] {
    QVERIFY(!h.find<QPushButton>("cmdOK")->isEnabled());
    QVERIFY(!h.find<QPushButton>("cmdCan")->isEnabled());
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    QCOMPARE(h.logColour(), kYellow);
    checked = true;
  };
  h.open();
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QVERIFY(checked);
  QVERIFY(h.find<QPushButton>("cmdOK")->isEnabled());
  QVERIFY(QApplication::overrideCursor() == nullptr);
}

void UpDateProgTest::utilitiesInstallEnablesActiveXEntry() {
  WindowHarness h;  // no okv.exe: "Update Utilities ..." enables the option all the same
  h.ftp.files.insert("public_html\\OKVutility.exe", "PK");
  // The installation itself brings the program, under a name in capitals, so the menu entry has to
  // be found by a new look at the folder that ignores letter case.
  h.zip.onExtract = [&](const QString&) { h.touch("OKVACTIVEX.EXE"); };
  h.open();
  QVERIFY(!h.option(1)->isEnabled());
  QVERIFY(!h.menu("mnuActive")->isEnabled());
  h.menu("mnuUtil")->trigger();
  QVERIFY(h.option(1)->isEnabled() && h.option(1)->isChecked());
  // The menu entry only enables and selects the option; no run starts until cmdOK is clicked.
  QVERIFY(h.logLines().isEmpty());
  QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
  QCOMPARE(h.logColour(), kGreen);
  // The entry becomes available in the open window, without a restart, so the installed programs
  // are looked up again after an installation.
  QVERIFY(h.menu("mnuActive")->isEnabled());
}

void UpDateProgTest::versionCheckWritesOneVerdict() {
  // One version check with its complete expected log; the developer flag makes the test create
  // protect.flg.
  struct Case {
    const char* what;
    QByteArray web;  // empty: not on the server
    okv::ftp::FtpResult connect;
    QByteArray installed;  // empty: no VERSION.TXT
    bool developer;
    QStringList log;
  };
  // A verdict made without the published version is preceded by why.
  const QString notPublished = "The published version could not be fetched. The FTP server ftp.example.org has no "
                               "file public_html/OKVupdate.txt: it is not published there now; try again later, or "
                               "ask the maker.";
  // The rows also show how a version is read. From "2.2,beta" only the part before the comma
  // counts, and later lines are ignored; blanks, line breaks and quotes around the installed
  // version are dropped, so " 2.1\r\n" and "\"2.1\"" both give 2.1. Without a published version
  // the log names the reason and then the installed version, if there is one.
  const Case cases[] = {
      {"update published", "2.2,beta\r\nnotes\r\n", {}, " 2.1\r\n", false,
       {"You have version 2.1 installed. Click the 'Update' button to update to version 2.2"}},
      {"no connection: installed alone", "2.2", {7, "Couldn't connect\r\n"}, "2.1", false,
       {"The published version could not be fetched. Nothing answers at the FTP server ftp.example.org: check that "
        "the server is running, that this computer can reach it, and that the setting ftpServer names it (Updater "
        "--show-settings).",
        "You are currently running version 2.1 of Tolvane"}},
      {"missing on the server, developer's failure line cleared again", "", {}, "\"2.1\"", true,
       {notPublished, "You are currently running version 2.1 of Tolvane"}},
      {"nothing known", "", {}, "", false, {notPublished}},
  };
  for (const Case& c : cases) {
    WindowHarness h;
    if (c.developer) h.touch("protect.flg");
    if (!c.web.isEmpty()) h.ftp.files.insert("public_html\\OKVupdate.txt", c.web);
    // The folder and file are written here in a different letter case from the "data" folder of
    // other tests, so the lookup has to ignore case in both parts of the path.
    if (!c.installed.isEmpty()) h.touch("Data/version.txt", c.installed);
    h.ftp.connectResult = c.connect;
    h.open();
    // This line is missing from every expected log, so the check must clear the log before it
    // writes its verdict.
    h.log()->addItem("an earlier line");
    h.menu("mnuVersion")->trigger();
    QVERIFY2(h.logLines() == c.log, c.what);
    // The fetched text file is only a means to the verdict and must not remain in the product
    // folder, whatever the outcome.
    QVERIFY2(!QFile::exists(h.path("OKVupdate.txt")), c.what);
    // The download is attempted exactly when the connection succeeded.
    QVERIFY2(h.ftp.calls.contains("receive public_html\\OKVupdate.txt 0") == c.connect.ok(), c.what);
    QVERIFY2(h.dialogs.boxes().empty(), c.what);
    QVERIFY2(QApplication::overrideCursor() == nullptr, c.what);
  }
}

void UpDateProgTest::versionCheckWithoutConnection() {
  WindowHarness h;
  h.connection.answers = {false};
  h.open();
  h.log()->addItem("an earlier line");
  h.menu("mnuVersion")->trigger();
  QCOMPARE(h.dialogs.boxes().size(), 1u);
  // This box differs from the one of an update run: another first sentence, the title "Updater"
  // and no icon.
  QCOMPARE(h.dialogs.boxes()[0], (ui::Message{"You are not connected to the internet\rCheck this computer's network "
                                              "connection (cable or wireless), then try again.",
                                              "Updater", ui::Icon::None}));
  // The connection is checked before the log is cleared, so earlier lines survive an offline
  // attempt.
  QCOMPARE(h.logLines(), QStringList{"an earlier line"});
  QVERIFY(h.ftp.calls.isEmpty());
}

void UpDateProgTest::everyFixedColourReadsOnLightAndDarkDesktops() {
  const QPalette desktop = QApplication::palette();
  for (const bool dark : {false, true}) {
    const char* which = dark ? "dark desktop" : "light desktop";
    // Set before the harness is built, so the window takes the dark colours from the start. Light
    // text such as 0xF0F0F0 has a contrast of only about 1.1 on the fixed yellow, so a window that
    // changed the background alone would fail here.
    if (dark) QApplication::setPalette(darkPalette());
    WindowHarness h;
    installProduct(h);
    h.ftp.files.insert("public_html\\OKVupdate.exe", "PK");
    h.open();
    // Reads both colours at the moment of the call, so the same lambda measures the log at start
    // and on yellow, green and red.
    const auto logReads = [&] { return contrast(h.log()->palette().color(QPalette::Text), h.logColour()); };
    // The phone strip's fixed cyan and the label's text on it.
    const QPalette strip = h.find<QLabel>("Label1")->palette();
    QVERIFY2(contrast(strip.color(QPalette::WindowText), h.find<QWidget>("Picture1")->palette().color(QPalette::Window)) >=
                 4.5,
             which);
    QVERIFY2(logReads() >= 4.5, which);  // the desktop's own pair at start
    // Starts at 0 so that the later comparison with 4.5 fails if the download callback does not
    // run.
    double whileYellow = 0;
    // Only records the value; the check is made after the run, where a failure ends the test
    // function itself.
    h.ftp.duringReceive = [&] { whileYellow = logReads(); };
    QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(h.logColour(), kGreen);
    QVERIFY2(whileYellow >= 4.5, which);
    QVERIFY2(logReads() >= 4.5, which);
    // The second run in the same window fails at the connection, which takes the log from green to
    // red.
    h.ftp.connectResult = {7, "Couldn't connect\r\n"};
    h.ftp.duringReceive = nullptr;
    QTest::mouseClick(h.find<QPushButton>("cmdOK"), Qt::LeftButton);
    QCOMPARE(h.logColour(), kRed);
    QVERIFY2(logReads() >= 4.5, which);
  }
  // The palette applies to the whole application, so the desktop's own has to return before other
  // tests use it.
  QApplication::setPalette(desktop);
}

// Creates the QApplication the widgets need and runs the test class. The .moc file included after
// it is required because a class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(UpDateProgTest)
#include "UpDateProg_test.moc"
