// The windows driven as a user would: pick the table, press OK, answer the dialogs.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <optional>

#include "fennick/ui/DriveList.h"
#include "fennick/core/FileNames.h"
#include "FennickConfig.h"
#include "fennick/ui/FolderList.h"
#include "fennick/ui/InputBlocker.h"
#include "fennick/ui/RepairForm.h"
#include "TableFixture.h"
#include "damage.h"
#include "file_bytes.h"
#include "temp_folder.h"
#include "platform/process/RecordingProgramStarter.h"
#include "fennick/ui/sysFennick.h"
#include "fennick/ui/sysRepair.h"
#include "held_file.h"
#include "fennick/core/FileProblems.h"
#include "fennick/core/LeftOutTable.h"
#include "io/fault_file_system.h"
#include "ui/QtDialogs.h"
#include "window_shot.h"

using namespace fennick;
using namespace fennick::testing;

namespace {

const std::vector<FieldSpec> kLayout = {{"NAME", 'C', 8}, {"NOTE", 'M', 10}};

// A program folder with a data folder, and a window over it.
struct Installation {
  okv::test::TempFolder program;
  ui::ScriptedDialogs dialogs;
  process::RecordingProgramStarter starter;
  QStringList drives;  // empty: the machine's own
  std::unique_ptr<sysFennick> window;

  std::string programFolder() const { return program.path().string(); }
  std::string data() const { return program.slashed() + "data/"; }

  Installation() { std::filesystem::create_directories(data()); }

  sysFennick& open() {
    FennickSetup setup;
    setup.programFolder = programFolder();
    setup.dialogs = &dialogs;
    setup.starter = &starter;
    setup.commandLog = "SHELLCMD.TXT";
    setup.drives = drives;
    window = std::make_unique<sysFennick>(setup);
    if (!window->startUp()) qFatal("engine did not start");
    installDBsupportPolicy(fennickPolicy(dialogs));
    window->show();
    return *window;
  }
  template <typename T>
  T* child(const char* name) const {
    T* w = window->findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QStringList fileList() const {
    QStringList names;
    auto* list = child<QListWidget>("File1");
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    return names;
  }
  QString panel(int i) const { return child<QLabel>(QString("StatusBar1_Panel%1").arg(i).toLatin1())->text(); }
  void select(const QString& name) const {
    auto* list = child<QListWidget>("File1");
    const auto found = list->findItems(name, Qt::MatchExactly);
    if (found.isEmpty()) qFatal("no such file in the list");
    list->setCurrentItem(found.first());
  }
  void pressOK() const { QTest::mouseClick(child<QPushButton>("cmdOK"), Qt::LeftButton); }
  ~Installation() {
    if (window) window->close();
  }
};

// Pictures of the message boxes a test met, to be looked at by a person:
// each is shown as the program shows it and saved as <name>-<n>.png in the
// folder FENNICK_BOX_SHOTS names (nothing is saved without it).
void pictureBoxes(const ui::ScriptedDialogs& dialogs, QWidget* parent, const char* name) {
  const QString out = qEnvironmentVariable("FENNICK_BOX_SHOTS");
  if (out.isEmpty()) return;
  ui::QtDialogs shown(parent, "Fennick");
  int n = 0;
  for (const ui::Message& box : dialogs.boxes()) {
    const std::string file = std::string(name) + "-" + std::to_string(++n) + ".png";
    QTimer::singleShot(100, [out, file] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        shots::save(modal, out, file.c_str());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      }
    });
    shown.ask(box);
  }
}

