// Drives Mendrel's windows through their widgets on small product folders.
#include "mendrel/core/chapters.h"
#include "mendrel/core/documents.h"
#include "mendrel/core/maintenance.h"
#include "mendrel/core/mapper/mapper.h"
#include "mendrel/ui/DxHeading.h"
#include "mendrel/ui/Icd10Edit.h"
#include "mendrel/ui/IcdAbout.h"
#include "mendrel/tests/list_rows.h"
#include "mendrel/tests/window_harness.h"
#include "platform/shell/QtDocumentOpener.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyle>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <vector>

using namespace mendrel;
using namespace mendrel::test;

namespace {

// resize() cuts as well as pads, so a text longer than `width` loses its end without notice. The
// tables return fields at full width, which is why expected values need their trailing blanks:
// pad("Anxiety", 40) is 7 letters and 33 blanks.
std::string pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// n diagnoses of one region, descriptions "Dx 01" ... in record order.
std::vector<cms::MappingRow> numbered(int n, int region) {
  // The zero-padded numbers make alphabetical order equal record order, so "Dx 02" comes before
  // "Dx 10" and line `i` of a list sorted by description stands for record i + 1. This holds up to
  // n = 99; "Dx 100" would sort before "Dx 11".
  std::vector<cms::MappingRow> rows;
  for (int i = 1; i <= n; ++i) {
    char desc[32];
    std::snprintf(desc, sizeof desc, "Dx %02d", i);
    char icd10[32];
    // One letter, two digits, the period and four blanks fill the eight places of an ICD-10 code.
    std::snprintf(icd10, sizeof icd10, "A%02d.    ", i);
    rows.push_back(dx("001.0 ", icd10, desc, region));
  }
  return rows;
}

// The description field of the record that line `row` of the list stands for.
std::string descOfRecord(WindowHarness& h, int row) {
  // The way back from a list line to its table record: recNos() holds the record number for each
  // line, and at() throws if the line has none. In the record, field 2 is the ICD-10 code, 3 the
  // description and 4 the region; the description comes back padded to 40 characters.
  FieldList record;
  GetRec(h.state.mapping, h.window->recNos().at(static_cast<size_t>(row)), record);
  return record[3];
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here. All but
// documentsThroughTheRealLauncher start from a fresh WindowHarness. A failed QVERIFY or QCOMPARE
// returns from the function it stands in, so inside a whenModal handler it leaves only the lambda;
// several tests therefore copy values out of the handler and compare them after the dialog has
// closed.
class WindowsTest : public QObject {
  Q_OBJECT
private slots:
  void startUpShowsRegionOneOnTheEditorPage();
  void regionOptionsAllAndEmpty();
  void sortOptionsOrderTheList();
  void recNosGrowPastElevenLines();
  void listDxSelectsAndScrollsByLine();
  void pageSwitchingEnablesMaintenanceWithoutRefilling();
  void addAppendsAndKeepsTheSelectedIndex();
  void addWhileAllIsSelectedKeepsTheDialogsRegion();
  void editRewritesTheSameRecord();
  void cancelWritesNothingButRefills();
  void saveValidationsKeepTheDialogOpen();
  void deleteAsksAndRemovesTheLine();
  void editAndDeleteOnAnEmptyListDoNothing();
  void icd9BoxDoubleClickSwitchesForm();
  void lookupEdgeCases();
  void lookupListsManyDistinctCodes();
  void codeFormOptionsResetThePage();
  void documentEntryTellsAMissingFile();
  void aboutBoxAndAgreement();
  void agreementDigestFailureEndsTheProgram();
  void refreshIgnoresCommandsQueuedInsideIt();
  void closeInsideARefreshWaitsForItsEnd();
  void enterLooksUpFromAnywhereOnTheMapperPage();
  void tableTextCrossesAsWindows1252();
  void codeWithoutItsCategoryIsRefused();
  void icd10BoxesTakeTheCategoryU();
  void documentsThroughTheRealLauncher();
  void headingsStandOverTheirColumns();
};

void WindowsTest::startUpShowsRegionOneOnTheEditorPage() {
  WindowHarness h({dx("311.  ", "F32.9   ", "Depression", 1), dx("", "H10.9   ", "Conjunctivitis", 2),
                   dx("", "F41.9   ", "Anxiety", 1)});
  QCOMPARE(h.find<QTabWidget>("SSTab1")->currentIndex(), 1);
  // The maintenance commands are still disabled although the editor page is in front: the page
  // shown at start does not count as a switch to it.
  // pageSwitchingEnablesMaintenanceWithoutRefilling covers the switch that enables them.
  for (const char* name : {"mnuAdd", "mnuEdit", "mnuDel"}) QVERIFY(!h.find<QAction>(name)->isEnabled());
  QVERIFY(!h.find<QAction>("mnuPRN")->isVisible());
  QVERIFY(h.find<QAction>("Bar4")->isVisible());
  QVERIFY(h.find<QRadioButton>("Option1_0")->isChecked());
  QVERIFY(h.find<QRadioButton>("Option2_0")->isChecked());
  QCOMPARE(h.find<QRadioButton>("Option1_4")->text(), QStringLiteral("Region 5"));
  QCOMPARE(h.find<QRadioButton>("Option1_13")->text(), QStringLiteral("all"));
  QCOMPARE(h.find<QLabel>("Label1")->text(), QString(" description" + QString(95, ' ') + "icd-10" +
                                                     QString(17, ' ') + "icd-9"));
  // Record order is Depression, Conjunctivitis, Anxiety; region 2 drops out and the description
  // sort puts Anxiety first. A line is the 40-character description, two blanks, the 8-character
  // ICD-10 code, two blanks and the 6-character ICD-9 code, so a diagnosis without an ICD-9 code
  // still ends in six blanks.
  const QStringList expected = {QString::fromStdString(pad("Anxiety", 40) + "  F41.9     " + "      "),
                                QString::fromStdString(pad("Depression", 40) + "  F32.9     311.  ")};
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  QCOMPARE(lines(h.find<QAbstractItemView>("ListDx")), expected);
  QCOMPARE(rowCount(h.find<QAbstractItemView>("ListDx")), 2);
  // One entry for each of the 13 regions, counted from 0: index 0 is region 1, and index 1 is
  // stored as " 2" in editRewritesTheSameRecord.
  QCOMPARE(h.window->editDialog()->comboCat()->count(), 13);
  QCOMPARE(h.window->editDialog()->comboCat()->currentIndex(), 0);
  QVERIFY(h.window->editDialog()->isHidden());
  QVERIFY(h.dialogs.calls.empty());
}

void WindowsTest::regionOptionsAllAndEmpty() {
  WindowHarness h({dx("", "A00.    ", "Region one", 1), dx("", "B00.    ", "Region zero", 0),
                   dx("", "C00.    ", "Region fourteen", 14), dx("", "D00.    ", "Region two", 2)});
  auto* list = h.find<QAbstractItemView>("ListDx");
  // The region options count from 0 too: Option1_1 shows region 2 and Option1_6 region 7, while
  // Option1_13 lifts the filter.
  h.find<QRadioButton>("Option1_13")->click();
  QCOMPARE(rowCount(list), 4);  // outside 1 to 13 too
  h.find<QRadioButton>("Option1_6")->click();
  QCOMPARE(rowCount(list), 0);
  // Changing the sort order refreshes an empty list; the heading must follow even when there is no
  // line to show.
  h.find<QRadioButton>("Option2_2")->click();
  QCOMPARE(rowCount(list), 0);
  QVERIFY(h.find<QLabel>("Label1")->text().startsWith(" icd-9" + QString(14, ' ') + "icd-10"));
  h.find<QRadioButton>("Option1_1")->click();
  QCOMPARE(lines(list).size(), 1);
  // The ICD-9 sort chosen above still applies after the region change, and its layout puts the
  // description last, at its full 40 characters.
  QVERIFY(rowText(list, 0).endsWith(QString::fromStdString(pad("Region two", 40))));
  QCOMPARE(selectedRow(list), 0);
}

void WindowsTest::sortOptionsOrderTheList() {
  // The record order Bravo, Charlie, Alpha matches none of the three sorts, so a list left in
  // table order fails. The ICD-9 codes run against the descriptions: 001.0 belongs to Charlie and
  // V01.81 to Alpha.
  WindowHarness h({dx("250.00", "E11.9   ", "Bravo", 1), dx("001.0 ", "Z00.00  ", "Charlie", 1),
                   dx("V01.81", "A00.0   ", "Alpha", 1)});
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  auto* list = h.find<QAbstractItemView>("ListDx");
  auto firstColumn = [&] {
    QStringList keys;
    // The layout starts with the sorted column, so the text up to the first blank is the sort key.
    // This works because no key here contains a blank.
    for (const QString& l : lines(list)) keys.append(l.section(' ', 0, 0));
    return keys;
  };
  QCOMPARE(firstColumn(), (QStringList{"Alpha", "Bravo", "Charlie"}));
  h.find<QRadioButton>("Option2_1")->click();
  QCOMPARE(firstColumn(), (QStringList{"A00.0", "E11.9", "Z00.00"}));
  QVERIFY(h.find<QLabel>("Label1")->text().startsWith(" icd-10"));
  h.find<QRadioButton>("Option2_2")->click();
  QCOMPARE(firstColumn(), (QStringList{"001.0", "250.00", "V01.81"}));
}

void WindowsTest::recNosGrowPastElevenLines() {
  WindowHarness h(numbered(15, 1));
  auto* list = h.find<QAbstractItemView>("ListDx");
  QCOMPARE(rowCount(list), 15);
  QCOMPARE(h.window->recNos().size(), size_t{15});
  // Counting lines is not enough: each line has to lead to the record it shows, or Edit and Delete
  // would act on another diagnosis. startsWith fits because the default sort puts the description
  // first.
  for (int row = 0; row < rowCount(list); ++row) {
    QVERIFY(rowText(list, row).startsWith(QString::fromStdString(descOfRecord(h, row))));
  }
}

// The list is longer than the box: a refresh selects its line and makes it
// the top line; clicks and keys move the selection line by line.
void WindowsTest::listDxSelectsAndScrollsByLine() {
  WindowHarness h(numbered(60, 1));
  QVERIFY(h.exposed);
  auto* list = h.find<QAbstractItemView>("ListDx");
  QCOMPARE(rowCount(list), 60);
  auto topRow = [list] { return list->indexAt(QPoint(1, 1)).row(); };
  auto onScreen = [list](int row) {
    return list->viewport()->rect().contains(list->visualRect(list->model()->index(row, 0)));
  };
  struct Case {
    std::int16_t pointReturn;
    int selected;
    int top;  // -1: only the selected line must be on screen
  };
  // -1 means no selection with the list at its top. 500 is past the end and comes back to the last
  // line, 59. Lines near the end cannot become the top line, as too few lines follow to fill the
  // box, so for 59 only being on screen is checked.
  const Case cases[] = {{0, 0, 0}, {5, 5, 5}, {-1, -1, 0}, {59, 59, -1}, {500, 59, -1}};
  for (const Case& c : cases) {
    // Moves the view and the selection away first, so that a refresh that leaves either of them
    // alone cannot pass by luck.
    list->scrollToBottom();
    selectRow(list, 30);
    h.window->readDxList(c.pointReturn);
    QCOMPARE(rowCount(list), 60);
    QCOMPARE(selectedRow(list), c.selected);
    // The current line is checked besides the selected one because keyboard movement starts from
    // it; if the two differed, the next arrow key would jump.
    QCOMPARE(list->currentIndex().row(), c.selected);
    if (c.top >= 0) QCOMPARE(topRow(), c.top);
    if (c.selected >= 0) QVERIFY(onScreen(c.selected));
  }

  h.window->readDxList(0);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rowCenter(list, 3));
  QCOMPARE(selectedRow(list), 3);
  QCOMPARE(rowText(list, 3), QString::fromStdString(pad("Dx 04", 40) + "  A04.      001.0 "));
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Down);
  QCOMPARE(selectedRow(list), 4);
  QTest::keyClick(list, Qt::Key_End);
  QCOMPARE(selectedRow(list), 59);
  QVERIFY(onScreen(59));
  QTest::keyClick(list, Qt::Key_Home);
  QCOMPARE(selectedRow(list), 0);
  QCOMPARE(topRow(), 0);
}

