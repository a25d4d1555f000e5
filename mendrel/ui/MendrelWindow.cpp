/*
 * Builds the main window and connects its controls to the routines that search, list and change
 * the mapping table. The constructor only lays out widgets; startUp must follow, since it starts
 * the engine, opens the mapping and fills the list. A lookup carries the typed code through
 * lookupIcd9 to the result boxes. On the list page readDxList fills the model and recNos_
 * together, and edit or delete turns the selected row into a record number through recNos_, then
 * refills the list. The refreshing_ flag ties it together: while a refill runs, other actions are
 * dropped or noted for its end.
 */
#include "MendrelWindow.h"

#include "ui/AnsiText.h"
#include "dbsupport/DBsupport.h"
#include "ui/Dialogs.h"
#include "ui/MaskKeyFilter.h"
#include "support/Support.h"
#include "mendrel/core/chapters.h"
#include "mendrel/core/documents.h"
#include "mendrel/core/file_failures.h"
#include "mendrel/core/gem_notes.h"
#include "mendrel/core/dx_list.h"
#include "mendrel/core/lookup.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/rename_updater.h"
#include "mendrel/core/session.h"
#include "mendrel/core/mapper/mapper.h"
#include "mendrel/ui/BackwardPage.h"
#include "mendrel/ui/DxHeading.h"
#include "mendrel/ui/DxListModel.h"
#include "mendrel/ui/Icd10Edit.h"
#include "mendrel/ui/IcdAbout.h"
#include "mendrel/ui/fitted_fonts.h"
#include "mendrel/ui/fixed_colours.h"
#include "ui/Twips.h"
#include "ui/Fonts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>

#include <cstdlib>