// The effective account of this process for a while: a staff account that
// the data folder's modes do not let write (root passes every mode check).
class ActingAs {
 public:
  ActingAs(uid_t uid, gid_t gid) {
    ok_ = ::setegid(gid) == 0 && ::seteuid(uid) == 0;
  }
  ~ActingAs() {
    if (::seteuid(0) != 0 || ::setegid(0) != 0) qFatal("could not become root again");
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

constexpr uid_t kStaff = 4242;  // ids no account on a test machine is likely to have
constexpr gid_t kGroup = 4343;

// A small disk mounted over a folder for the life of the object (root only).
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Fills the disk up to `leave` bytes of free space with a file that is not a table.
  void fill(std::uint64_t leave) const {
    struct statvfs disk {};
    if (::statvfs(folder_.c_str(), &disk) != 0) return;
    const std::uint64_t free = std::uint64_t(disk.f_bavail) * disk.f_frsize;
    if (free > leave) okv::test::writeText(folder_ + "/FILLER.BIN", std::string(free - leave, 'x'));
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace

class FennickWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QDir::setCurrent(QString::fromStdString(current_.slashed())); }

  void startUpFindsTheTablesAndSettlesTheMenu() {
    Installation inst;
    okv::test::writeText(current_.slashed() + "C4.LOG", "old log");
    for (const char* name : {"b.dbf", "A.DC", "c.md", "notes.txt", "c.MDX"}) okv::test::writeText(inst.data() + name, "x");
    sysFennick& w = inst.open();

    QVERIFY(!std::filesystem::exists(current_.slashed() + "C4.LOG"));
    QCOMPARE(QString::fromStdString(w.dataFolder()), QString::fromStdString(inst.data()));
    QCOMPARE(inst.fileList(), QStringList({"A.DC", "b.dbf", "c.md"}));
    QCOMPARE(inst.child<QListWidget>("File1")->currentRow(), 0);
    QCOMPARE(inst.panel(1), QString("Version 1.18"));
    QVERIFY(!inst.child<QAction>("mnuRform")->isEnabled());  // no emulator installed
    QVERIFY(inst.child<QRadioButton>("Option1")->isChecked());
    QCOMPARE(inst.child<QRadioButton>("Option3")->toolTip(),
             QString("Attempt to recover memo file by appending a space to the note."));
    QCOMPARE(inst.child<QComboBox>("Drive1")->itemText(0), QString("/"));
    QCOMPARE(w.windowTitle(), QString("Fennick"));
  }

  void startUpFollowsLocDataAndFindsTheEmulator() {
    Installation inst;
    okv::test::TempFolder elsewhere;
    std::filesystem::create_directories(elsewhere.slashed() + "data");
    okv::test::writeText(elsewhere.slashed() + "data/X.DBF", "x");
    okv::test::writeText(inst.program.slashed() + "LOCDATA.TXT", elsewhere.slashed() + ",more\r\n");
    std::filesystem::create_directories(inst.program.slashed() + "dosbox");
    okv::test::writeText(inst.program.slashed() + "dosbox/dosbox", "x");
    sysFennick& w = inst.open();
    QCOMPARE(QString::fromStdString(w.dataFolder()), QString::fromStdString(elsewhere.slashed() + "data/"));
    QCOMPARE(inst.fileList(), QStringList({"X.DBF"}));
    QVERIFY(inst.child<QAction>("mnuRform")->isEnabled());
  }

  // LOCDATA.TXT planted as a link (to a file naming another folder full of
  // tables) is not followed: the start names it and why, and shows no folder
  // rather than the one the link points at or a guess.
  void startUpDoesNotFollowALinkedLocData() {
    Installation inst;
    okv::test::TempFolder elsewhere;
    std::filesystem::create_directories(elsewhere.slashed() + "data");
    okv::test::writeText(elsewhere.slashed() + "data/THEIRS.DBF", "x");
    okv::test::writeText(elsewhere.slashed() + "pointer.txt", elsewhere.slashed() + "\r\n");
    std::filesystem::create_symlink(elsewhere.slashed() + "pointer.txt", inst.program.slashed() + "LOCDATA.TXT");
    sysFennick& w = inst.open();
    QCOMPARE(inst.dialogs.calls.size(), std::size_t{1});
    QCOMPARE(inst.dialogs.calls[0].text,
             "Fennick cannot tell which folder holds the tables: " + inst.program.slashed() +
                 "LOCDATA.TXT is not used: it is a symbolic link, and links in a data folder are never followed. Put "
                 "the file itself under that name, or remove the link, then try again.");
    QCOMPARE(inst.dialogs.calls[0].icon, ui::Icon::Exclamation);
    QCOMPARE(inst.fileList(), QStringList());
    QVERIFY(w.dataFolder().empty());
    pictureBoxes(inst.dialogs, &w, "linked-locdata");
  }

  // A journal Fennick did not write is told about at start-up and renames nothing.
  void startUpSetsAForeignJournalAside() {
    Installation inst;
    okv::test::TempFolder outside;
    okv::test::writeText(outside.slashed() + "victim.txt", "victim");
    okv::test::writeText(inst.data() + "TEMP.SWP", outside.slashed() + "victim.txt\tstolen.txt\nend\n");
    inst.open();
    QCOMPARE(inst.dialogs.calls.size(), std::size_t{1});
    const std::string& text = inst.dialogs.calls[0].text;
    QVERIFY2(text.rfind("The file TEMP.SWP in " + inst.data() + " names files that Fennick does not replace", 0) == 0,
             text.c_str());
    QVERIFY(std::filesystem::exists(outside.slashed() + "victim.txt"));
    QVERIFY(!std::filesystem::exists(inst.data() + "stolen.txt"));
    QVERIFY(!std::filesystem::exists(inst.data() + "TEMP.SWP"));
  }

  void changingFolderSelectsItsFirstTable() {
    Installation inst;
    std::filesystem::create_directories(inst.data() + "sub");
    okv::test::writeText(inst.data() + "sub/Z.DBF", "x");
    okv::test::writeText(inst.data() + "sub/Y.dc", "x");
    inst.open();
    QCOMPARE(inst.fileList(), QStringList());
    inst.child<FolderList>("Dir1")->setPath(QString::fromStdString(inst.data() + "sub"));
    QCOMPARE(inst.fileList(), QStringList({"Y.dc", "Z.DBF"}));
    QCOMPARE(inst.child<QListWidget>("File1")->currentItem()->text(), QString("Y.dc"));
  }

  void driveOfAFolderIsItsNearestMountPoint() {
    const QStringList drives = {"/", "/mnt", "/mnt/usb"};
    struct Case { QString folder; int drive; };
    for (const Case& c : {Case{"/mnt/usb/x", 2}, Case{"/mnt/usb", 2}, Case{"/mnt/usbx", 1}, Case{"/mnt", 1},
                          Case{"/home/me", 0}, Case{"/", 0}})
      QVERIFY2(driveIndexOf(drives, c.folder) == c.drive, qPrintable(c.folder));
    QCOMPARE(driveIndexOf({"/mnt"}, "/home"), -1);
  }

  // The drive list goes back to "/" from another mount and returns to the
  // folder last shown on a drive; it follows the folder list.
  void driveListMovesBetweenMountsBothWays() {
    Installation inst;
    okv::test::TempFolder other;
    const QString programDrive = QString::fromStdString(inst.programFolder());
    const QString otherDrive = QString::fromStdString(other.slashed()).chopped(1);
    const QString gone = otherDrive + "/not-mounted";
    inst.drives = {"/", otherDrive, gone, programDrive};
    inst.open();
    auto* drive1 = inst.child<QComboBox>("Drive1");
    auto* dir1 = inst.child<FolderList>("Dir1");
    const QString data = QString::fromStdString(inst.data()).chopped(1);
    const auto choose = [&](const QString& drive) {
      const int index = drive1->findText(drive);
      QVERIFY(index >= 0);
      drive1->setCurrentIndex(index);
      emit drive1->activated(index);
    };
    QCOMPARE(drive1->currentText(), programDrive);

    choose("/");
    QCOMPARE(dir1->path(), QString("/"));
    choose(programDrive);
    QCOMPARE(dir1->path(), data);
    choose(otherDrive);
    QCOMPARE(dir1->path(), otherDrive);
    choose("/");
    QCOMPARE(dir1->path(), QString("/"));

    dir1->setPath(data);
    QCOMPARE(drive1->currentText(), programDrive);
    choose(gone);  // a drive that cannot be read: nothing moves
    QCOMPARE(dir1->path(), data);
    QCOMPARE(drive1->currentText(), programDrive);
  }

  // With the fonts the setup installs, every caption fits its control, no
  // control lies over another, and nothing reaches into the status bar or
  // out of the window.
  void controlsNeitherCutNorCoverEachOther() {
    Installation inst;
    sysFennick& w = inst.open();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect bar = inst.child<QWidget>("StatusBar1")->geometry();
    QVERIFY(bar.bottom() <= w.rect().bottom());
    QList<QWidget*> controls;
    for (const char* name : {"Dir1", "File1", "Drive1", "ProgressBar1", "Frame1", "cmdOK", "cmdCan"})
      controls << inst.child<QWidget>(name);
    for (QWidget* c : controls) {
      const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
      QVERIFY2(!r.intersects(bar) && w.rect().contains(r), qPrintable(c->objectName()));
      for (QWidget* other : controls) {
        const QRect o(other->mapTo(&w, QPoint(0, 0)), other->size());
        QVERIFY2(c == other || !r.intersects(o), qPrintable(c->objectName() + " over " + other->objectName()));
      }
    }
    QList<QWidget*> captioned = {inst.child<QWidget>("cmdOK"), inst.child<QWidget>("cmdCan")};
    for (int i = 1; i <= 4; ++i) captioned << inst.child<QWidget>(QString("Option%1").arg(i).toLatin1());
    for (QWidget* c : captioned) {
      QVERIFY2(c->sizeHint().width() <= c->width(), qPrintable(c->objectName()));
      QVERIFY2(c->parentWidget()->rect().contains(c->geometry()), qPrintable(c->objectName()));
    }
    // The status panels during a copy of a big table with a truncation pending.
    w.setPanel(1, "Record No:    1234567");
    w.setPanel(2, "Patient No: 10234");
    w.setPanel(3, "Truncate 1234 records.  ");
    QApplication::processEvents();
    for (int i = 1; i <= 3; ++i) {
      auto* panel = inst.child<QLabel>(QString("StatusBar1_Panel%1").arg(i).toLatin1());
      QVERIFY2(panel->sizeHint().width() <= panel->width(), qPrintable(panel->text()));
      QVERIFY2(w.rect().contains(QRect(panel->mapTo(&w, QPoint(0, 0)), panel->size())), qPrintable(panel->text()));
    }
  }

  void okRebuildsTheSelectedTable() {
    Installation inst;
    inst.open();
    createTable(inst.data(), "PEOPLE.DBF", kLayout, {{{"ann", "memo one"}, false}, {{"bob", ""}, true}});
    createTable(inst.data(), "OTHER.DBF", kLayout, {{{"x", ""}, false}});
    inst.child<FolderList>("Dir1")->setPath(QString::fromStdString(inst.data()));
    inst.select("PEOPLE.DBF");
    inst.child<QRadioButton>("Option2")->setChecked(true);
    int highestProgress = 0;
    connect(inst.child<QProgressBar>("ProgressBar1"), &QProgressBar::valueChanged, this,
            [&](int v) { highestProgress = std::max(highestProgress, v); });
    inst.pressOK();

    QCOMPARE(messageTexts(inst.dialogs), std::vector<std::string>{"File successfully processed."});
    QCOMPARE(highestProgress, 1000);  // the bar reached the end before it was reset
    const auto rows = readTable(inst.data() + "PEOPLE.DBF").value();
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[0].fields[1], std::string("memo one"));
    QVERIFY(rows[1].deleted);
    QCOMPARE(inst.panel(1), QString("Version 1.18"));
    QCOMPARE(inst.child<QProgressBar>("ProgressBar1")->value(), 0);
    QVERIFY(inst.child<QPushButton>("cmdOK")->isEnabled());
    QVERIFY(inst.child<QListWidget>("File1")->isEnabled());
    QCOMPARE(inst.fileList(), QStringList({"OTHER.DBF", "PEOPLE.DBF"}));
  }

