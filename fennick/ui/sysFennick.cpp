#include "sysFennick.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>

#include "dbsupport/DBsupport.h"
#include "codebase/CodeBase.h"
#include "fennick/core/DataFolder.h"
#include "DriveList.h"
#include "fennick/core/FileNames.h"
#include "FolderList.h"
#include "InputBlocker.h"
#include "RepairForm.h"
#include "ui/Dialogs.h"
#include "support/Support.h"
#include "fennick/core/SafeSwap.h"
#include "ui/Twips.h"
#include "sysRepair.h"

namespace fennick {
namespace {

constexpr int kProgressSteps = 1000;
constexpr int kPaintEveryMs = 40;

}  // namespace

sysFennick::sysFennick(FennickSetup setup, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)),
      session_(setup_.programFolder) {
  setObjectName("sysFennick");
  setWindowTitle("Fennick");
  buildControls();
  buildMenu();
  // Only now does the size hint count the menu bar.
  setFixedSize(sizeHint());
  sincePaint_.start();
}

sysFennick::~sysFennick() {
  if (busy_) QApplication::restoreOverrideCursor();
}

void sysFennick::buildControls() {
  auto* client = new QWidget(this);
  setCentralWidget(client);

  dir1_ = new FolderList(client);
  dir1_->setObjectName("Dir1");
  dir1_->setGeometry(ui::twipRect(105, 120, 2910, 2565));
  file1_ = new QListWidget(client);
  file1_->setObjectName("File1");
  file1_->setGeometry(ui::twipRect(3225, 105, 1860, 3015));
  drive1_ = new QComboBox(client);
  drive1_->setObjectName("Drive1");
  drive1_->setGeometry(ui::twipRect(120, 2820, 2910, 315));
  drive1_->addItems(setup_.drives.isEmpty() ? driveMountPoints() : setup_.drives);
  progressBar1_ = new QProgressBar(client);
  progressBar1_->setObjectName("ProgressBar1");
  progressBar1_->setGeometry(ui::twipRect(135, 3255, 4935, 315));
  progressBar1_->setRange(0, kProgressSteps);
  progressBar1_->setValue(0);
  progressBar1_->setTextVisible(false);

  auto* frame1 = new QGroupBox("memo file", client);
  frame1->setObjectName("Frame1");
  frame1->setGeometry(ui::twipRect(135, 3645, 4935, 750));
  const char* captions[4] = {"compress", "don't compress", "recover", "delete"};
  for (int i = 0; i < 4; ++i) {
    option_[i] = new QRadioButton(captions[i], frame1);
    option_[i]->setObjectName(QString("Option%1").arg(i + 1));
  }
  // Left to right, each as wide as its caption needs, the room left over
  // shared out between them. The group keeps its width; where the font at
  // hand is too wide for the four captions, they take a smaller size of it
  // rather than be cut.
  const int margin = 6;
  const auto captionsWidth = [&] {
    int width = 0;
    for (QRadioButton* option : option_) width += option->sizeHint().width();
    return width;
  };
  QFont captionFont = frame1->font();
  while (captionsWidth() + 2 * margin + 3 * 2 > frame1->width() && captionFont.pointSizeF() > 6.5) {
    captionFont.setPointSizeF(captionFont.pointSizeF() - 0.5);
    for (QRadioButton* option : option_) option->setFont(captionFont);
  }
  const int gap = std::max(2, (frame1->width() - 2 * margin - captionsWidth()) / 3);
  for (int i = 0, x = margin; i < 4; ++i) {
    const QSize hint = option_[i]->sizeHint();
    option_[i]->setGeometry(x, (frame1->height() + 10 - hint.height()) / 2, hint.width(), hint.height());
    x += hint.width() + gap;
  }
  option_[0]->setChecked(true);
  option_[2]->setToolTip("Attempt to recover memo file by appending a space to the note.");
  option_[3]->setToolTip("Delete all the memo files.");

  cmdOK_ = new QPushButton("&OK", client);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(ui::twipRect(1080, 4575, 1425, 330));
  cmdOK_->setDefault(true);
  cmdOK_->setAutoDefault(true);
  cmdCan_ = new QPushButton("&Quit", client);
  cmdCan_->setObjectName("cmdCan");
  cmdCan_->setGeometry(ui::twipRect(2685, 4575, 1425, 330));
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cmdCan_, &QPushButton::click);

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    panel_[i] = new QLabel(bar);
    panel_[i]->setObjectName(QString("StatusBar1_Panel%1").arg(i + 1));
    bar->addWidget(panel_[i], 1);
  }
  setStatusBar(bar);
  fitPanels(bar);

  // The inner size holds the status bar along the bottom, below the buttons;
  // a status bar too tall for the room under them makes the window a little taller.
  const int buttonsBottom = cmdOK_->geometry().bottom() + 1;
  client->setFixedSize(ui::px(5250), std::max(ui::px(5370) - bar->sizeHint().height(), buttonsBottom + 4));

  setTabOrder(cmdOK_, cmdCan_);
  setTabOrder(cmdCan_, dir1_);
  setTabOrder(dir1_, file1_);
  setTabOrder(file1_, drive1_);
  setTabOrder(drive1_, option_[0]);
  for (int i = 0; i < 3; ++i) setTabOrder(option_[i], option_[i + 1]);

  connect(dir1_, &FolderList::pathChanged, this, [this](const QString& f) { showFolder(f); });
  connect(drive1_, &QComboBox::activated, this, [this](int index) { driveChosen(index); });
  connect(cmdOK_, &QPushButton::clicked, this, [this] { okClicked(); });
  connect(cmdCan_, &QPushButton::clicked, this, &QWidget::close);
}