namespace mendrel {
namespace {

// One way of typing an ICD-9 code. The blank has the same length as the mask and keeps only its
// dot, so the place of a leading "E" or "V" starts as a space too: "E###.#" goes with four spaces,
// the dot and one space.
struct CodeForm {
  const char* caption;
  const char* mask;
  const char* blank;
};
// The position here is also the index into opMask_ and the button's id in its group, so the order
// must match the three options on the page.
constexpr CodeForm kCodeForms[] = {
    {"5 digit", "###.##", "   .  "},
    {"E codes", "E###.#", "    . "},
    {"V codes", "V##.#U", "   .  "},
};

// Tops of the region options by index (options 2 and 3 stand swapped on screen).
constexpr int kRegionTops[] = {270, 540, 1110, 810, 1395, 1695, 2010, 2295, 2595, 2880, 3180, 3495, 3795, 4140};

// The ICD-9 box's text as the table holds codes. A character that no table
// can hold (the free "U" places take anything) matches no stored code, so it
// stands as "?" here and the lookup finds nothing for it.
std::string codeText(const QString& s) {
  // The usual case converts the whole text at once; the loop below runs only when some character
  // has no counterpart in the table's character set.
  if (auto stored = toAnsi(s)) return *stored;
  std::string lossy;
  // Going by whole code points makes a character outside the basic plane, stored as two QChars,
  // become one "?" instead of two.
  for (const char32_t c : s.toUcs4()) {
    const auto b = toAnsi(QString::fromUcs4(&c, 1));
    lossy += b ? *b : std::string("?");
  }
  return lossy;
}

QRadioButton* option(QWidget* parent, const QString& name, const QString& text, QRect where) {
  auto* o = new QRadioButton(text, parent);
  o->setObjectName(name);
  o->setGeometry(where);
  return o;
}

// Override cursors stack in Qt, so one restore might uncover another wait cursor. The loop empties
// the stack, which also makes a second call harmless: readDxList passes this function to
// readDxRecords and calls it again itself at the end.
void restorePointer() {
  while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
}

}  // namespace

MendrelWindow::MendrelWindow(ProgramState& state, ui::Dialogs& dialogs, shell::DocumentOpener& opener,
                             std::function<CODE4()> initEngine, QWidget* parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                      Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      state_(state),
      dialogs_(dialogs),
      opener_(opener),
      session_(state, std::move(initEngine)) {
  setObjectName(QStringLiteral("mendrel"));
  setFont(ui::designFont());
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  setFixedSize(ui::twipSize(11475, 6480));
  buildMenu();
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("SSTab1"));
  tabs_->addTab(buildMapperPage(), QStringLiteral("ICD 9 to 10 mapper"));
  tabs_->addTab(buildEditorPage(), QStringLiteral("ICD Editor"));
  // The page gets functions instead of values: the notes are then created only when first asked
  // for, and refreshing_ is read at the moment of each call, not copied now.
  backward_ = new BackwardPage([this]() -> GemNotes& { return gemNotes(); }, dialogs_, [this] { return refreshing_; });
  tabs_->addTab(backward_, QStringLiteral("ICD 10 to 9"));
  setCentralWidget(tabs_);
  recNos_.assign(11, 0);
}

// Covers a window destroyed without having been closed. After a normal close the shutDown_ flag
// turns this second call into a no-op.
MendrelWindow::~MendrelWindow() { shutdown(); }

void MendrelWindow::buildMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("mnuFile"));
  auto entry = [&](const char* name, const char* caption, auto action) {
    QAction* a = file->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    // The refresh check sits in this shared wrapper, so an entry added through it is covered
    // without its own test. That includes "&Quit", which is dropped during a refresh, whereas
    // closing by the title bar is remembered in closeEvent.
    connect(a, &QAction::triggered, this, [this, action] {
      if (!refreshing_) action();
    });
    return a;
  };
  auto separator = [&](const char* name) {
    QAction* a = file->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  auto document = [this](Document d) {
    // The document is captured by value because the outer call has returned by the time of the
    // click. The folder is read from state_ at the click, so a value set after the menu was built
    // still counts.
    return [this, d] { openReferenceDocument(d, state_.docFolder, dialogs_, opener_); };
  };
  mnuAdd_ = entry("mnuAdd", "Add Diagnosis ...", [this] { addDiagnosis(); });
  mnuEdit_ = entry("mnuEdit", "Edit Diagnosis ...", [this] { icdEditDelete(0); });
  mnuDel_ = entry("mnuDel", "Delete Diagnosis ...", [this] { icdEditDelete(-1); });
  separator("Bar03");
  mnuPRN_ = entry("mnuPRN", "Print Routine", [] { developerTrap(); });
  entry("mnu2018_TabList", "Tabular List", document(Document::TabularList));
  entry("mnu2018_OffGuide", "Official Guidelines", document(Document::Guidelines));
  entry("mnuFY18MBdxList", "Medicare Diagnosis List", document(Document::MedicareList));
  entry("mnuCata", "Diagnosis Categories ...", document(Document::Categories));
  separator("mnuBar10");
  entry("mnuFY15_tabular", "Tabular Code List (demo)", document(Document::DemoTabular));
  entry("mnuAlpha", "Alphabetical Code List (demo)", document(Document::DemoAlphabetical));
  bar4_ = separator("Bar4");
  entry("mnuAbout", "About ...", [this] { showAbout(); });
  separator("Bar02");
  entry("mnuExit", "&Quit", [this] { close(); });
}

