/*
 * Builds the updater's main window and joins its buttons and menu entries to three command
 * objects, which get this window back as the view they report to. Control goes from a click to
 * update_, versionCheck_ or maintenance_, and the view methods write the log, colour, cursor and
 * button states. The constructor creates the widgets, then the menu, and last switches off the
 * entries whose programs are absent from the work folder. The radio button index links the layout
 * table, those start-up checks and selectedOption(), so the order of the four options is shared by
 * them all.
 */
#include "updater/ui/UpDateProg.h"

#include "updater/core/FileLookup.h"
#include "updater/ui/HelpPage.h"
#include "updater/ui/ProportionalResizer.h"
#include "ui/Twips.h"
#include "updater/ui/UpdatePrnLst.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

namespace updater {
namespace {

// The parent owns the new button, so callers may drop the returned pointer. The rectangle is
// relative to that parent: the canvas for the web buttons, the group box for Update and Cancel.
QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect where) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setGeometry(where);
  return b;
}

struct Colours {
  QColor background;
  QColor text;
};

// A fixed background always comes with a fixed text colour: the desktop's
// own text colour (white on a dark palette) cannot be read on bright
// yellow, red or green. The ordinary state is the desktop's pair.
Colours coloursOf(LogColour colour, const QPalette& ordinary) {
  switch (colour) {
    case LogColour::Yellow: return {QColor(0xFF, 0xFF, 0x00), Qt::black};
    case LogColour::Red: return {QColor(0xFF, 0x00, 0x00), Qt::black};
    case LogColour::Green: return {QColor(0x00, 0xFF, 0x00), Qt::black};
    // Normal leaves the switch and takes its pair from the palette passed in, so it follows the
    // desktop theme instead of a fixed colour.
    case LogColour::Normal: break;
  }
  return {ordinary.color(QPalette::Base), ordinary.color(QPalette::Text)};
}

}  // namespace