  void truncateCommandSetsAndClearsTheCount() {
    Installation inst;
    sysFennick& w = inst.open();
    struct Case { std::string answer; int32_t count; QString panel; };
    const Case cases[] = {{"5", 5, "Truncate 5 records.  "}, {"0", 0, ""}, {"13.5", 14, "Truncate 14 records.  "}, {"-5", 0, ""}};
    for (const auto& c : cases) {
      inst.dialogs.inputAnswers = {c.answer};
      inst.child<QAction>("mnuTruncate")->trigger();
      QCOMPARE(w.truncateCount(), c.count);
      QCOMPARE(inst.panel(3), c.panel);
    }
    const ui::DialogCall& input = inst.dialogs.calls[1];
    QCOMPARE(input.text, std::string("Enter the number of records to truncate: "));
    QCOMPARE(input.title, std::string("Truncate Records"));
    QCOMPARE(input.defaultText, std::string("0"));
    QCOMPARE(inst.dialogs.calls[0].title, std::string("Copy File"));
  }

  void emptyFolderOkReportsNothingSelected() {
    Installation inst;
    inst.open();
    inst.pressOK();
    QCOMPARE(messageTexts(inst.dialogs).size(), std::size_t{1});
    QVERIFY(messageTexts(inst.dialogs)[0].find("No table is selected") != std::string::npos);
  }