QWidget* MendrelWindow::buildMapperPage() {
  auto* page = new QWidget;
  auto* frame = new QFrame(page);
  // startUp looks this frame up by its object name to remove the border, as it does "Frame2" on
  // the editor page. Renaming one here without changing startUp leaves its border in place, since
  // a failed search is skipped.
  frame->setObjectName(QStringLiteral("frameMapper"));
  frame->setGeometry(ui::px(120), ui::px(120), ui::px(11000), ui::px(4800));

  auto* frame1 = new QGroupBox(QStringLiteral("ICD-9"), frame);
  frame1->setObjectName(QStringLiteral("Frame1"));
  frame1->setGeometry(ui::twipRect(0, 0, 1260, 1995));
  txtICD9_ = new QLineEdit(frame1);
  txtICD9_->setObjectName(QStringLiteral("txtICD9"));
  txtICD9_->setGeometry(ui::twipRect(135, 345, 870, 330));
  txtICD9_->setFont(ui::fixedFont());
  txtICD9_->setToolTip(QStringLiteral("Enter the ICD 9 code to be mapped to ICD 10 code(s)."));
  txtICD9_->setText(QString::fromLatin1(kCodeForms[0].blank));
  setMaskTag(txtICD9_, QString::fromLatin1(kCodeForms[0].mask));
  const int tops[] = {840, 1185, 1530};
  const int widths[] = {780, 930, 930};
  auto* forms = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    opMask_[i] = option(frame1, QStringLiteral("opMask_%1").arg(i), QString::fromLatin1(kCodeForms[i].caption),
                        ui::twipRect(150, tops[i], widths[i] + 150, 270));  // room for Qt's larger indicator
    forms->addButton(opMask_[i], i);
    // The clicked signal is used because it does not fire on setChecked. Checking the first option
    // below therefore does not run chooseCodeForm, which would move the focus while the page is
    // still being built.
    connect(opMask_[i], &QRadioButton::clicked, this, [this, i] {
      if (!refreshing_) chooseCodeForm(i);
    });
  }
  opMask_[0]->setChecked(true);

  cmdOK_ = new QPushButton(QStringLiteral("->"), frame);
  cmdOK_->setObjectName(QStringLiteral("cmdOK"));
  cmdOK_->setGeometry(ui::twipRect(1365, 360, 420, 330));
  cmdOK_->setDefault(true);
  connect(cmdOK_, &QPushButton::clicked, this, [this] {
    if (!refreshing_) lookup();
  });

  list9_ = new QListWidget(frame);
  list9_->setObjectName(QStringLiteral("list9"));
  list9_->setGeometry(ui::twipRect(1965, 105, 6480, 255));
  list9_->setFont(ui::fixedFont());
  list9_->setStyleSheet(QString::fromLatin1(kGreyBox));
  list9_->setToolTip(QStringLiteral("The ICD-9 code matched plus it's ranking."));
  list9_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  listICD10_ = new QListWidget(frame);
  listICD10_->setObjectName(QStringLiteral("listICD10"));
  listICD10_->setGeometry(ui::twipRect(1965, 345, 6480, 4080));
  listICD10_->setFont(ui::fixedFont());
  // The box orders its items by text, so a row's position need not match the position of its line
  // in the lookup result.
  listICD10_->setSortingEnabled(true);
  listICD10_->setStyleSheet(QString::fromLatin1(kBlueList));
  listICD10_->setUniformItemSizes(true);

  lblKat_ = new QLabel(frame);
  lblKat_->setObjectName(QStringLiteral("lblKat"));
  lblKat_->setGeometry(ui::twipRect(1965, 4410, 6480, 240));
  lblKat_->setAutoFillBackground(true);
  lblKat_->setStyleSheet(QString::fromLatin1(kGreyBox));
  lblKat_->setFrameShape(QFrame::Box);
  lblKat_->setToolTip(QStringLiteral("Classification of diseases and injuries"));
  QStringList chapters;
  for (const std::string& label : icd9ChapterLabels()) chapters.append(fromAnsi(label));
  // The label indents its text by half an "x" inside its frame.
  lblKat_->setFont(fontFitting(ui::designFont(), chapters,
                               lblKat_->contentsRect().width() - QFontMetrics(ui::designFont()).horizontalAdvance('x')));

  // The button is the page's default: Enter runs the lookup wherever the focus
  // is on the page (a main window has no default button of its own).
  for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
    // Return and the keypad's Enter are different keys in Qt and need a shortcut each. Both go
    // through the button's click, so the refresh check in its handler holds for them as well.
    auto* enter = new QShortcut(key, page, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(enter, &QShortcut::activated, cmdOK_, &QPushButton::click);
  }

  // Key preview: the box's keys go through maskKey; this window's filter runs
  // first so Enter reaches the default button (maskKey swallows it otherwise).
  auto* masks = new MaskKeyFilter(this);
  masks->attach(txtICD9_);
  // Qt runs the filter installed last first, so this call has to stay after attach.
  txtICD9_->installEventFilter(this);
  return page;
}

