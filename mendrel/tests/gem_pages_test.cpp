// The CMS mapping beside the lookup pages, driven through the widgets: the
// flags and long titles of the ICD-9 to ICD-10 lines as tooltips (the lines'
// text unchanged), and the third page, "ICD 10 to 9", on the backward mapping.
#include "mendrel/tests/list_rows.h"
#include "mendrel/tests/window_harness.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace mendrel;
using namespace mendrel::test;

namespace {

std::string pad(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string orderLine(const std::string& code, const std::string& title) {
  std::string l = "00001 " + code;
  l.resize(14, ' ');
  l += "1 " + title;
  l.resize(77, ' ');
  return l + title + "\r\n";
}

// The mapping files in the product's data folder: a few rows of each.
void writeGemFiles(const ProductFolder& product) {
  product.writeFile("data/2018_I9gem.txt",
                    "0730  A70     10111\r\n"
                    "0730  J17     10112\r\n"
                    "25000 E119    10000\r\n"
                    "311   F329    00000\r\n");
  product.writeFile("data/icd10cm_order_2018.txt",
                    orderLine("A70", "Chlamydia psittaci infections") +
                        orderLine("J17", "Pneumonia in diseases classified elsewhere") +
                        orderLine("E119", "Type 2 diabetes mellitus without complications") +
                        orderLine("F329", "Major depressive disorder, single episode, unspecified"));
  product.writeFile("data/2018_I10gem.txt",
                    "A70     0730  10000\r\n"
                    "E119    25000 10000\r\n"
                    "E1165   25080 10000\r\n"
                    "E1165   25000 10000\r\n"
                    "E1165   25080 10111\r\n"
                    "H8100   38600 00000\r\n"
                    "Z9989   NoDx  11000\r\n");
  product.writeFile("data/CMS32_DESC_LONG_DX.txt",
                    "0730  Ornithosis with pneumonia\n"
                    "25000 Diabetes mellitus without mention of complication, type II or unspecified type, not "
                    "stated as uncontrolled\n"
                    "25080 Diabetes with other specified manifestations, type II or unspecified type, not stated "
                    "as uncontrolled\n"
                    "38600 M\xE9ni\xE8re's disease, unspecified\n");
}

const std::vector<cms::MappingRow> kRows = {
    dx("073.0 ", "A70.    ", "Chlamydia psittaci infections", 13),
    dx("073.0 ", "J17.    ", "Pneumonia in diseases classified elsewhe", 4),
    dx("250.00", "E11.9   ", "Type 2 diabetes mellitus without complic", 13),
    dx("250.00", "E11.65  ", "Type 2 diabetes w hyperglycemia", 13),  // a pair the mapping does not hold
    dx("311.  ", "F32.9   ", "Major depressive disorder, single episod", 1),
};

QStringList toolTips(const QListWidget* list) {
  QStringList tips;
  for (int i = 0; i < list->count(); ++i) tips.append(list->item(i)->toolTip());
  return tips;
}

void typeAndEnter(QLineEdit* box, const char* keys) {
  box->setFocus();
  box->setCursorPosition(0);
  QTest::keyClicks(box, keys);
  QTest::keyClick(box, Qt::Key_Return);
}

}  // namespace

class GemPagesTest : public QObject {
  Q_OBJECT
private slots:
  void forwardLinesCarryFlagsAndLongTitles();
  void backwardPageThroughItsWidgets();
  void withoutTheMappingFiles();
};

void GemPagesTest::forwardLinesCarryFlagsAndLongTitles() {
  WindowHarness h(kRows);
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  writeGemFiles(h.product);
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  auto* box = h.find<QLineEdit>("txtICD9");
  auto* list10 = h.find<QListWidget>("listICD10");

  typeAndEnter(box, "0730");
  QCOMPARE(lines(list10), (QStringList{QString::fromStdString("A70.      " + pad("Chlamydia psittaci infections", 40)),
                                       QString::fromStdString("J17.      " + kRows[1].desc)}));
  QCOMPARE(toolTips(list10), (QStringList{"Approximate; combination: scenario 1, choice list 1",
                                          "Approximate; combination: scenario 1, choice list 2\n"
                                          "Pneumonia in diseases classified elsewhere"}));

  typeAndEnter(box, "25000");
  QCOMPARE(lines(list10).size(), 2);
  QCOMPARE(toolTips(list10), (QStringList{"", "Approximate\nType 2 diabetes mellitus without complications"}));

  typeAndEnter(box, "311");
  QCOMPARE(toolTips(list10),
           QStringList{"Exact\nMajor depressive disorder, single episode, unspecified"});
  QCOMPARE(h.dialogs.calls.size(), size_t{0});
}

void GemPagesTest::backwardPageThroughItsWidgets() {
  WindowHarness h(kRows);
  writeGemFiles(h.product);
  auto* tabs = h.find<QTabWidget>("SSTab1");
  QCOMPARE(tabs->count(), 3);
  QCOMPARE(tabs->tabText(2), QStringLiteral("ICD 10 to 9"));
  tabs->setCurrentIndex(0);
  tabs->setCurrentIndex(1);
  QVERIFY(h.find<QAction>("mnuAdd")->isEnabled());
  tabs->setCurrentIndex(2);
  for (const char* entry : {"mnuAdd", "mnuEdit", "mnuDel"}) QVERIFY(!h.find<QAction>(entry)->isEnabled());

  auto* box = h.find<QLineEdit>("txtICD10");
  auto* list10 = h.find<QListWidget>("list10");
  auto* list9 = h.find<QListWidget>("listICD9");
  auto* title = h.find<QLabel>("lblTitle");
  QCOMPARE(box->text(), QStringLiteral("   .    "));

  typeAndEnter(box, "E1165");  // two ICD-9 codes, one of them on two rows of the mapping
  QCOMPARE(lines(list10), QStringList{"E11.65  "});
  QCOMPARE(box->text(), QStringLiteral("   .    "));
  const std::string t25000 =
      "Diabetes mellitus without mention of complication, type II or unspecified type, not stated as uncontrolled";
  const std::string t25080 =
      "Diabetes with other specified manifestations, type II or unspecified type, not stated as uncontrolled";
  QCOMPARE(lines(list9), (QStringList{QString::fromStdString("250.00  " + t25000.substr(0, 40)),
                                      QString::fromStdString("250.80  " + t25080.substr(0, 40))}));
  QCOMPARE(toolTips(list9),
           (QStringList{QString::fromStdString("Approximate\n" + t25000),
                        QString::fromStdString("Approximate\nApproximate; combination: scenario 1, choice list 1\n" +
                                               t25080)}));
  QCOMPARE(title->text(), QString());  // E11.65 has no title in this order file

  typeAndEnter(box, "E119");
  QCOMPARE(lines(list9).size(), 1);
  QCOMPARE(title->text(), QStringLiteral(" Type 2 diabetes mellitus without complications"));

  typeAndEnter(box, "H8100");  // a Latin-1 title, shown whole in 40 characters
  QCOMPARE(lines(list9), QStringList{QString::fromStdString("386.00  ") +
                                     QString::fromUtf8("M\xC3\xA9ni\xC3\xA8re's disease, unspecified").leftJustified(40)});
  QCOMPARE(toolTips(list9), QStringList{"Exact"});

  typeAndEnter(box, "Z9989");
  QCOMPARE(lines(list9), QStringList{"No ICD-9 code corresponds (no map)"});
  QCOMPARE(toolTips(list9), QStringList{"Approximate; no map"});

  typeAndEnter(box, "Z9999");
  QCOMPARE(lines(list9), QStringList{"No matching ICD-9 code found"});
  QCOMPARE(title->text(), QString());

  typeAndEnter(box, "E1");  // too short: told, the lists keep what they showed
  QCOMPARE(h.dialogs.calls.size(), size_t{1});
  QCOMPARE(h.dialogs.calls.back().text, std::string("The ICD-10 code entered must be at least 3 characters."));
  QCOMPARE(h.dialogs.calls.back().icon, ui::Icon::Exclamation);
  QCOMPARE(h.dialogs.calls.back().title, std::string("Veskaro"));
  QCOMPARE(lines(list10), QStringList{"Z99.99  "});
  QCOMPARE(lines(list9), QStringList{"No matching ICD-9 code found"});

  h.find<QPushButton>("cmdBack")->click();  // the button does what Enter does
  QCOMPARE(h.dialogs.calls.size(), size_t{2});
}

void GemPagesTest::withoutTheMappingFiles() {
  WindowHarness h(kRows);
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  auto* tabs = h.find<QTabWidget>("SSTab1");
  tabs->setCurrentIndex(0);
  typeAndEnter(h.find<QLineEdit>("txtICD9"), "0730");
  auto* list10 = h.find<QListWidget>("listICD10");
  QCOMPARE(list10->count(), 2);
  QCOMPARE(toolTips(list10), (QStringList{"", ""}));

  tabs->setCurrentIndex(2);
  typeAndEnter(h.find<QLineEdit>("txtICD10"), "E119");
  auto* list9 = h.find<QListWidget>("listICD9");
  QCOMPARE(lines(list9), QStringList{"The ICD-10 to ICD-9 mapping is not installed."});
  QVERIFY(list9->item(0)->toolTip().contains("2018_I10gem.txt is not in"));
  QCOMPARE(h.dialogs.calls.size(), size_t{0});
}

QTEST_MAIN(GemPagesTest)
#include "gem_pages_test.moc"