// The parameter is moved into s_ first, so every later initialiser must read s_ and not services.
// The commands receive *this before any widget exists, so they must not call the view until the
// constructor body has run buildWindow() and buildMenu().
UpDateProg::UpDateProg(UpdaterServices services, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      s_(std::move(services)),
      developerMode_(fileExists(s_.workFolder, QStringLiteral("protect.flg"))),
      update_({s_.dialogs, s_.connection, s_.ftp, s_.zip, s_.signatures, *this, s_.workFolder,
               AcceptedFiles(s_.acceptedFilesPath), s_.allowOlder, s_.removeFile,
               {s_.settings.ftpServer, s_.settings.ftpUser}}),
      versionCheck_({s_.dialogs, s_.connection, s_.ftp, s_.signatures, *this, s_.workFolder, developerMode_,
                     AcceptedFiles(s_.acceptedFilesPath), s_.allowOlder, {s_.settings.ftpServer, s_.settings.ftpUser}}),
      maintenance_({s_.dialogs, s_.starter, s_.connection, s_.workFolder, s_.developerFolder,
                    [this] { openPrintersDialog(); }, s_.removeFile,
                    helpPagePath(s_.programFolder)}),
      runPrintersDialog_([](QDialog& dialog) { dialog.exec(); }) {
  // The order matters: startUp() works on the radio buttons and panels made by buildWindow() and
  // on the actions made by buildMenu(), and their pointers are null before that.
  buildWindow();
  buildMenu();
  startUp();
}

// The wait cursor belongs to the whole application, not to this window. If the window goes while
// busy, this takes the cursor back; otherwise the call does nothing.
UpDateProg::~UpDateProg() { setBusy(false); }

void UpDateProg::buildWindow() {
  setObjectName(QStringLiteral("upDateProg"));
  setWindowTitle(QStringLiteral("Tolvane Program Updates"));

  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Everything above the bottom strip, at its laid-out positions and rescaled in proportion.
  auto* canvas = new QWidget(central);
  canvas->setObjectName(QStringLiteral("canvas"));
  // The reference size for the canvas: the positions below are laid out within 7605 by 4980 twips,
  // and the resizer gets the same size to scale from.
  const QSize design(ui::px(7605), ui::px(4980));
  canvas->setMinimumSize(design / 2);
  // The window's controls are sized for a small 8 point face.
  canvas->setFont(ui::designFont());
  canvas->resize(design);

  List1_ = new QListWidget(canvas);
  List1_->setObjectName(QStringLiteral("List1"));
  List1_->setGeometry(ui::twipRect(165, 210, 7275, 2595));
  List1_->setAutoFillBackground(true);
  // Long lines (a refused package, the version verdict) wrap instead of
  // running out of the box.
  List1_->setWordWrap(true);
  List1_->setTextElideMode(Qt::ElideNone);
  List1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Adjust lays the items out again whenever the list changes size, so wrapped lines are refitted
  // to the new width.
  List1_->setResizeMode(QListView::Adjust);

  auto* pay = button(canvas, "cmdPaySupport", QStringLiteral("Pay Support"), ui::twipRect(750, 3090, 1605, 330));
  pay->setToolTip(QStringLiteral("Clicking this button will take you to the Veskaro website where you can pay the "
                                 "annual support with a credit card."));
  auto* maker = button(canvas, "cmdFSweb", QStringLiteral("Tolvane Website"), ui::twipRect(750, 3525, 1605, 330));
  auto* family = button(canvas, "cmdCWweb", QStringLiteral("Veskaro Website"), ui::twipRect(750, 3975, 1605, 330));
  auto* fees = button(canvas, "cmdMBfee", QStringLiteral("Medicare Fees"), ui::twipRect(750, 4425, 1605, 330));
  // The address is read from s_ at the moment of the click, and openAddress() ignores an empty
  // one, so a site that is not configured leaves its button without effect.
  connect(pay, &QPushButton::clicked, this, [this] { openAddress(s_.settings.paymentPage); });
  connect(maker, &QPushButton::clicked, this, [this] { openAddress(s_.settings.makerSite); });
  connect(family, &QPushButton::clicked, this, [this] { openAddress(s_.settings.familySite); });
  connect(fees, &QPushButton::clicked, this, [this] {
    QString site = s_.settings.familySite;
    // The empty case must be caught here: once the path is appended the string is no longer empty
    // and openAddress() would try to open a bare path. Trailing slashes are removed first, so a
    // site ending in two slashes still gets just one before the path.
    if (site.isEmpty()) return;
    while (site.endsWith(QLatin1Char('/'))) site.chop(1);
    openAddress(site + QStringLiteral("/medicare-fees/"));
  });

  auto* frame = new QGroupBox(QStringLiteral("Update"), canvas);
  frame->setObjectName(QStringLiteral("Frame1"));
  frame->setGeometry(ui::twipRect(2775, 3015, 4665, 1860));
  // The position in this table is the button's index in opProg_ and, through the cast in
  // selectedOption(), the UpdateOption value. Reordering the rows would change which package a
  // caption installs.
  const struct {
    const char* text;
    QRect where;
    const char* tip;
  } options[4] = {
      {"Program", ui::twipRect(150, 360, 1035, 225), nullptr},
      {"Utilities", ui::twipRect(150, 675, 990, 225), nullptr},
      // The two long captions get the room up to the buttons: our face is wider than the one the sizes were set for.
      {"ICD Mapper Program (2018)", ui::twipRect(150, 1020, 2790, 225), "Update includes the 2017 tabular list."},
      {"ICD-10 Code List (2018)", ui::twipRect(165, 1395, 2775, 225),
       "Updated ICD-10 code list - update will overwrite your current code list."},
  };
  for (int i = 0; i < 4; ++i) {
    // Radio buttons with the same parent exclude each other, so the shared frame is what keeps
    // more than one option from being checked.
    opProg_[i] = new QRadioButton(QString::fromLatin1(options[i].text), frame);
    opProg_[i]->setObjectName(QStringLiteral("opProg_%1").arg(i));
    opProg_[i]->setGeometry(options[i].where);
    if (options[i].tip) opProg_[i]->setToolTip(QString::fromLatin1(options[i].tip));
  }
  opProg_[0]->setChecked(true);

  cmdOK_ = button(frame, "cmdOK", QStringLiteral("Update"), ui::twipRect(2970, 285, 1425, 330));
  cmdCan_ = button(frame, "cmdCan", QStringLiteral("&Cancel"), ui::twipRect(2970, 720, 1425, 330));
  // Qt gives default buttons their Enter behaviour only inside dialogs. In this main window the
  // shortcuts below do that work.
  cmdOK_->setDefault(true);
  connect(cmdOK_, &QPushButton::clicked, this, [this] { update_.run(); });
  connect(cmdCan_, &QPushButton::clicked, this, &QWidget::close);
  // Enter presses "Update" and Escape "&Cancel" wherever the focus is.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // Return is the main key and Enter the one on the keypad, so each needs its own shortcut. The
    // shortcut belongs to the window and still fires while the button is disabled, hence the
    // check.
    connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this, [this] {
      if (cmdOK_->isEnabled()) cmdOK_->click();
    });
  }
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, [this] {
    if (cmdCan_->isEnabled()) cmdCan_->click();
  });

  // Created after the canvas children have their design geometry, which is what the scaling starts
  // from.
  new ProportionalResizer(canvas, design);
  column->addWidget(canvas, 1);

  auto* picture = new QWidget(central);
  picture->setObjectName(QStringLiteral("Picture1"));
  // The strip keeps this height when the window grows; the canvas above has the stretch factor and
  // takes the extra space.
  picture->setFixedHeight(ui::px(600));
  picture->setAutoFillBackground(true);
  QPalette cyan = picture->palette();
  cyan.setColor(QPalette::Window, QColor(0x00, 0xFF, 0xFF));
  // The label's text on the fixed cyan: black, whatever the desktop's text colour.
  cyan.setColor(QPalette::WindowText, Qt::black);
  picture->setPalette(cyan);
  auto* strip = new QHBoxLayout(picture);
  strip->setContentsMargins(ui::px(60), ui::px(105), ui::px(60), ui::px(105));
  auto* label = new QLabel(QStringLiteral("New Phone Number: ") + s_.settings.makerPhone, picture);
  label->setObjectName(QStringLiteral("Label1"));
  label->setAlignment(Qt::AlignCenter);
  QFont bold = ui::designFont(12, QFont::Bold);
  label->setFont(bold);
  label->setToolTip(QStringLiteral("We have moved and have a new phone number. ") + s_.settings.makerOldPhone +
                    QStringLiteral(" is currently a cell phone that forwards to this number. Please use the new number."));
  strip->addWidget(label);
  column->addWidget(picture);
  setCentralWidget(central);

  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(true);
  panel1_ = new QLabel(bar);
  panel1_->setObjectName(QStringLiteral("StatusBar1_Panel_1"));
  panel2_ = new QLabel(bar);
  panel2_->setObjectName(QStringLiteral("StatusBar1_Panel_2"));
  bar->addWidget(panel1_);
  // The stretch factor gives the folder path the remaining width, while the version panel keeps
  // its natural size.
  bar->addWidget(panel2_, 1);

  resize(ui::px(7605), ui::px(5955));
  // The window is centred in the area left free by task bars and docks, using the size set just
  // above. Without a primary screen the placement is left to the window system.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frameRect = geometry();
    frameRect.moveCenter(screen->availableGeometry().center());
    move(frameRect.topLeft());
  }
}