QWidget* MendrelWindow::buildEditorPage() {
  auto* page = new QWidget;
  auto* frame = new QFrame(page);
  frame->setObjectName(QStringLiteral("Frame2"));
  frame->setGeometry(ui::px(60), ui::px(60), ui::px(11100), ui::px(5600));

  label1_ = new DxHeading(frame);
  label1_->setObjectName(QStringLiteral("Label1"));
  label1_->setGeometry(ui::twipRect(0, 90, 7425, 255));
  // A view over the refresh's lines rather than a box of items: a big
  // practice's list fills in no time (see DxListModel).
  listDx_ = new QListView(frame);
  listDx_->setObjectName(QStringLiteral("ListDx"));
  listDx_->setGeometry(ui::twipRect(15, 315, 7425, 5205));
  listDx_->setFont(ui::fixedFont());
  listDx_->setUniformItemSizes(true);
  listDx_->setSelectionMode(QAbstractItemView::SingleSelection);
  listDx_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The view does not take ownership of a model set on it; having listDx_ as parent is what frees
  // this one.
  dxModel_ = new DxListModel(listDx_);
  listDx_->setModel(dxModel_);
  // A size below the captions': at it the column names are narrow enough for
  // blanks of one width to put every name over its column.
  QFont headingFont = ui::designFont();
  headingFont.setPointSize(7);
  label1_->setFont(headingFont);
  label1_->alignWith(*listDx_);
  connect(listDx_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && !refreshing_ && maintenanceAllowed()) icdEditDelete(0);
  });

  auto* frame3 = new QGroupBox(QStringLiteral("sort by"), frame);
  frame3->setObjectName(QStringLiteral("Frame3"));
  frame3->setGeometry(ui::twipRect(7530, 240, 3480, 975));
  const char* sorts[] = {"alphabetical", "icd 10", "icd 9"};
  const int sortLefts[] = {165, 1575, 2580};
  const int sortWidths[] = {1200, 795, 705};
  auto* sortGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    option2_[i] = option(frame3, QStringLiteral("Option2_%1").arg(i), QString::fromLatin1(sorts[i]),
                         ui::twipRect(sortLefts[i], 345, sortWidths[i] + 150, 260));
    sortGroup->addButton(option2_[i], i);
    // With clicked instead of toggled, one change of option asks for one refill, not two (one for
    // the option going off, one for the option coming on), and startUp can check a sort option
    // without starting a refill.
    connect(option2_[i], &QRadioButton::clicked, this, &MendrelWindow::optionChosen);
  }

  auto* frame4 = new QGroupBox(QStringLiteral("body region"), frame);
  frame4->setObjectName(QStringLiteral("Frame4"));
  frame4->setGeometry(ui::twipRect(7530, 960, 3480, 4590));
  auto* regionGroup = new QButtonGroup(this);
  // Options 0 to 12 stand for regions 1 to 13 and get their captions in startUp from the names
  // read there. Option 13 is "all" and is the one captioned here.
  for (int i = 0; i < 14; ++i) {
    const int width = (i >= 9 && i <= 11) ? 3300 : 3075;
    option1_[i] = option(frame4, QStringLiteral("Option1_%1").arg(i), i == 13 ? QStringLiteral("all") : QString(),
                         ui::twipRect(135, kRegionTops[i], width, 285));
    regionGroup->addButton(option1_[i], i);
    connect(option1_[i], &QRadioButton::clicked, this, &MendrelWindow::optionChosen);
  }
  // A region has to be checked before the first refill: with none checked selectedRegion reports
  // all regions. With this one the list opens on region 1.
  option1_[0]->setChecked(true);
  return page;
}

// True consumes the event, as for Enter, which must not go on to the key filter. False lets the
// box handle it as usual, so moving the cursor to the start on focus or mouse release comes on top
// of the normal handling.
bool MendrelWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched != txtICD9_) return false;
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      cmdOK_->click();
      return true;
    }
  } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonRelease) {
    txtICD9_->setCursorPosition(0);
  }
  return false;
}