void WindowsTest::pageSwitchingEnablesMaintenanceWithoutRefilling() {
  WindowHarness h(numbered(3, 1));
  auto* tabs = h.find<QTabWidget>("SSTab1");
  auto* list = h.find<QAbstractItemView>("ListDx");
  // A refill resets the list's model, so this spy counts refills. It has to exist before the first
  // page change to notice one.
  QSignalSpy refills(list->model(), &QAbstractItemModel::modelReset);
  tabs->setCurrentIndex(0);
  for (const char* name : {"mnuAdd", "mnuEdit", "mnuDel"}) QVERIFY(!h.find<QAction>(name)->isEnabled());
  tabs->setCurrentIndex(1);
  for (const char* name : {"mnuAdd", "mnuEdit", "mnuDel"}) QVERIFY(h.find<QAction>(name)->isEnabled());
  QVERIFY(refills.isEmpty());
}

void WindowsTest::addAppendsAndKeepsTheSelectedIndex() {
  WindowHarness h(numbered(8, 1));
  auto* list = h.find<QAbstractItemView>("ListDx");
  selectRow(list, 5);
  Icd10Edit* edit = h.window->editDialog();
  edit->comboCat()->setCurrentIndex(4);  // the selected region option overrides this
  // Left over from earlier use of the dialog, which is one object opened again and again; Add has
  // to blank both boxes before showing it.
  edit->txtICD10()->setText("X");
  edit->txtDesc()->setText("old");
  const long before = d4recCountDo(h.state.mapping);
  // The handler must be armed before addDiagnosis(), which does not return until the dialog is
  // closed. The zero timer then fires in the dialog's own event loop. Armed afterwards, the
  // handler would never be reached.
  whenModal([&](QWidget* modal) {
    QCOMPARE(modal, static_cast<QWidget*>(edit));
    QCOMPARE(edit->windowTitle(), QStringLiteral("Add Diagnosis"));
    QCOMPARE(edit->txtICD10()->text(), QStringLiteral("   .    "));
    QCOMPARE(edit->txtDesc()->text(), QString());
    QCOMPARE(edit->comboCat()->currentIndex(), 0);
    edit->txtICD10()->setFocus();
    // With an input mask, typing fills the places from the cursor onwards and skips the period, so
    // the cursor has to start at 0 for "j189" to become "J18.9   ".
    edit->txtICD10()->setCursorPosition(0);
    QTest::keyClicks(edit->txtICD10(), "j189");  // through the mask: "J18.9   "
    QTest::keyClicks(edit->txtDesc(), "Pneumonia");
    edit->findChild<QPushButton*>("cmdOK")->click();
  });
  h.window->addDiagnosis();
  QVERIFY(edit->isHidden());
  QCOMPARE(d4recCountDo(h.state.mapping), before + 1);
  // A new record goes to the end of the table, so its number is the old count plus one, wherever
  // the sort order places its line.
  FieldList added;
  GetRec(h.state.mapping, static_cast<std::int32_t>(before + 1), added);
  QCOMPARE(cbStatus, std::int16_t{0});
  QCOMPARE(icdDn(added[2]), std::string("J18.9   "));
  QCOMPARE(added[3], pad("Pneumonia", 40));
  // The region is stored right-aligned in two characters. It is 1, from the selected region
  // option, and not the 5 that combo index 4 would have given.
  QCOMPARE(added[4], std::string(" 1"));
  QCOMPARE(rowCount(list), 9);
  QCOMPARE(selectedRow(list), 5);
}

