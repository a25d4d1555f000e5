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

#include <cstdio>

#include "CodeBase/CodeBase.h"
#include "DBsupport/DBsupport.h"
#include "DataFolder.h"
#include "DriveList.h"
#include "FennickConfig.h"
#include "FileNames.h"
#include "FolderList.h"
#include "InputBlocker.h"
#include "RepairForm.h"
#include "SafeSwap.h"
#include "Support/Dialogs.h"
#include "Support/Support.h"
#include "sysRepair.h"

namespace fennick {
namespace {

// Positions are kept in the design's twips: 15 to a pixel at the usual 96 dpi.
QRect twips(int left, int top, int width, int height) {
  return QRect(left / 15, top / 15, width / 15, height / 15);
}

constexpr int kProgressSteps = 1000;
constexpr int kPaintEveryMs = 40;

}  // namespace

sysFennick::sysFennick(FennickSetup setup, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      setup_(std::move(setup)) {
  setObjectName("sysFennick");
  setWindowTitle("Fennick");
  buildControls();
  buildMenu();
  sincePaint_.start();
}

sysFennick::~sysFennick() {
  if (busy_) QApplication::restoreOverrideCursor();
}

void sysFennick::buildControls() {
  auto* client = new QWidget(this);
  client->setFixedSize(5250 / 15, 5370 / 15 - 22);
  setCentralWidget(client);

  dir1_ = new FolderList(client);
  dir1_->setObjectName("Dir1");
  dir1_->setGeometry(twips(105, 120, 2910, 2565));
  file1_ = new QListWidget(client);
  file1_->setObjectName("File1");
  file1_->setGeometry(twips(3225, 105, 1860, 3015));
  drive1_ = new QComboBox(client);
  drive1_->setObjectName("Drive1");
  drive1_->setGeometry(twips(120, 2820, 2910, 315));
  drive1_->addItems(driveMountPoints());
  progressBar1_ = new QProgressBar(client);
  progressBar1_->setObjectName("ProgressBar1");
  progressBar1_->setGeometry(twips(135, 3255, 4935, 315));
  progressBar1_->setRange(0, kProgressSteps);
  progressBar1_->setValue(0);
  progressBar1_->setTextVisible(false);

  auto* frame1 = new QGroupBox("memo file", client);
  frame1->setObjectName("Frame1");
  frame1->setGeometry(twips(135, 3645, 4935, 750));
  const char* captions[4] = {"compress", "don't compress", "recover", "delete"};
  for (int i = 0; i < 4; ++i) {
    option_[i] = new QRadioButton(captions[i], frame1);
    option_[i]->setObjectName(QString("Option%1").arg(i + 1));
    option_[i]->setGeometry(8 + i * 80, 20, 78, 22);
  }
  option_[0]->setChecked(true);
  option_[2]->setToolTip("Attempt to recover memo file by appending a space to the note.");
  option_[3]->setToolTip("Delete all the memo files.");

  cmdOK_ = new QPushButton("&OK", client);
  cmdOK_->setObjectName("cmdOK");
  cmdOK_->setGeometry(twips(1080, 4575, 1425, 330));
  cmdOK_->setDefault(true);
  cmdOK_->setAutoDefault(true);
  cmdCan_ = new QPushButton("&Quit", client);
  cmdCan_->setObjectName("cmdCan");
  cmdCan_->setGeometry(twips(2685, 4575, 1425, 330));
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, cmdCan_, &QPushButton::click);

  auto* bar = new QStatusBar(this);
  bar->setObjectName("StatusBar1");
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 3; ++i) {
    panel_[i] = new QLabel(bar);
    panel_[i]->setObjectName(QString("StatusBar1_Panel%1").arg(i + 1));
    bar->addWidget(panel_[i], i == 0 ? 2 : 1);
  }
  setStatusBar(bar);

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
  setFixedSize(sizeHint());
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
  engineHandle = code4initVB();
  if (engineHandle == nullptr) {
    setup_.dialogs->messageBox("Unable to initilize code basic", MsgIcon::Stop, MsgButtons::OK, "Fennick");
    engineReleased_ = true;
    return false;
  }
  code4errDefaultUnique(engineHandle, r4unique);
  code4accessMode(engineHandle, OPEN4DENY_WRITE);
  if (const auto log = findFileIgnoringCase("", "C4.LOG")) std::remove(log->c_str());

  dataFolder_ = findDataFolder(setup_.programFolder);
  // A swap cut short last time is finished before anything looks at the tables.
  finishPendingSwap(dataFolder_);
  if (!dir1_->setPath(QString::fromStdString(dataFolder_))) return true;  // the rest is skipped silently
  const std::string dosbox = withTrailingSeparator(setup_.programFolder) + FENNICK_DOSBOX_PROGRAM;
  if (!fileExists(dosbox)) mnuRform_->setEnabled(false);
  return true;
}

void sysFennick::closeEvent(QCloseEvent* event) {
  if (!engineReleased_) {
    code4initUndo(engineHandle);
    engineHandle = nullptr;
    engineReleased_ = true;
  }
  event->accept();
}

void sysFennick::showFolder(const QString&) {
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
  // The folder list moves to the drive's current folder: the one we are in when
  // it is on that drive, else the drive's root.
  const QString here = dir1_->path();
  if (here == root || here.startsWith(root.endsWith('/') ? root : root + "/")) return;
  dir1_->setPath(root);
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