void MendrelWindow::startUp() {
  state_.version = kVersion;
  session_.readDeveloperMode();
  // The page is chosen before currentChanged is connected, so pageChanged does not run in the
  // middle of start-up; currentPage_ is set by hand for the same reason.
  tabs_->setCurrentIndex(1);
  currentPage_ = 1;
  connect(tabs_, &QTabWidget::currentChanged, this, &MendrelWindow::pageChanged);
  for (QAction* a : {mnuAdd_, mnuEdit_, mnuDel_}) a->setEnabled(false);
  label1_->setFrameShape(QFrame::NoFrame);
  for (const char* name : {"frameMapper", "Frame2"}) {
    if (auto* f = findChild<QFrame*>(QString::fromLatin1(name))) f->setFrameShape(QFrame::NoFrame);
  }
  lblKat_->clear();
  if (!state_.devMode) mnuPRN_->setVisible(false);
  if (fileExists(executableName("Updater"))) renameUpdater("", dialogs_);

  if (const int failure = session_.startEngine(); failure != 0) terminationError(static_cast<std::int16_t>(failure));
  if (const int failure = session_.openMapping(); failure != 0) terminationError(static_cast<std::int16_t>(failure));
  // An account that cannot write the tables looks codes up and reads the
  // list; it is told so now rather than ended half way through a change.
  session_.checkWriteAccess();
  if (!maintenanceAllowed()) showReadOnly();

  // Must come before the first refill, because selectedSort falls back to ICD-9 order when no
  // option is checked.
  option2_[0]->setChecked(true);
  readDxList(0);

  std::vector<std::string> names;
  edit_ = new Icd10Edit(state_, dialogs_, this);
  if (const int failure = session_.readRegions(names); failure != 0) {
    terminationError(static_cast<std::int16_t>(failure));
  }
  // Option and combo entry are added under the same index, so combo index n means region n + 1.
  // addDiagnosis and icdEditDelete rely on this when they convert a region to a combo index.
  for (size_t n = 0; n < names.size(); ++n) {
    option1_[n]->setText(fromAnsi(names[n]));
    edit_->comboCat()->addItem(fromAnsi(names[n]));
  }
  edit_->comboCat()->setCurrentIndex(0);
  session_.findDocumentFolder();
  if (state_.devMode && !fileExists(executableName("fennick"))) bar4_->setVisible(false);
  restorePointer();
}

// The index is the page being entered and currentPage_ the one being left, which is why
// currentPage_ is updated only at the end.
void MendrelWindow::pageChanged(int index) {
  if (index == 0 && currentPage_ == 1) {
    for (QAction* a : {mnuAdd_, mnuEdit_, mnuDel_}) a->setEnabled(false);
    txtICD9_->setFocus();
  } else if (index == 1 && currentPage_ == 0) {
    for (QAction* a : {mnuAdd_, mnuEdit_, mnuDel_}) a->setEnabled(maintenanceAllowed());
    // The lookup page works on the same mapping table, so the index order that belongs to the
    // chosen sort is selected again on the way back to the list.
    if (state_.mapping != nullptr) selectDxTag(state_.mapping, static_cast<DxSort>(selectedSort()));
  } else if (index == 2) {
    for (QAction* a : {mnuAdd_, mnuEdit_, mnuDel_}) a->setEnabled(false);
    backward_->codeBox()->setFocus();
  }
  currentPage_ = index;
}

void MendrelWindow::chooseCodeForm(int index) {
  if (refreshing_) return;  // never inside a refresh
  list9_->clear();
  listICD10_->clear();
  lblKat_->clear();
  txtICD9_->setText(QString::fromLatin1(kCodeForms[index].blank));
  setMaskTag(txtICD9_, QString::fromLatin1(kCodeForms[index].mask));
  txtICD9_->setFocus();
  txtICD9_->setCursorPosition(0);
}