void WindowsTest::addWhileAllIsSelectedKeepsTheDialogsRegion() {
  WindowHarness h(numbered(2, 1));
  h.find<QRadioButton>("Option1_13")->click();
  Icd10Edit* edit = h.window->editDialog();
  // "all" names no single region that Add could take over, so the dialog's own choice, index 7,
  // has to survive its opening.
  edit->comboCat()->setCurrentIndex(7);
  QString icd9;
  whenModal([&](QWidget*) {
    QCOMPARE(edit->comboCat()->currentIndex(), 7);
    icd9 = edit->txtICD9()->text();
    edit->findChild<QPushButton*>("cmdCan")->click();
  });
  h.window->addDiagnosis();
  // Also fails if the dialog never opened, because `icd9` is then still empty.
  QCOMPARE(icd9, QStringLiteral("   .  "));
}

void WindowsTest::editRewritesTheSameRecord() {
  WindowHarness h(numbered(4, 1));
  auto* list = h.find<QAbstractItemView>("ListDx");
  selectRow(list, 2);
  const std::int32_t recNo = h.window->recNos()[2];
  const long count = d4recCountDo(h.state.mapping);
  Icd10Edit* edit = h.window->editDialog();
  whenModal([&](QWidget*) {
    QCOMPARE(edit->windowTitle(), QStringLiteral("Edit Diagnosis"));
    QCOMPARE(edit->txtICD9()->text(), QStringLiteral("001.0 "));
    QCOMPARE(edit->txtICD10()->text(), QStringLiteral("A03.    "));
    QCOMPARE(edit->txtDesc()->text(), QStringLiteral("Dx 03"));
    QCOMPARE(edit->comboCat()->currentIndex(), 0);
    edit->txtDesc()->setText("Dx 03 changed");
    edit->comboCat()->setCurrentIndex(1);
    edit->findChild<QPushButton*>("cmdOK")->click();
  });
  // A double-click is a press on the line followed by the double-click itself.
  const QPoint line2 = rowCenter(list, 2);
  // Mouse events need a window that is really on screen. Without this check, a window that was not
  // shown would look like a failing double-click.
  QVERIFY(h.exposed);
  QTest::mousePress(list->viewport(), Qt::LeftButton, {}, line2);
  QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, line2);
  // The double-click opens the dialog and returns only when the handler has closed it, so the
  // table can be read straight afterwards.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, line2);
  // Together with the comparisons below, an unchanged count shows that Edit wrote over the record
  // at `recNo` and did not append a copy.
  QCOMPARE(d4recCountDo(h.state.mapping), count);
  FieldList record;
  GetRec(h.state.mapping, recNo, record);
  QCOMPARE(record[3], pad("Dx 03 changed", 40));
  QCOMPARE(record[4], std::string(" 2"));
  // Moved to region 2, so line 2 now shows the next diagnosis, still selected by index.
  QCOMPARE(rowCount(list), 3);
  QCOMPARE(selectedRow(list), 2);
  // The next Add offers the ICD-9 code of this Edit.
  whenModal([&](QWidget*) {
    QCOMPARE(edit->txtICD9()->text(), QStringLiteral("001.0 "));
    edit->findChild<QPushButton*>("cmdCan")->click();
  });
  h.window->addDiagnosis();
}