void UpDateProg::buildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  // Adds one entry and returns its action. The caller keeps the pointer just for entries that are
  // enabled or disabled later; the menu shows the others without a member here.
  const auto entry = [&](const char* name, const QString& caption, auto handler) {
    QAction* action = file->addAction(caption);
    action->setObjectName(QLatin1String(name));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  const auto separator = [&](const char* name) { file->addSeparator()->setObjectName(QLatin1String(name)); };

  mnuZip_ = entry("mnuZip", "Restore Backup ...", [this] { maintenance_.startCompanion(Companion::RestoreBackup); });
  mnuRename_ = entry("mnuRename", "File Utility ...", [this] { maintenance_.startCompanion(Companion::FileUtility); });
  mnuUpload_ = entry("mnuUpload", "Upload ...", [this] { maintenance_.startCompanion(Companion::Upload); });
  mnuFennick_ = entry("mnuFennick", "Fennick ...", [this] { maintenance_.startCompanion(Companion::Fennick); });
  entry("mnuCkPRN", "Check Printers ...", [this] { maintenance_.checkPrinters(); });
  mnuDELprn_ = entry("mnuDELprn", "Delete Printers.dbf ...", [this] { maintenance_.deletePrinterTable(); });
  entry("mnuDelLog", "Delete C4.log File ...", [this] { maintenance_.deleteEngineLog(); });
  entry("mnuCkConnect", "Check for Internet Connection ", [this] { maintenance_.checkConnection(); });
  separator("mnuBar01");
  entry("mnuVersion", "Check Current Version", [this] { versionCheck_.run(); });
  separator("Bar01");
  mnuActive_ = entry("mnuActive", "Update ActiveX controls ...", [this] { maintenance_.startCompanion(Companion::ActiveX); });
  entry("mnuUtil", "Update Utilities ...", [this] { updateUtilities(); });
  entry("mnuNew", "New Install ...", [this] { update_.newInstall(); });
  entry("mnuStandard", "Standard Process Vitamins ...", [this] { update_.standardVitamins(); });
}