void MendrelWindow::lookup() {
  if (refreshing_) return;  // never inside a refresh
  const std::string code = codeText(txtICD9_->text());
  const auto first = code.find_first_not_of(' ');
  // Length from the first to the last non-blank character, with the dot counted, so three digits
  // make four. "250.  " gives 4 and passes; an untouched box holds only its dot, gives 1 and is
  // refused. Text of nothing but spaces gives 0, as find_first_not_of then finds no position.
  const size_t trimmed = first == std::string::npos ? 0 : code.find_last_not_of(' ') - first + 1;
  if (trimmed < 4) {
    dialogs_.messageBox("The ICD-9 code entered must be at least 3 digits.", ui::Icon::Exclamation,
                        ui::Buttons::Ok, "Veskaro");
    txtICD9_->setFocus();
    return;
  }
  list9_->clear();
  listICD10_->clear();
  lblKat_->clear();
  list9_->addItem(fromAnsi(code));
  int form = 0;
  for (int i = 0; i < 3; ++i) {
    if (opMask_[i]->isChecked()) form = i;
  }
  // The box is emptied for the next entry before the search runs. From here on the code exists
  // only in the local copy and in list9_, so the search must not read the box.
  txtICD9_->setText(QString::fromLatin1(kCodeForms[form].blank));
  txtICD9_->setFocus();
  txtICD9_->setCursorPosition(0);

  const LookupResult result = lookupIcd9(state_.mapping, code);
  switch (result.outcome) {
    case LookupResult::Outcome::NoMatch:
      // A code the CMS mapping knows but pairs with nothing is a real code
      // with no counterpart: it gets its chapter and says so, where a code
      // nobody knows says it was not found.
      if (gemNotes().forwardNoMap(code)) {
        listICD10_->addItem(QStringLiteral("No ICD-10 code corresponds (no map)"));
        if (const auto chapter = icd9Chapter(code)) lblKat_->setText(fromAnsi(*chapter));
      } else {
        listICD10_->addItem(QStringLiteral("No matching ICD-10 code found"));
      }
      return;
    case LookupResult::Outcome::SeekFailed:
      if (state_.devMode) developerTrap();
      return;
    case LookupResult::Outcome::Found:
      break;
  }
  // A code found in the table may still have no chapter. The label then stays empty, as cleared
  // above, and developer mode reports it.
  if (const auto chapter = icd9Chapter(code)) {
    lblKat_->setText(fromAnsi(*chapter));
  } else if (state_.devMode) {
    developerTrap();
  }
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(result.lines.size()));
  for (const std::string& line : result.lines) lines.append(fromAnsi(line));
  listICD10_->addItems(lines);
  // Each line's CMS mapping flags, and the long title where the description
  // is cut, as its tooltip: the line's text stays as the table gives it.
  for (int i = 0; i < listICD10_->count(); ++i) {
    // The text is taken from the item and not from result.lines[i], because the list has sorted
    // its rows and the two orders can differ.
    QListWidgetItem* item = listICD10_->item(i);
    const std::string line = codeText(item->text());
    // The first 8 characters are passed as the ICD-10 code and those from position 10 on as the
    // description. The length test is needed because substr(10) throws on a line shorter than 10.
    const std::string note = gemNotes().forwardNote(code, line.substr(0, 8), line.size() > 10 ? line.substr(10) : "");
    // Notes are read as UTF-8, unlike the table's lines, which go through fromAnsi; mixing the two
    // would garble accented letters.
    if (!note.empty()) item->setToolTip(QString::fromUtf8(note.data(), static_cast<qsizetype>(note.size())));
  }
}

GemNotes& MendrelWindow::gemNotes() {
  // The folders are taken from state_ at the first call and the object is then kept, so a later
  // change of folder has no effect on it. The returned reference is valid as long as the window.
  if (!gemNotes_) gemNotes_ = std::make_unique<GemNotes>(state_.dataFolder, referenceFolderFor(state_.exeFolder));
  return *gemNotes_;
}

// One string serves as both flag and message: an empty reason means writing is allowed, and a
// non-empty one is the text showReadOnly displays.
bool MendrelWindow::maintenanceAllowed() const { return state_.readOnlyReason.empty(); }

void MendrelWindow::forgetFileFailures() {
  if (state_.witness != nullptr) state_.witness->forget();
}