void WindowsTest::cancelWritesNothingButRefills() {
  WindowHarness h(numbered(6, 1));
  auto* list = h.find<QAbstractItemView>("ListDx");
  selectRow(list, 4);
  QSignalSpy refills(list->model(), &QAbstractItemModel::modelReset);
  Icd10Edit* edit = h.window->editDialog();
  whenModal([&](QWidget*) {
    edit->txtDesc()->setText("not saved");
    QTest::keyClick(edit->txtDesc(), Qt::Key_Escape);
  });
  // The command is disabled at start, and trigger() on a disabled action does nothing, so it is
  // enabled by hand here in place of a page change.
  h.find<QAction>("mnuEdit")->setEnabled(true);
  h.find<QAction>("mnuEdit")->trigger();
  QVERIFY(edit->isHidden());
  // The list is refilled after Cancel as well. The selection therefore has to be restored by
  // index, not merely left alone.
  QVERIFY(!refills.isEmpty());
  QCOMPARE(selectedRow(list), 4);
  QCOMPARE(descOfRecord(h, 4), pad("Dx 05", 40));
}

void WindowsTest::saveValidationsKeepTheDialogOpen() {
  WindowHarness h(numbered(1, 1));
  Icd10Edit* edit = h.window->editDialog();
  const long count = d4recCountDo(h.state.mapping);
  // Each OK press breaks one rule: first a description without a code, then a code with a
  // description of blanks only, which counts as empty. Both times the dialog must stay open with
  // the focus in the box at fault, so the user can correct it; Cancel then ends it.
  whenModal([&](QWidget*) {
    edit->txtDesc()->setText("Something");
    edit->findChild<QPushButton*>("cmdOK")->click();
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->focusWidget(), static_cast<QWidget*>(edit->txtICD10()));
    edit->txtICD10()->setText("A00.0   ");
    edit->txtDesc()->setText("    ");
    edit->findChild<QPushButton*>("cmdOK")->click();
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->focusWidget(), static_cast<QWidget*>(edit->txtDesc()));
    edit->findChild<QPushButton*>("cmdCan")->click();
  });
  h.window->addDiagnosis();
  QCOMPARE(d4recCountDo(h.state.mapping), count);
  QCOMPARE(h.dialogs.calls.size(), size_t{2});
  QCOMPARE(h.dialogs.calls[0].text, std::string("There is no ICD code."));
  QCOMPARE(h.dialogs.calls[1].text, std::string("There is no icd description."));
  // These messages carry an exclamation icon and an empty title, unlike the lookup's message in
  // lookupEdgeCases, which has a title.
  for (const auto& call : h.dialogs.calls) {
    QCOMPARE(call.icon, ui::Icon::Exclamation);
    QCOMPARE(call.title, std::string());
  }
}

void WindowsTest::deleteAsksAndRemovesTheLine() {
  WindowHarness h(numbered(4, 1));
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  auto* list = h.find<QAbstractItemView>("ListDx");
  // The lines before the first delete; the expected lists below are picked from this copy by their
  // original positions.
  const QStringList all = lines(list);

  selectRow(list, 1);
  // The answer has to be waiting before the call, since the scripted box replies at once. -1 asks
  // for a delete and 0 for an edit, each on the selected line.
  h.dialogs.answers.push_back(ui::Answer::No);
  h.window->icdEditDelete(-1);
  QCOMPARE(lines(list), all);
  QCOMPARE(selectedRow(list), 1);
  QCOMPARE(h.dialogs.calls.back().text, std::string("Delete this diagnosis?"));
  QCOMPARE(h.dialogs.calls.back().buttons, ui::Buttons::YesNo);

  h.dialogs.answers.push_back(ui::Answer::Yes);
  h.window->icdEditDelete(-1);
  QCOMPARE(lines(list), (QStringList{all[0], all[2], all[3]}));
  QCOMPARE(selectedRow(list), 1);

  selectRow(list, 2);
  h.dialogs.answers.push_back(ui::Answer::Yes);
  h.window->icdEditDelete(-1);
  QCOMPARE(lines(list), (QStringList{all[0], all[2]}));
  QCOMPARE(selectedRow(list), 1);  // the new last line
}

void WindowsTest::editAndDeleteOnAnEmptyListDoNothing() {
  WindowHarness h({});
  QCOMPARE(rowCount(h.find<QAbstractItemView>("ListDx")), 0);
  // No whenModal is armed, so an edit dialog opened by mistake would hold the test inside exec().
  // With no line selected, Delete must not even ask its question.
  h.window->icdEditDelete(0);
  h.window->icdEditDelete(-1);
  QVERIFY(h.window->editDialog()->isHidden());
  QVERIFY(h.dialogs.calls.empty());
}

void WindowsTest::icd9BoxDoubleClickSwitchesForm() {
  WindowHarness h({});
  QLineEdit* box = h.window->editDialog()->txtICD9();
  // The double-click toggles between the masked form and six free places. Both blank texts are six
  // characters long, the width of an ICD-9 code, and the Tag property tells which form is active.
  QTest::mouseDClick(box, Qt::LeftButton);
  QCOMPARE(box->text(), QStringLiteral("      "));
  QCOMPARE(box->property("Tag").toString(), QStringLiteral("UUUUUU"));
  QTest::mouseDClick(box, Qt::LeftButton);
  QCOMPARE(box->text(), QStringLiteral("   .  "));
  QCOMPARE(box->property("Tag").toString(), QStringLiteral("###.##"));
}