  // Another process has the table open: the exclusive-mode message, nothing copied.
  void tableHeldOpenElsewhereIsRefused() {
    Installation inst;
    inst.open();
    createTable(inst.data(), "HELD.DBF", kLayout, {{{"a", ""}, false}});
    inst.child<FolderList>("Dir1")->setPath(QString::fromStdString(inst.data()));
    okv::test::HeldFile other(inst.data() + "HELD.DBF");
    QVERIFY(other.held());
    inst.select("HELD.DBF");
    inst.child<QRadioButton>("Option2")->setChecked(true);
    inst.pressOK();
    other.releaseFile();

    QCOMPARE(inst.dialogs.calls.size(), std::size_t{1});
    QVERIFY(inst.dialogs.calls[0].text.rfind("Unable to open the specified file in exclusive mode.", 0) == 0);
    // The old words, then which file is held and by what.
    const std::string& text = inst.dialogs.calls[0].text;
    QVERIFY2(text.find("reboot.\r\r" + inst.data() + "HELD.DBF is in use: ") != std::string::npos, text.c_str());
    pictureBoxes(inst.dialogs, inst.window.get(), "table-in-use");
    QCOMPARE(inst.dialogs.calls[0].icon, ui::Icon::Exclamation);
    QVERIFY(!findFileIgnoringCase(inst.data(), "TEMP.DBF"));
  }