void UpDateProg::startUp() {
  // This runs inside the constructor, so the FTP client has its server settings before a user can
  // start any command.
  s_.ftp.configure(toFtpSettings(s_.settings));
  // The developer flag was fixed when the window was made (developerMode_).
  applicationPrinter_.name = s_.printers.defaultPrinterName();

  panel1_->setText(QStringLiteral("Version ") + kUpdaterVersion + QLatin1Char(' '));
  panel2_->setText(QDir::toNativeSeparators(s_.programFolder) + QStringLiteral("  "));

  // The checks below look in the work folder and only ever disable. An entry is therefore offered
  // unless its program is found to be absent at start-up; the folder is not checked again later.
  const QString& here = s_.workFolder;
  if (!programExists(here, QStringLiteral("okv.exe"))) {
    opProg_[0]->setEnabled(false);
    opProg_[1]->setEnabled(false);
  }
  if (!programExists(here, QStringLiteral("Mendrel.exe"))) {
    opProg_[2]->setEnabled(false);
    opProg_[3]->setEnabled(false);
  }
  if (!fileExists(here, QStringLiteral("PRINTERS.DBF"))) mnuDELprn_->setEnabled(false);
  if (!programExists(here, QStringLiteral("Restorix.exe"))) mnuZip_->setEnabled(false);
  if (!programExists(here, QStringLiteral("Rename.exe"))) mnuRename_->setEnabled(false);
  if (!programExists(here, QStringLiteral("Upload.exe"))) mnuUpload_->setEnabled(false);
  if (!programExists(here, QStringLiteral("fennick.exe"))) mnuFennick_->setEnabled(false);
  if (!programExists(here, QStringLiteral("okvactivex.exe"))) mnuActive_->setEnabled(false);
  // Utilities are offered only through "Update Utilities ...".
  opProg_[1]->setEnabled(false);
}

void UpDateProg::openAddress(const QString& address) {
  if (!address.isEmpty()) s_.opener.open(address);
}

// The dialog lives on the stack and is destroyed on return, so a runner must finish with it before
// returning and must not keep the reference. The dialog writes its printer choice straight into
// applicationPrinter_.
void UpDateProg::openPrintersDialog() {
  UpdatePrnLst dialog(s_.printers, applicationPrinter_, s_.dialogs, this);
  runPrintersDialog_(dialog);
}

// Starts no update itself. It lifts the block that startUp() puts on the Utilities option and
// selects it, which unchecks the other three; the user then presses Update. The option stays
// available until the window closes.
void UpDateProg::updateUtilities() {
  opProg_[1]->setEnabled(true);
  opProg_[1]->setChecked(true);
}

void UpDateProg::appendLog(const QString& line) {
  List1_->addItem(line);
  // Scrolling comes before the repaint, so the frame painted at once already shows the new line.
  List1_->scrollToBottom();
  // Commands run inside one click; paint now so the user sees each step.
  List1_->repaint();
}

void UpDateProg::clearLog() { List1_->clear(); }

void UpDateProg::setLogColour(LogColour colour) {
  QPalette palette = List1_->palette();
  // The application's palette for this kind of widget is used, not the list's own. After a Red
  // call the list's own Base is red, so reading it for Normal would leave the log red.
  const Colours colours = coloursOf(colour, QApplication::palette(List1_));
  palette.setColor(QPalette::Base, colours.background);
  palette.setColor(QPalette::Text, colours.text);
  List1_->setPalette(palette);
}

void UpDateProg::setBusy(bool busy) {
  // Qt keeps override cursors on a stack, so each push needs one pop. With this check the calls
  // true, true, false push once and pop once, and a stray false cannot remove a cursor set
  // elsewhere.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

// The Enter and Escape shortcuts test these same two buttons, so disabling them silences the keys
// as well.
void UpDateProg::setCommandButtonsEnabled(bool enabled) {
  cmdOK_->setEnabled(enabled);
  cmdCan_->setEnabled(enabled);
}

// Reverses the disabling done by startUp() when okvactivex.exe was not in the work folder.
void UpDateProg::enableActiveXEntry() { mnuActive_->setEnabled(true); }

// The index of the checked button is the enum value: with the third button checked, i is 2 and the
// result is UpdateOption 2. Program is the answer if none is checked.
UpdateOption UpDateProg::selectedOption() const {
  for (int i = 0; i < 4; ++i) {
    if (opProg_[i]->isChecked()) return static_cast<UpdateOption>(i);
  }
  return UpdateOption::Program;
}

}  // namespace updater