void WindowsTest::lookupEdgeCases() {
  // Covers three ways codes repeat: F32.9 twice with different descriptions, F32.9 beside F32.A
  // under one ICD-9 code, and two records with a blank ICD-10 code. The last row is in region 13,
  // so finding it shows that the lookup is not bound to the editor's region option.
  WindowHarness h({dx("311.  ", "F32.9   ", "Depression", 1), dx("311.  ", "F32.9   ", "Depression again", 1),
                   dx("311.  ", "F32.A   ", "Depression unspecified", 1), dx("780.0 ", "        ", "blank one", 1),
                   dx("780.0 ", "        ", "blank two", 1), dx("E800.0", "V81.0XXA", "Railway", 13)});
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  auto* box = h.find<QLineEdit>("txtICD9");
  auto* list9 = h.find<QListWidget>("list9");
  auto* list10 = h.find<QListWidget>("listICD10");
  auto* kat = h.find<QLabel>("lblKat");
  // Types from the first place of the mask, as a user would, then presses Return. The mask
  // supplies the period, so "7800" is looked up as "780.0 ".
  auto typeAndEnter = [&](const char* keys) {
    box->setFocus();
    box->setCursorPosition(0);
    QTest::keyClicks(box, keys);
    QTest::keyClick(box, Qt::Key_Return);
  };

  typeAndEnter("311");  // three digits and the period are enough
  // list9 shows the code that was looked up and list10 its matches. F32.9 appears once, with the
  // description of its first record; "Depression again" is dropped because its code is already
  // listed.
  QCOMPARE(lines(list9), QStringList{"311.  "});
  QCOMPARE(lines(list10), (QStringList{QString::fromStdString("F32.9     " + pad("Depression", 40)),
                                       QString::fromStdString("F32.A     " + pad("Depression unspecified", 40))}));
  QCOMPARE(kat->text(), QStringLiteral(" Mental Disorders"));
  QCOMPARE(box->text(), QStringLiteral("   .  "));

  typeAndEnter("");  // the blank box trims to "." alone: too short; told, nothing else changes
  QCOMPARE(h.dialogs.calls.size(), size_t{1});
  QCOMPARE(h.dialogs.calls.back().text, std::string("The ICD-9 code entered must be at least 3 digits."));
  QCOMPARE(h.dialogs.calls.back().title, std::string("Veskaro"));
  // The earlier result stays on the page: a refused entry must not clear what the user is reading.
  QCOMPARE(lines(list9), QStringList{"311.  "});
  QCOMPARE(list10->count(), 2);

  typeAndEnter("7800");
  QCOMPARE(list10->count(), 2);  // two blank codes are two lines
  QCOMPARE(kat->text(), QStringLiteral(" Symptoms, Signs, and Ill-defined conditions"));

  typeAndEnter("999");
  // A code without a match puts one line of text into the list instead of leaving it empty, and
  // the chapter label is cleared so that it does not keep the previous lookup's chapter.
  QCOMPARE(lines(list10), QStringList{"No matching ICD-10 code found"});
  QCOMPARE(kat->text(), QString());

  h.find<QRadioButton>("opMask_1")->click();
  QCOMPARE(box->text(), QStringLiteral("    . "));
  typeAndEnter("E8000");
  QCOMPARE(lines(list9), QStringList{"E800.0"});
  QCOMPARE(list10->count(), 1);
  // After a lookup the box goes back to the blank of the chosen form, with four places before the
  // period, not to the form used at start.
  QCOMPARE(box->text(), QStringLiteral("    . "));
  QCOMPARE(box->property("Tag").toString(), QStringLiteral("E###.#"));
}

void WindowsTest::lookupListsManyDistinctCodes() {
  std::vector<cms::MappingRow> rows;
  for (int i = 0; i < 501; ++i) {
    char code[32];
    // Below 1000, i % 1000 is `i` itself, so the codes are distinct: 0 gives "S00.000 " and 500
    // gives "S05.500 ". Repeated codes would be merged into one line and spoil the count of 501.
    std::snprintf(code, sizeof code, "S%02d.%03d ", i / 100, i % 1000);
    rows.push_back(dx("V54.12", code, "fracture", 12));
  }
  WindowHarness h(rows);
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  h.find<QRadioButton>("opMask_2")->click();
  auto* box = h.find<QLineEdit>("txtICD9");
  QTest::keyClicks(box, "V5412");
  QTest::keyClick(box, Qt::Key_Return);
  QCOMPARE(h.find<QListWidget>("listICD10")->count(), 501);
}

void WindowsTest::codeFormOptionsResetThePage() {
  WindowHarness h({});
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  auto* list9 = h.find<QListWidget>("list9");
  auto* list10 = h.find<QListWidget>("listICD10");
  auto* kat = h.find<QLabel>("lblKat");
  // Fills both lists and the label by hand, so the reset has something to remove without a lookup
  // having to run first.
  list9->addItem("x");
  list10->addItem("y");
  kat->setText("z");
  h.find<QRadioButton>("opMask_0")->click();  // the same form still empties the page
  QCOMPARE(list9->count() + list10->count(), 0);
  QCOMPARE(kat->text(), QString());
  auto* box = h.find<QLineEdit>("txtICD9");
  h.find<QRadioButton>("opMask_2")->click();
  // The blank text is the same as in the plain numeric form, so only the Tag comparison below
  // shows that the form really changed.
  QCOMPARE(box->text(), QStringLiteral("   .  "));
  QCOMPARE(box->property("Tag").toString(), QStringLiteral("V##.#U"));
}

void WindowsTest::documentEntryTellsAMissingFile() {
  WindowHarness h({});
  // The file's absence is noticed before the opener is called, so the recording opener stays empty
  // and the message names the file.
  h.find<QAction>("mnu2018_TabList")->trigger();
  QCOMPARE(h.dialogs.calls.size(), size_t{1});
  QCOMPARE(h.dialogs.calls[0].text, std::string("File not found [FY18_Tabular.pdf]"));
  QVERIFY(h.opener.opened.isEmpty());
  h.find<QAction>("mnuCata")->trigger();
  // Folder and file name are joined without a separator because folder() already ends in one.
  QCOMPARE(h.opener.opened, QStringList{QString::fromStdString(h.product.folder() + "Catagories.pdf")});
}

void WindowsTest::aboutBoxAndAgreement() {
  WindowHarness h({});
  QString version, appPath, locData, agreement;
  whenModal([&](QWidget* about) {
    for (const char* name : {"Label1_0", "Label1_1", "Label3", "lblVersion"}) {
      // Captions are measured in the font actually in use; one wider than its label would be cut
      // off on screen. The caption's object name is the failure text.
      auto* caption = about->findChild<QLabel*>(name);
      QVERIFY2(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->contentsRect().width(),
               name);
    }
    version = about->findChild<QLabel*>("lblVersion")->text();
    appPath = about->findChild<QLabel*>("lblAppPath")->text();
    locData = about->findChild<QLabel*>("lblLocData")->text();
    // The agreement opens on top of the about box, so a second handler is armed before the click
    // that opens it. The inner handler closes the agreement first and then the about box; with
    // only the first closed, showAbout would go on waiting.
    whenModal([&](QWidget* eula) {
      agreement = eula->findChild<QPlainTextEdit*>("Text1")->toPlainText();
      eula->findChild<QPushButton*>("cmdOK")->click();
      about->findChild<QPushButton*>("cmdOK")->click();
    });
    about->findChild<QPushButton*>("cmdEULA")->click();
  });
  QSignalSpy ended(h.window.get(), &MendrelWindow::endRequested);
  h.find<QAction>("mnuAbout")->trigger();
  QCOMPARE(version, QStringLiteral("1.4"));
  std::string exeFolder = h.product.folder();
  exeFolder.pop_back();  // a program's folder is shown without a separator at its end
  QCOMPARE(appPath, QString::fromStdString(" " + exeFolder));
  QCOMPARE(locData, QString::fromStdString(" " + h.product.dataFolder()));
  QCOMPARE(agreement, QStringLiteral("First line\nSecond line\nThird line\n"));  // each line ended
  // The agreement file matched its digest, so viewing it must not ask the program to end; the next
  // test covers the mismatch.
  QCOMPARE(ended.count(), 0);
  QVERIFY(h.dialogs.calls.empty());
}