void MendrelWindow::showReadOnly() {
  // The line wraps rather than cut the advice short; the window grows by the
  // status bar's height so that the pages keep their laid-out size.
  auto* line = new QLabel(QString::fromStdString(state_.readOnlyReason));
  line->setObjectName(QStringLiteral("lblReadOnly"));
  line->setWordWrap(true);
  line->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar1"));
  bar->setSizeGripEnabled(false);
  bar->addWidget(line, 1);
  const int textWidth = width() - 2 * bar->layout()->contentsMargins().left() - 12;
  // The label's height is fixed before the bar's size hint is read in the next step, so that the
  // window grows by the height of the wrapped text and not of a single line.
  line->setFixedHeight(line->heightForWidth(textWidth));
  setFixedSize(width(), height() + bar->sizeHint().height());
}

int MendrelWindow::selectedRegion() const {
  // Option 0 gives region 1 and option 12 gives region 13. The loop leaves out option 13, so "all"
  // and the case of nothing checked both end at kAllRegions.
  for (int i = 0; i < 13; ++i) {
    if (option1_[i]->isChecked()) return i + 1;
  }
  return kAllRegions;
}

int MendrelWindow::selectedSort() const {
  if (option2_[0]->isChecked()) return static_cast<int>(DxSort::Alphabetical);
  if (option2_[1]->isChecked()) return static_cast<int>(DxSort::Icd10);
  return static_cast<int>(DxSort::Icd9);
}

void MendrelWindow::optionChosen() {
  // An option clicked while a refresh runs has already changed its check mark,
  // so the list is refilled once more when the running refresh ends.
  if (refreshing_) {
    refreshAgain_ = true;
    return;
  }
  readDxList(0);
}

// Refills the list for the checked region and sort. A pointReturn of 0 or more is the row to
// select afterwards; a negative one leaves nothing selected and shows the top.
void MendrelWindow::readDxList(std::int16_t pointReturn) {
  // The refresh lets queued window messages run once; a command among them must
  // not start inside it (every handler of this window checks this flag).
  if (refreshing_) return;
  forgetFileFailures();
  refreshing_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  DxRecords records{dxModel_->takeLines(), {}};
  recNos_.assign(11, 0);
  // Region and sort are read once, before events are processed below. An option clicked in between
  // changes its mark but not this run; optionChosen notes it and a second run picks it up.
  const int region = selectedRegion();
  const auto sort = static_cast<DxSort>(selectedSort());
  label1_->setText(fromAnsi(dxHeader(sort)));
  selectDxTag(state_.mapping, sort);
  // Lets the new heading appear before the long read. Clicks and close requests can arrive here
  // too, which is why refreshing_ is already set.
  QCoreApplication::processEvents();

  std::function<void()> onRegionZero;
  if (state_.devMode) onRegionZero = [] { developerTrap(); };
  readDxRecords(state_.mapping, sort, region, restorePointer, onRegionZero, records);
  // Element n is the record number of the line in row n. It has to be replaced together with the
  // model's lines, or an edit or delete would reach a different record than the one shown.
  recNos_ = std::move(records.recNos);
  dxModel_->setLines(std::move(records.lines));

  if (const int count = dxModel_->rowCount(); count > 0) {
    if (pointReturn >= 0) {
      // The row is capped at the last one, since the list may have become shorter. After deleting
      // row 19 of 20, 19 rows remain and row 18 is selected.
      const QModelIndex row = dxModel_->index(std::min<int>(pointReturn, count - 1));
      listDx_->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
      listDx_->scrollTo(row, QAbstractItemView::PositionAtTop);
    } else {
      listDx_->selectionModel()->clear();
      listDx_->scrollToTop();
    }
  }
  restorePointer();
  // Must be cleared before the calls below: closeEvent refuses to close while it is set, and
  // readDxList returns at once.
  refreshing_ = false;
  // A waiting close wins over a waiting refill, which would be wasted work. Several option clicks
  // during one refresh lead to a single further run, as only a flag is kept.
  if (closeAfterRefresh_) {
    closeAfterRefresh_ = false;
    refreshAgain_ = false;
    close();
  } else if (refreshAgain_) {
    refreshAgain_ = false;
    readDxList(0);
  }
}