  void inputIsDroppedWhileAnOperationRuns() {
    Installation inst;
    sysFennick& w = inst.open();
    {
      InputBlocker blocker(&w);
      QTest::mouseClick(inst.child<QPushButton>("cmdCan"), Qt::LeftButton);
      QTest::keyClick(&w, Qt::Key_Escape);
      QVERIFY(w.isVisible());
    }
    QTest::mouseClick(inst.child<QPushButton>("cmdCan"), Qt::LeftButton);
    QVERIFY(!w.isVisible());
  }

  void memoRepairDialogUsesTheEmulatorWhenInstalled() {
    for (bool installed : {false, true}) {
      Installation inst;
      okv::test::writeText(inst.data() + "patient.dbf", "x");
      okv::test::writeText(inst.data() + "app_note.dbf", "x");
      okv::test::writeText(current_.slashed() + FENNICK_DBTCHECK_PROGRAM, "MZ");
      if (installed) {
        std::filesystem::create_directories(inst.program.slashed() + "dosbox");
        okv::test::writeText(inst.program.slashed() + "dosbox/dosbox", "x");
      }
      sysRepair dialog(inst.programFolder(), current_.slashed(), inst.dialogs, inst.starter);
      auto* check = dialog.findChild<QCheckBox*>("ckDosBox");
      QCOMPARE(check->isChecked(), installed);
      QCOMPARE(check->isEnabled(), installed);
      QCOMPARE(dialog.findChild<QLabel*>("StatusBar1_Panel1")->text(), QString::fromStdString(inst.data()));
      dialog.findChild<QRadioButton*>("opDBT_1")->setChecked(true);
      QTest::mouseClick(dialog.findChild<QPushButton*>("cmdOK"), Qt::LeftButton);
      QCOMPARE(inst.starter.starts.size(), 1);
      const auto& start = inst.starter.starts[0];
      if (installed) {
        QCOMPARE(start.arguments.last(), QString("X:\\LAUNCH.BAT app_note"));
      } else {
        QCOMPARE(start.program, QString(FENNICK_DBTCHECK_PROGRAM));
        QVERIFY(start.arguments.first().endsWith("app_note"));
      }
    }
    std::filesystem::remove(current_.slashed() + FENNICK_DBTCHECK_PROGRAM);
  }