void WindowsTest::agreementDigestFailureEndsTheProgram() {
  WindowHarness h({});
  // One added word is enough to change the file's digest.
  h.product.writeFile("icdEula.txt", "First line\r\nSecond line changed\r\nThird line\r\n");
  whenModal([&](QWidget* about) { about->findChild<QPushButton*>("cmdEULA")->click(); });
  // The window only announces the end through this signal and does not quit by itself, so the test
  // can go on and count it.
  QSignalSpy ended(h.window.get(), &MendrelWindow::endRequested);
  h.window->showAbout();
  QCOMPARE(ended.count(), 1);
  QCOMPARE(h.dialogs.calls.size(), size_t{1});
  QCOMPARE(h.dialogs.calls[0].text, std::string("Hash error encountered."));
  QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Clicks queued before the refresh lets pending messages run must not start
// anything inside it: the list and recNos stay line for line in step, and a
// region chosen meanwhile is shown once the refresh has ended.
void WindowsTest::refreshIgnoresCommandsQueuedInsideIt() {
  std::vector<cms::MappingRow> rows = numbered(12, 1);
  rows.push_back(dx("", "B01.    ", "Other region", 2));
  WindowHarness h(rows);
  auto* all = h.find<QRadioButton>("Option1_13");
  // Queued calls wait until events are processed, and that first happens inside readDxList()
  // below. They run in the order queued: the region click, then the attempt to add.
  QMetaObject::invokeMethod(all, [all] { all->click(); }, Qt::QueuedConnection);
  bool insideRefresh = false;
  QMetaObject::invokeMethod(h.window.get(), [&h, &insideRefresh] {
    insideRefresh = h.window->refreshing();
    h.window->addDiagnosis();  // ignored: the dialog does not open
  }, Qt::QueuedConnection);
  whenModal([](QWidget* modal) {  // only if the dialog opened after all
    if (modal != nullptr) modal->hide();
  });
  h.window->readDxList(0);
  QVERIFY(insideRefresh);
  QVERIFY(!h.window->refreshing());
  // Add sets the title when it opens the dialog, so an empty title proves that the dialog was
  // never prepared.
  QCOMPARE(h.window->editDialog()->windowTitle(), QString());
  auto* list = h.find<QAbstractItemView>("ListDx");
  // Region 1 alone has 12 lines; the thirteenth is the region 2 row. The click was therefore held
  // back until the refresh ended, not lost.
  QCOMPARE(rowCount(list), 13);  // "all", refreshed after the running refresh
  // recNos may be longer than the list, but each line needs an entry, or descOfRecord's at() would
  // throw below.
  QVERIFY(h.window->recNos().size() >= static_cast<size_t>(rowCount(list)));
  for (int row = 0; row < rowCount(list); ++row) {
    QVERIFY(rowText(list, row).startsWith(QString::fromStdString(descOfRecord(h, row))));
  }
}

// Closing the window inside a refresh waits for the refresh to end; then the
// program shuts down (engine released).
void WindowsTest::closeInsideARefreshWaitsForItsEnd() {
  WindowHarness h(numbered(3, 1));
  bool engineDuringRefresh = false;
  QMetaObject::invokeMethod(h.window.get(), [&h, &engineDuringRefresh] {
    h.window->close();
    // Read directly after close() returns: the engine must still be there, because the refresh
    // around this call goes on reading the table.
    engineDuringRefresh = engineHandle != nullptr && h.window->refreshing();
  }, Qt::QueuedConnection);
  h.window->readDxList(0);
  QVERIFY(engineDuringRefresh);
  QVERIFY(!h.window->isVisible());
  QCOMPARE(engineHandle, CODE4{nullptr});
  // The edit dialog is gone once shutdown has run, so editDialog() returns null and must not be
  // used after that. The harness still destroys the window afterwards, with the engine already
  // released.
  QCOMPARE(h.window->editDialog(), nullptr);
}

// The lookup button is the page's default: Enter runs the lookup whichever
// control of the page has the focus, and nowhere else.
void WindowsTest::enterLooksUpFromAnywhereOnTheMapperPage() {
  WindowHarness h({dx("311.  ", "F32.9   ", "Depression", 1)});
  h.window->activateWindow();
  // setFocus() gives a control the keyboard only while its window is active, so the loop below has
  // to wait for that.
  QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
  auto* box = h.find<QLineEdit>("txtICD9");
  auto* list9 = h.find<QListWidget>("list9");
  auto* list10 = h.find<QListWidget>("listICD10");
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  for (const char* name : {"txtICD9", "opMask_1", "cmdOK", "list9", "listICD10"}) {
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are tried
    // on each control.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
      // Emptied every round so that a result can only come from this key press. The box is filled
      // again as well, because a lookup blanks it.
      list9->clear();
      list10->clear();
      box->setText("311.  ");
      auto* focus = h.find<QWidget>(name);
      focus->setFocus();
      QTest::keyClick(focus, key);
      QVERIFY2(lines(list9) == QStringList{"311.  "}, name);
      QCOMPARE(list10->count(), 1);
    }
  }

  // The box holds a code that would be found, so an Enter that reached the lookup button from the
  // editor page would show up in list9.
  list9->clear();
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(1);
  box->setText("311.  ");
  auto* listDx = h.find<QAbstractItemView>("ListDx");
  listDx->setFocus();
  QTest::keyClick(listDx, Qt::Key_Return);
  QCOMPARE(list9->count(), 0);
}