void sysFennick::fitPanels(QStatusBar* bar) {
  // Each panel is as wide as the longest text it shows in daily use (a record
  // number of seven digits, a pending truncation of four); where the three do
  // not fit the window's width in the font at hand, they take a smaller size.
  const QStringList longest[3] = {
      {"Record No: " + QString::fromStdString(fmtNumber("1234567", "##########")), "Compressing Memo File",
       "Checking file header "},
      {"Patient No: 12345", "Wait ..."},
      {"Truncate 1234 records.  "}};
  const int room = ui::px(5250) - 16;  // less the status bar's margins and spacing
  QFont font = bar->font();
  int need[3] = {};
  for (;;) {
    const QFontMetrics metrics(font);
    int total = 0;
    for (int i = 0; i < 3; ++i) {
      need[i] = 0;
      for (const QString& text : longest[i]) need[i] = std::max(need[i], metrics.horizontalAdvance(text) + 6);
      total += need[i];
    }
    if (total <= room || font.pointSizeF() <= 6.5) break;
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  for (int i = 0; i < 3; ++i) {
    panel_[i]->setFont(font);
    panel_[i]->setMinimumWidth(need[i]);
  }
}

void sysFennick::buildMenu() {
  QMenu* mnuFile = menuBar()->addMenu("&File");
  mnuFile->setObjectName("mnuFile");
  QAction* mnuRepair = mnuFile->addAction("Memo Repair ...");
  mnuRepair->setObjectName("mnuRepair");
  QAction* mnuTruncate = mnuFile->addAction("Truncate Records ...");
  mnuTruncate->setObjectName("mnuTruncate");
  mnuRform_ = mnuFile->addAction("Repair Form ...");
  mnuRform_->setObjectName("mnuRform");
  connect(mnuRepair, &QAction::triggered, this, [this] { openMemoRepair(); });
  connect(mnuTruncate, &QAction::triggered, this,
          [this] { askTruncateCount(truncate_, *setup_.dialogs, *this); });
  connect(mnuRform_, &QAction::triggered, this, [this] { openRepairForm(); });
}

bool sysFennick::startUp() {
  setPanel(1, kVersionText);
  if (!session_.startEngine()) {
    setup_.dialogs->messageBox("Unable to initilize code basic", ui::Icon::Stop, ui::Buttons::Ok, "Fennick");
    return false;
  }
  // A swap that cannot be finished is reported when OK is pressed.
  if (const auto pending = session_.openDataFolder(); pending.kind == PendingSwapOutcome::Kind::Rejected)
    tellRejectedJournal(session_.dataFolder(), pending, *setup_.dialogs);
  // Empty lists alone would leave the user guessing: the box says which
  // folder is missing or unreadable and what to do. The rest of the start is
  // skipped, as before.
  if (!session_.dataFolderProblem().empty()) {
    setup_.dialogs->messageBox(session_.dataFolderProblem(), ui::Icon::Exclamation);
    return true;
  }
  if (!dir1_->setPath(QString::fromStdString(session_.dataFolder()))) return true;
  // Told now, rather than by a repair that stops half way.
  if (!session_.writeProblem().empty()) setup_.dialogs->messageBox(session_.writeProblem(), ui::Icon::Exclamation);
  if (!session_.repairFormAvailable()) mnuRform_->setEnabled(false);
  return true;
}

void sysFennick::closeEvent(QCloseEvent* event) {
  session_.release();
  event->accept();
}

void sysFennick::showFolder(const QString& folder) {
  // The drive list follows the folder list, and remembers the folder as its
  // drive's current one.
  QStringList drives;
  for (int i = 0; i < drive1_->count(); ++i) drives << drive1_->itemText(i);
  const int drive = driveIndexOf(drives, folder);
  if (drive >= 0) {
    drive1_->setCurrentIndex(drive);
    folderOnDrive_[drives[drive]] = folder;
  }
  refreshFileList();
  if (file1_->count() > 0) file1_->setCurrentRow(0);
}

void sysFennick::refreshFileList() {
  const QString keep = file1_->currentItem() ? file1_->currentItem()->text() : QString();
  file1_->clear();
  const QDir here(dir1_->path());
  for (const QString& name : here.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
    if (isTableFileName(name.toStdString())) file1_->addItem(name);
  if (!keep.isEmpty()) {
    const auto found = file1_->findItems(keep, Qt::MatchExactly);
    if (!found.isEmpty()) file1_->setCurrentItem(found.first());
  }
}

void sysFennick::driveChosen(int index) {
  const QString root = drive1_->itemText(index);
  // The folder list moves to the drive's current folder: the folder last shown
  // on it, else its root. Mount points nest ("/" holds every other), so a
  // folder is on the drive whose mount point is its nearest ancestor.
  QStringList drives;
  for (int i = 0; i < drive1_->count(); ++i) drives << drive1_->itemText(i);
  const int here = driveIndexOf(drives, dir1_->path());
  if (here == index) return;
  const QString remembered = folderOnDrive_.value(root);
  if ((remembered.isEmpty() || driveIndexOf(drives, remembered) != index || !dir1_->setPath(remembered)) &&
      !dir1_->setPath(root)) {
    // A drive that cannot be read: the list goes back to where the folders are.
    if (here >= 0) drive1_->setCurrentIndex(here);
  }
}

void sysFennick::okClicked() {
  blocker_ = std::make_unique<InputBlocker>(this);
  runOkOperation(truncate_, *setup_.dialogs, *this);
  blocker_.reset();
}

void sysFennick::openMemoRepair() {
  sysRepair dialog(setup_.programFolder, QDir::currentPath().toStdString(), *setup_.dialogs, *setup_.starter, this);
  dialog.exec();
}

void sysFennick::openRepairForm() {
  RepairForm dialog(setup_.programFolder, setup_.commandLog, *setup_.dialogs, *setup_.starter, this);
  dialog.exec();
}

void sysFennick::setPanel(int panel, const std::string& text) {
  if (panel >= 1 && panel <= 3) panel_[panel - 1]->setText(QString::fromStdString(text));
}

void sysFennick::setProgress(float fraction) {
  progressBar1_->setValue(static_cast<int>(fraction * kProgressSteps + 0.5f));
  // The copy runs on this thread: let the window paint now and then.
  if (sincePaint_.elapsed() >= kPaintEveryMs) {
    QCoreApplication::processEvents();
    sincePaint_.restart();
  }
}

void sysFennick::setBusyPointer(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

std::string sysFennick::fileListFolder() { return dir1_->path().toStdString(); }

std::optional<std::string> sysFennick::selectedFile() {
  const QListWidgetItem* item = file1_->currentItem();
  if (item == nullptr || !item->isSelected()) return std::nullopt;
  return item->text().toStdString();
}

MemoMode sysFennick::memoMode() {
  if (option_[1]->isChecked()) return MemoMode::DontCompress;
  if (option_[2]->isChecked()) return MemoMode::Recover;
  if (option_[3]->isChecked()) return MemoMode::Delete;
  return MemoMode::Compress;
}

void sysFennick::setInputEnabled(bool enabled) {
  file1_->setEnabled(enabled);
  cmdOK_->setEnabled(enabled);
  cmdCan_->setEnabled(enabled);
}

}  // namespace fennick