namespace {

// Returns -1 when nothing is selected. readDxList takes that as no row to return to, and
// icdEditDelete as nothing to act on.
int selectedRow(const QListView* list) {
  const QModelIndexList selected = list->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

}  // namespace

void MendrelWindow::addDiagnosis() {
  if (refreshing_ || !maintenanceAllowed()) return;  // never inside a refresh, nor without write access
  forgetFileFailures();
  edit_->setMode(DiagnosisMode::Add);
  edit_->txtICD10()->setText(QString::fromLatin1(kBlankIcd10));
  edit_->txtDesc()->clear();
  // Proposes the region being listed, so region 5 becomes combo index 4. With "all" there is no
  // region to propose and the combo keeps its last choice.
  if (const int region = selectedRegion(); region != kAllRegions) edit_->comboCat()->setCurrentIndex(region - 1);
  edit_->exec();
  // Runs however the dialog ended and returns to the row number selected before, which is not
  // necessarily the row of the new diagnosis.
  readDxList(static_cast<std::int16_t>(selectedRow(listDx_)));
}

// An op of -1 deletes the selected diagnosis after asking; other values open it for editing. Both
// read the record afresh from the table by its number instead of relying on the text of the list
// line.
void MendrelWindow::icdEditDelete(int op) {
  if (refreshing_ || !maintenanceAllowed()) return;  // never inside a refresh, nor without write access
  forgetFileFailures();
  const int row = selectedRow(listDx_);
  if (row < 0 || static_cast<size_t>(row) >= recNos_.size()) return;
  FieldList record;
  if (const int failure = readDiagnosis(state_.mapping, recNos_[static_cast<size_t>(row)], record); failure != 0)
    terminationError(static_cast<std::int16_t>(failure));
  if (op == -1) {
    // "No" is the preset answer, and anything but "Yes" leaves without a refill, since nothing has
    // changed.
    if (dialogs_.messageBox("Delete this diagnosis?", ui::Icon::Question, ui::Buttons::YesNo, "",
                            ui::Answer::No) !=
        ui::Answer::Yes) {
      return;
    }
    if (const int failure = deleteDiagnosis(state_.mapping, record); failure != 0)
      terminationError(static_cast<std::int16_t>(failure));
  } else {
    edit_->txtICD9()->setText(fromAnsi(record[1]));
    edit_->txtICD10()->setText(fromAnsi(icdDn(record[2])));
    edit_->txtDesc()->setText(fromAnsi(record[3]).trimmed());
    // Fields are counted from 1, so a count of 4 means field 4 is there. "5" gives index 4. An
    // empty or non-numeric field reads as 0 and gives -1, and "14" gives 13; both are outside 0 to
    // 12 and leave the combo without a choice.
    const int index = record.count() >= 4 ? std::atoi(record[4].c_str()) - 1 : -1;
    edit_->comboCat()->setCurrentIndex(index >= 0 && index <= 12 ? index : -1);
    edit_->setMode(DiagnosisMode::Edit);
    edit_->exec();
  }
  readDxList(static_cast<std::int16_t>(row));
}

void MendrelWindow::showAbout() {
  if (refreshing_) return;  // never inside a refresh
  IcdAbout about(state_, dialogs_, this);
  about.exec();
  // The signal waits until the modal box has closed, so the program is not asked to end while the
  // box still runs its own event loop.
  if (about.hashFailed()) emit endRequested();
}

void MendrelWindow::closeEvent(QCloseEvent* event) {
  // Closing now would shut the session down under a running read. The request is noted and
  // readDxList calls close again once it has finished.
  if (refreshing_) {
    closeAfterRefresh_ = true;
    event->ignore();
    return;
  }
  shutdown();
  event->accept();
}

void MendrelWindow::shutdown() {
  if (shutDown_) return;
  // Set before the work starts, so a repeated or nested call returns at once.
  shutDown_ = true;
  if (edit_ != nullptr) {
    edit_->close();
    // Left to Qt, the dialog would be deleted as a child in the base class destructor, after
    // session_ and the other members are gone. Deleting it here ends it while the session still
    // stands.
    delete edit_;
    edit_ = nullptr;
  }
  session_.shutdown();
}

}  // namespace mendrel