// The tables hold Windows-1252: bytes 0x80-0x9F show as the punctuation they
// stand for, typed punctuation is stored as those bytes, and a character no
// table can hold is refused with the dialog left open.
void WindowsTest::tableTextCrossesAsWindows1252() {
  // The literal is split after \x93 because a hex escape takes in as many hex digits as follow,
  // and the C of "Cholera" is one. The same goes for the d of "due" below.
  WindowHarness h({dx("", "A00.0   ", "\x93" "Cholera\x94 \x96 \x80 5", 1)});
  auto* list = h.find<QAbstractItemView>("ListDx");
  QVERIFY(rowText(list, 0).startsWith(QStringLiteral(u"\u201CCholera\u201D \u2013 \u20AC 5")));
  selectRow(list, 0);
  const std::int32_t recNo = h.window->recNos()[0];
  Icd10Edit* edit = h.window->editDialog();
  auto* ok = edit->findChild<QPushButton*>("cmdOK");

  QString shown;
  whenModal([&](QWidget*) {
    shown = edit->txtDesc()->text();
    edit->txtDesc()->setText(QStringLiteral(u"Fee \u20AC \u2018due\u2019 \u2014 \u00E9"));
    ok->click();
  });
  h.window->icdEditDelete(0);
  QCOMPARE(shown, QStringLiteral(u"\u201CCholera\u201D \u2013 \u20AC 5"));
  FieldList record;
  GetRec(h.state.mapping, recNo, record);
  // The typed signs become single bytes: the euro sign 0x80, the quotation marks 0x91 and 0x92,
  // the long dash 0x97 and the accented e 0xE9. The field is still 40 bytes wide.
  QCOMPARE(record[3], pad("Fee \x80 \x91" "due\x92 \x97 \xE9", 40));

  selectRow(list, 0);
  bool stayedOpen = false;
  whenModal([&](QWidget*) {
    // U+2212, the minus sign, and U+4E2D have no place in Windows-1252. The message lists just
    // these two and leaves out the letters that can be stored.
    edit->txtDesc()->setText(QStringLiteral(u"x \u2212 y \u4E2D"));
    ok->click();
    // Read before Cancel, which closes the dialog. `stayedOpen` starts as false, so the test also
    // fails if the handler never ran.
    stayedOpen = edit->isVisible() && edit->focusWidget() == edit->txtDesc();
    edit->findChild<QPushButton*>("cmdCan")->click();
  });
  h.window->icdEditDelete(0);
  QVERIFY(stayedOpen);
  QCOMPARE(h.dialogs.calls.back().text,
           std::string("The description holds characters that cannot be stored: \u2212\u4E2D"));
  QCOMPARE(h.dialogs.calls.back().icon, ui::Icon::Exclamation);
  GetRec(h.state.mapping, recNo, record);
  QCOMPARE(record[3], pad("Fee \x80 \x91" "due\x92 \x97 \xE9", 40));
}

// A click into the middle of the ICD-10 box and typing there leaves the
// category places blank: refused as no code, nothing written.
void WindowsTest::codeWithoutItsCategoryIsRefused() {
  WindowHarness h({});
  Icd10Edit* edit = h.window->editDialog();
  const long count = d4recCountDo(h.state.mapping);
  QString typed;
  bool stayedOpen = false;
  whenModal([&](QWidget*) {
    edit->txtICD10()->setFocus();
    // Place 4 is the first one after the period in "   .    ", so what is typed there leaves the
    // three category places blank.
    edit->txtICD10()->setCursorPosition(4);
    QTest::keyClicks(edit->txtICD10(), "R109");
    typed = edit->txtICD10()->text();
    edit->txtDesc()->setText("Abdominal pain");
    edit->findChild<QPushButton*>("cmdOK")->click();
    stayedOpen = edit->isVisible() && edit->focusWidget() == edit->txtICD10();
    edit->findChild<QPushButton*>("cmdCan")->click();
  });
  h.window->addDiagnosis();
  QVERIFY2(typed.startsWith(QStringLiteral("   .")), qPrintable(typed));
  QVERIFY(stayedOpen);
  QCOMPARE(h.dialogs.calls.back().text, std::string("There is no ICD code."));
  QCOMPARE(d4recCountDo(h.state.mapping), count);
}

// ICD-10-CM codes in U (U07.1, U09.9, valid since 2020) are typed into both
// ICD-10 boxes like any other; the letter place still takes nothing but a
// letter, and a U code is saved and listed as typed.
void WindowsTest::icd10BoxesTakeTheCategoryU() {
  WindowHarness h({});
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(2);
  auto* lookupBox = h.find<QLineEdit>("txtICD10");
  const struct {
    const char* keys;
    const char* text;
  } cases[] = {
      {"u071", "U07.1   "}, {"U099", "U09.9   "}, {"e119", "E11.9   "}, {"7", "   .    "}, {"-", "   .    "},
  };
  for (const auto& c : cases) {
    // Blanked for each case so that nothing typed before is left. Small letters come out as
    // capitals, while "7" and "-" are not accepted in the letter place and leave the box blank.
    lookupBox->setText(QString::fromLatin1(kBlankIcd10));
    lookupBox->setFocus();
    lookupBox->setCursorPosition(0);
    QTest::keyClicks(lookupBox, QString::fromLatin1(c.keys));
    QCOMPARE(lookupBox->text(), QString::fromLatin1(c.text));
  }
  lookupBox->setCursorPosition(5);  // U is a category letter only: not at the other places
  QTest::keyClicks(lookupBox, "u");
  QCOMPARE(lookupBox->text(), QStringLiteral("   .    "));

  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(1);
  Icd10Edit* edit = h.window->editDialog();
  whenModal([&](QWidget*) {
    edit->txtICD10()->setFocus();
    edit->txtICD10()->setCursorPosition(0);
    QTest::keyClicks(edit->txtICD10(), "u071");
    edit->txtDesc()->setText("COVID-19");
    edit->findChild<QPushButton*>("cmdOK")->click();
  });
  h.window->addDiagnosis();
  QCOMPARE(h.dialogs.calls.size(), size_t{0});
  FieldList added;
  // The new record is the last one, so the record count is also its number.
  GetRec(h.state.mapping, static_cast<std::int32_t>(d4recCountDo(h.state.mapping)), added);
  QCOMPARE(icdDn(added[2]), std::string("U07.1   "));
  h.find<QRadioButton>("Option1_13")->click();  // "all"
  QVERIFY(lines(h.find<QListView>("ListDx")).first().contains(QStringLiteral("U07.1   ")));
}