  void repairFormPicksAndStarts() {
    Installation inst;
    okv::test::writeText(inst.data() + "patient.dbf", "x");
    RepairForm form(inst.programFolder(), "SHELLCMD.TXT", inst.dialogs, inst.starter);
    QTest::mouseClick(form.findChild<QPushButton*>("RepairCommand"), Qt::LeftButton);
    QCOMPARE(inst.dialogs.calls.back().text, std::string("Pick file first!"));

    inst.dialogs.openFileAnswers = {inst.data() + "patient.dbf"};
    QTest::mouseClick(form.findChild<QPushButton*>("ChooseFileCommand"), Qt::LeftButton);
    const ui::DialogCall& pick = inst.dialogs.calls.back();
    QCOMPARE(pick.request.title, std::string("Choose database to restore"));
    QCOMPARE(pick.request.filter, std::string("Database files (*.dbf)|*.dbf"));
    QCOMPARE(form.findChild<QLineEdit*>("FilePathEdit")->text(), QString::fromStdString(inst.data() + "patient.dbf"));
    QTest::mouseClick(form.findChild<QPushButton*>("RepairCommand"), Qt::LeftButton);
    QCOMPARE(inst.starter.starts.size(), 1);
    QVERIFY(std::filesystem::exists(inst.program.slashed() + "SHELLCMD.TXT"));
  }

  // A disk that fills up while TEMP is made, or while the copy runs: the box
  // keeps its words and adds which file could not be written, the system's
  // reason and which disk to free space on. As root on a small disk of its
  // own; otherwise the engine's fault layer plays the full disk.
  void fullDiskNamesTheFileAndTheDiskToFree() {
    struct Case {
      const char* what;
      std::uint64_t leave;  // bytes left free on the small disk
      bool duringCopy;      // the disk fills during the copy rather than while TEMP is made
      std::string words;    // how the box begins
    };
    const Case cases[] = {
        {"while TEMP is made", 0, false, "Unable to create target files in createDbfMdx - Status: -20\r\r"},
        {"while the copy runs", 24 * 1024, true, "Error saving record - Status: -120\r\rThe table was not changed. "},
    };
    const bool root = ::geteuid() == 0;
    int n = 0;
    for (const Case& c : cases) {
      // The fault layer fails the first append itself, which ends the
      // program through the termination report (CopyTable_test shows that
      // report's line); only a real disk lets the copy reach its end first.
      if (!root && c.duringCopy) continue;
      Installation inst;
      std::optional<SmallDisk> disk;
      if (root) {
        disk.emplace(inst.data(), "320k");
        QVERIFY2(disk->mounted(), "a root test could not mount a small disk");
      }
      std::vector<Row> rows;
      for (int i = 0; i < 400; ++i)
        rows.push_back({{"n" + std::to_string(i), i % 5 == 0 ? std::string(300, 'm') : std::string()}, false});
      inst.open();
      createTable(inst.data(), "FULL.DBF", kLayout, rows, {{"NAME_TAG", "NAME", true}});
      if (disk) disk->fill(c.leave);
      dbase::io::FaultFileSystem faulty;
      std::optional<dbase::io::ScopedFileSystem> use;
      if (!root) {
        use.emplace(faulty);
        faulty.failAt(1, dbase::io::Fault::enospc, true);
      }
      inst.child<FolderList>("Dir1")->setPath(QString::fromStdString(inst.data()));
      inst.select("FULL.DBF");
      inst.child<QRadioButton>("Option2")->setChecked(true);
      inst.pressOK();
      use.reset();

      const auto texts = messageTexts(inst.dialogs);
      QVERIFY2(texts.size() == 1, c.what);
      const std::string& text = texts[0];
      QVERIFY2(text.rfind(c.words, 0) == 0, text.c_str());
      QVERIFY2(text.find(inst.data() + "TEMP.") != std::string::npos, text.c_str());
      const std::string why = " could not be written: No space left on device. Free space on " + diskOf(inst.data()) +
                              ", then try again.";
      QVERIFY2(text.find(why) != std::string::npos, text.c_str());
      QCOMPARE(inst.dialogs.calls[0].icon, ui::Icon::Stop);
      QCOMPARE(readTable(inst.data() + "FULL.DBF").value_or(std::vector<Row>{}).size(), rows.size());
      QVERIFY(inst.child<QPushButton>("cmdOK")->isEnabled());
      pictureBoxes(inst.dialogs, inst.window.get(), ++n == 1 ? "full-disk-create" : "full-disk-copy");
    }
  }

  // No data folder where LOCDATA.TXT or the program folder says it is: the
  // start names the folder, the reason and what to check, instead of leaving
  // two empty lists and no word.
  void missingDataFolderIsNamedAtStart() {
    Installation inst;
    std::filesystem::remove(inst.data());
    sysFennick& w = inst.open();
    QCOMPARE(inst.dialogs.calls.size(), std::size_t{1});
    const std::string program = inst.program.slashed();
    QCOMPARE(inst.dialogs.calls[0].text,
             "The data folder " + inst.data() + " could not be opened: No such file or directory. Check that the "
             "product is installed in " + program + ", or that " + program +
             "LOCDATA.TXT names the folder whose data subfolder holds the tables, then start Fennick again.");
    QCOMPARE(inst.dialogs.calls[0].icon, ui::Icon::Exclamation);
    QCOMPARE(inst.fileList(), QStringList());
    QVERIFY(w.isVisible());
    pictureBoxes(inst.dialogs, &w, "missing-data-folder");
    if (const QString out = qEnvironmentVariable("FENNICK_BOX_SHOTS"); !out.isEmpty())
      shots::save(&w, out, "missing-data-folder-window.png");
  }

  // An account that may not make files in the data folder is told at the
  // start, naming the folder and the right it lacks; OK then changes nothing
  // and says the same, instead of a repair failing half way. As root the
  // test acts as a staff account; otherwise the folder is made read-only.
  void accountThatMayNotWriteTheFolderIsToldAtStart() {
    struct Case {
      const char* what;
      gid_t group;    // the data folder's group (root only)
      mode_t mode;    // the data folder's mode
      bool viaGroup;  // the advice is to join the folder's group
    };
    const Case cases[] = {
        {"a folder only its owner may write", 0, 0755, false},
        {"a folder its group may write", kGroup, 02775, true},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
      if (!root && c.viaGroup) continue;  // joining a group is advice to another account
      Installation inst;
      {
        EngineScope engine(inst.dialogs);  // the table is there before the program starts
        createTable(inst.data(), "LOCKED.DBF", kLayout, {{{"a", ""}, false}});
      }
      QVERIFY(::chmod(inst.program.path().c_str(), 0755) == 0);  // the staff account reaches the data folder
      if (root) QVERIFY(::chown(inst.data().c_str(), 0, c.group) == 0);
      QVERIFY(::chmod(inst.data().c_str(), root ? c.mode : 0555) == 0);
      std::optional<ActingAs> staff;
      if (root) {
        staff.emplace(kStaff, kStaff);
        QVERIFY(staff->ok());
      }
      const std::string folder = inst.data().substr(0, inst.data().size() - 1);
      const std::string me = accountName();
      const std::string advice =
          c.viaGroup ? "Add " + me + " to the group " + std::to_string(kGroup) + " (as root: adduser " + me + " " +
                           std::to_string(kGroup) + ") and log in again, then try again."
                     : "Give " + me + " write access to " + folder + ", then try again.";
      sysFennick& w = inst.open();
      QCOMPARE(inst.dialogs.calls.size(), std::size_t{1});
      QCOMPARE(inst.dialogs.calls[0].text, "The account " + me + " may not make or change files in the data folder " + inst.data() +
                                               ": Permission denied. Its tables can be looked at, but not repaired. " +
                                               advice);
      QCOMPARE(inst.dialogs.calls[0].icon, ui::Icon::Exclamation);
      QCOMPARE(inst.fileList(), QStringList({"LOCKED.DBF"}));

      const auto before = okv::test::readBytes(inst.data() + "LOCKED.DBF");
      inst.select("LOCKED.DBF");
      inst.pressOK();
      QCOMPARE(inst.dialogs.calls.size(), std::size_t{2});
      QCOMPARE(inst.dialogs.calls[1].text, "The table " + inst.data() +
                                               "LOCKED.DBF was not repaired; it has not been changed.\r\rThe account " + me +
                                               " may not make or change files in " + inst.data() +
                                               ": Permission denied. " + advice);
      QCOMPARE(inst.dialogs.calls[1].icon, ui::Icon::Stop);
      QVERIFY(okv::test::readBytes(inst.data() + "LOCKED.DBF") == before);
      QVERIFY(!findFileIgnoringCase(inst.data(), "TEMP.DBF"));
      staff.reset();
      pictureBoxes(inst.dialogs, &w, c.viaGroup ? "no-write-access-group" : "no-write-access");
      QVERIFY(::chmod(inst.data().c_str(), 0700) == 0);  // so the folder can be removed
    }
  }