// The menu's documents handed to the real xdg-open on a desktop where no
// program opens PDF files: a file that is there is not called missing, and a
// missing one gets its entry's message without anything being started.
void WindowsTest::documentsThroughTheRealLauncher() {
  // Looked up before PATH is narrowed below; a missing tool gets its own message here and is not
  // mistaken for a wrong result later.
  QVERIFY2(!QStandardPaths::findExecutable("xdg-open").isEmpty(), "xdg-open missing: run scripts/setup");
  QTemporaryDir home;
  std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
  // Keeps each variable's earlier value before changing it. An empty optional marks one that was
  // not set, which differs from one set to an empty string: the first is removed again at the end,
  // the second is put back.
  auto setEnv = [&saved](const char* name, const QByteArray* value) {
    saved.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value != nullptr) qputenv(name, *value);
    else qunsetenv(name);
  };
  const QByteArray homePath = home.path().toLocal8Bit(), path = "/usr/bin:/bin";
  // Points the user's and the system's data folders at an empty directory, so that a PDF viewer
  // registered on the machine is not found. The variables unset below keep the launcher from
  // reaching a display or a browser.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) setEnv(name, &homePath);
  setEnv("PATH", &path);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"}) {
    setEnv(name, nullptr);
  }

  const std::string folder = home.path().toStdString() + "/";
  QFile present(QString::fromStdString(folder + "FY18_Tabular.pdf"));
  QVERIFY(present.open(QIODevice::WriteOnly));
  present.write("%PDF-1.4\n%%EOF\n");
  present.close();
  ui::ScriptedDialogs dialogs;
  shell::QtDocumentOpener opener;
  openReferenceDocument(Document::TabularList, folder, dialogs, opener);
  openReferenceDocument(Document::Guidelines, folder, dialogs, opener);
  // Restored before the comparisons, because a failed QCOMPARE leaves the function at once and
  // later tests would then run in the changed environment.
  for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
    if (it->second) qputenv(it->first.constData(), *it->second);
    else qunsetenv(it->first.constData());
  }
  QCOMPARE(dialogs.calls.size(), size_t{2});
  QCOMPARE(dialogs.calls[0].text, std::string("No program is installed that opens PDF files [FY18_Tabular.pdf]"));
  // The guidelines file was never written to the folder. Its entry has a wording of its own,
  // without the file name that the tabular list's message carries.
  QCOMPARE(dialogs.calls[1].text, std::string("Error loading the ICD-10 Guidelines"));
}

// Each column name of the three list headings stands over its column of the
// fixed-pitch lines (within half a character), and no heading or chapter text
// is wider than its label.
void WindowsTest::headingsStandOverTheirColumns() {
  WindowHarness h(numbered(1, 1));
  auto* label = h.find<DxHeading>("Label1");
  QVERIFY(label != nullptr);
  auto* list = h.find<QListView>("ListDx");
  const QFontMetricsF fixed(list->font());
  // In a fixed-pitch font each character is equally wide, so column n of a line starts n times
  // this width from the start of the text.
  const qreal charWidth = fixed.horizontalAdvance(QLatin1Char('x'));
  // Qt's styles draw an item's text this far inside the item's rectangle; without it every column
  // would be expected a few pixels too far left.
  const int textMargin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
  // List and label are separate widgets, so both left edges are converted to the window's
  // coordinates before they are compared.
  const qreal linesLeft =
      list->viewport()->mapTo(h.window.get(), list->visualRect(list->model()->index(0, 0)).topLeft()).x() + textMargin;
  const qreal labelLeft = label->mapTo(h.window.get(), QPoint(0, 0)).x();

  struct Column {
    const char* name;
    int firstChar;  // in a line of the list
  };
  struct Sort {
    const char* option;
    std::vector<Column> columns;
  };
  // The positions follow from the field widths of 40, 8 and 6 with two blanks between them. By
  // description: 40 + 2 = 42 and 42 + 8 + 2 = 52. By ICD-10: 8 + 2 = 10 and 10 + 6 + 2 = 18. By
  // ICD-9: 6 + 2 = 8 and 8 + 8 + 2 = 18. A changed field width moves these numbers and the blanks
  // in the headings together.
  const Sort sorts[] = {
      {"Option2_0", {{"description", 0}, {"icd-10", 42}, {"icd-9", 52}}},
      {"Option2_1", {{"icd-10", 0}, {"icd-9", 10}, {"description", 18}}},
      {"Option2_2", {{"icd-9", 0}, {"icd-10", 8}, {"description", 18}}},
  };
  for (const Sort& sort : sorts) {
    h.find<QRadioButton>(sort.option)->click();
    const QString heading = label->text();
    // xOf() gives the pixel position of a character in the heading; asked for the position after
    // the last one, it gives the heading's full width.
    QVERIFY2(label->xOf(static_cast<int>(heading.size())) <= label->width(),
             qPrintable(QStringLiteral("%1: heading ends at %2 in a label of %3")
                            .arg(sort.option)
                            .arg(label->xOf(static_cast<int>(heading.size())))
                            .arg(label->width())));
    for (const Column& c : sort.columns) {
      // The heading's font need not have the list's pitch, so its column names are placed by
      // measured pixels and not by counting characters.
      const qreal headingX = labelLeft + label->xOf(static_cast<int>(heading.indexOf(c.name)));
      const qreal columnX = linesLeft + charWidth * c.firstChar;
      QVERIFY2(std::abs(headingX - columnX) <= charWidth / 2,
               qPrintable(QStringLiteral("%1 %2: heading at %3, column at %4 (heading font %5 pt from %6, "
                                         "lines from %7, characters %8 wide)")
                              .arg(sort.option, c.name)
                              .arg(headingX)
                              .arg(columnX)
                              .arg(label->font().pointSizeF())
                              .arg(labelLeft)
                              .arg(linesLeft)
                              .arg(charWidth)));
    }
  }

  auto* kat = h.find<QLabel>("lblKat");
  for (const std::string& chapter : icd9ChapterLabels()) {
    // One character's width is held back, so a chapter name that only just fills the label already
    // fails.
    const qreal room = kat->contentsRect().width() - QFontMetricsF(kat->font()).horizontalAdvance(QLatin1Char('x'));
    QVERIFY2(QFontMetricsF(kat->font()).horizontalAdvance(QString::fromStdString(chapter)) <= room, chapter.c_str());
  }
}

// Supplies main() with a QApplication, which the widgets need. The moc file has to be included
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