  // A repair that leaves records out says, in its last box, how many and the
  // side table that keeps them.
  void lastBoxTellsOfTheRecordsLeftOut() {
    constexpr std::time_t kWhen = 1797275700;
    setLeftOutClockForTest([] { return kWhen; });
    Installation inst;
    inst.open();
    createTable(inst.data(), "KEYS.DBF", kLayout, {{{"a", "m1"}, false}, {{"b", "m2"}, false}, {{"c", ""}, false}},
                {{"NAME_TAG", "NAME", true}});
    okv::test::patchFile(inst.data() + "KEYS.DBF", okv::test::dbfRecordOffset(inst.data() + "KEYS.DBF", 2, 1), "a");
    inst.child<FolderList>("Dir1")->setPath(QString::fromStdString(inst.data()));
    inst.select("KEYS.DBF");
    inst.child<QRadioButton>("Option2")->setChecked(true);
    inst.dialogs.answers = {ui::Answer::Yes};
    inst.pressOK();
    setLeftOutClockForTest(nullptr);

    std::tm local{};
    localtime_r(&kWhen, &local);
    const std::string side = inst.data() + leftOutTableName("KEYS.DBF", local);
    const auto texts = messageTexts(inst.dialogs);
    QCOMPARE(texts.size(), std::size_t{2});
    QCOMPARE(texts[1], "File successfully processed.\r\r1 record(s) were left out of the new table; they are kept in "
                       "the side table " + side + ". ERROR.TXT lists each of them. To put a record back, open both "
                       "tables in a dBASE tool and copy it across.");
    QCOMPARE(inst.dialogs.calls[1].icon, ui::Icon::Information);
    QCOMPARE(readTable(side).value_or(std::vector<Row>{}).size(), std::size_t{1});
    QVERIFY(inst.fileList().contains(QString::fromStdString(side.substr(inst.data().size()))));
    pictureBoxes(inst.dialogs, inst.window.get(), "records-left-out");
  }

  void menuOpensTheMemoRepairDialogModally() {
    Installation inst;
    inst.open();
    QString seen;
    QTimer::singleShot(0, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen = modal->objectName();
        modal->close();
      }
    });
    inst.child<QAction>("mnuRepair")->trigger();
    QCOMPARE(seen, QString("sysRepair"));
  }

 private:
  okv::test::TempFolder current_;
};

QTEST_MAIN(FennickWindowTest)
#include "sysFennick_test.moc"
