// The CMS mapping beside the lookup pages, driven through the widgets: the
// flags and long titles of the ICD-9 to ICD-10 lines as tooltips (the lines'
// text unchanged), and the third page, "ICD 10 to 9", on the backward mapping.
#include "mendrel/tests/list_rows.h"
#include "mendrel/tests/window_harness.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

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

// The mapping files in a folder of the product (the data folder unless told
// otherwise): a few rows of each, 779.6 a code without counterpart.
void writeGemFiles(const ProductFolder& product, const std::string& folder = "data/") {
  product.writeFile(folder + "2018_I9gem.txt",
                    "0730  A70     10111\r\n"
                    "0730  J17     10112\r\n"
                    "25000 E119    10000\r\n"
                    "311   F329    00000\r\n"
                    "7796  NoDx    11000\r\n");
  product.writeFile(folder + "icd10cm_order_2018.txt",
                    orderLine("A70", "Chlamydia psittaci infections") +
                        orderLine("J17", "Pneumonia in diseases classified elsewhere") +
                        orderLine("E119", "Type 2 diabetes mellitus without complications") +
                        orderLine("F329", "Major depressive disorder, single episode, unspecified"));
  product.writeFile(folder + "2018_I10gem.txt",
                    "A70     0730  10000\r\n"
                    "E119    25000 10000\r\n"
                    "E1165   25080 10000\r\n"
                    "E1165   25000 10000\r\n"
                    "E1165   25080 10111\r\n"
                    "H8100   38600 00000\r\n"
                    "Z9989   NoDx  11000\r\n");
  product.writeFile(folder + "CMS32_DESC_LONG_DX.txt",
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
  void noMapCodeIsToldApartFromAnUnknownOne();
  void fixedColoursReadUnderEveryPalette();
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

// The package keeps the CMS files with the program (share/data/), the
// practice's data folder only its tables; the data folder's own copies, where
// a product folder has them, come first.
void GemPagesTest::noMapCodeIsToldApartFromAnUnknownOne() {
  WindowHarness h(kRows);
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  writeGemFiles(h.product, "share/data/");
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  auto* box = h.find<QLineEdit>("txtICD9");
  auto* list10 = h.find<QListWidget>("listICD10");
  auto* kat = h.find<QLabel>("lblKat");

  const struct {
    const char* keys;
    const char* line;
    const char* chapter;
  } cases[] = {
      {"7796", "No ICD-10 code corresponds (no map)", " Certain Conditions Originating in the Perinatal Period"},
      {"999", "No matching ICD-10 code found", ""},
      {"7795", "No matching ICD-10 code found", ""},  // a neighbour the mapping does not hold
  };
  for (const auto& c : cases) {
    typeAndEnter(box, c.keys);
    QCOMPARE(lines(list10), QStringList{QString::fromLatin1(c.line)});
    QCOMPARE(kat->text(), QString::fromLatin1(c.chapter));
  }
  typeAndEnter(box, "0730");
  QCOMPARE(toolTips(list10).first(), QStringLiteral("Approximate; combination: scenario 1, choice list 1"));

  // The data folder's own mapping, where it has one, answers before the product's.
  WindowHarness own(kRows);
  writeGemFiles(own.product, "share/data/");
  own.product.writeFile("data/2018_I9gem.txt", "0730  A70     00000\r\n");
  own.product.writeFile("data/icd10cm_order_2018.txt", orderLine("A70", "Chlamydia psittaci infections"));
  own.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  typeAndEnter(own.find<QLineEdit>("txtICD9"), "0730");
  QCOMPARE(toolTips(own.find<QListWidget>("listICD10")).first(), QStringLiteral("Exact"));
}

namespace {

// WCAG contrast of two colours: 1 (the same) to 21 (black on white).
double contrast(QColor a, QColor b) {
  auto luminance = [](QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text on a widget as drawn: its most common colour is
// the background, the pixel that stands out most from it the text.
double drawnContrast(QWidget* w, int inset) {
  const QImage image = w->grab().toImage().copy(w->rect().adjusted(inset, inset, -inset, -inset));
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  const QColor background(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                            return a.second < b.second;
                          })->first);
  double best = 1;
  for (const auto& [rgb, count] : counts) best = std::max(best, contrast(background, QColor(rgb)));
  return best;
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x35, 0x35, 0x35), base(0x1e, 0x1e, 0x1e), text(0xee, 0xee, 0xee);
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase}) p.setColor(role, window);
  p.setColor(QPalette::Base, base);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::BrightText})
    p.setColor(role, text);
  p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
  p.setColor(QPalette::HighlightedText, Qt::black);
  return p;
}

}  // namespace

// Every widget whose colours the design fixes (the grey code and title boxes,
// the blue result lists) reads under a light and a dark desktop palette alike,
// with the lookups' own text in it.
void GemPagesTest::fixedColoursReadUnderEveryPalette() {
  const QPalette original = QApplication::palette();
  const struct {
    const char* name;
    QPalette palette;
  } palettes[] = {{"light", original}, {"dark", darkPalette()}};
  for (const auto& p : palettes) {
    QApplication::setPalette(p.palette);
    WindowHarness h(kRows);
    writeGemFiles(h.product);
    // Each page's widgets as drawn on the page on screen; a list's viewport
    // holds nothing but lines, a label's frame is left out.
    struct Measured {
      const char* name;
      QWidget* widget;
      int inset;
    };
    auto expectReadable = [&](std::initializer_list<Measured> widgets) {
      QApplication::processEvents();  // the lists lay their lines out when the loop runs
      for (const Measured& m : widgets) {
        const double ratio = drawnContrast(m.widget, m.inset);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 under the %2 palette: contrast %3")
                                              .arg(QLatin1String(m.name), QLatin1String(p.name))
                                              .arg(ratio, 0, 'f', 1)));
      }
    };
    auto* tabs = h.find<QTabWidget>("SSTab1");
    tabs->setCurrentIndex(0);
    typeAndEnter(h.find<QLineEdit>("txtICD9"), "0730");
    expectReadable({{"list9", h.find<QListWidget>("list9")->viewport(), 0},
                    {"listICD10", h.find<QListWidget>("listICD10")->viewport(), 0},
                    {"lblKat", h.find<QLabel>("lblKat"), 2}});
    tabs->setCurrentIndex(2);
    typeAndEnter(h.find<QLineEdit>("txtICD10"), "E119");
    expectReadable({{"list10", h.find<QListWidget>("list10")->viewport(), 0},
                    {"listICD9", h.find<QListWidget>("listICD9")->viewport(), 0},
                    {"lblTitle", h.find<QLabel>("lblTitle"), 2}});
  }
  QApplication::setPalette(original);
}

QTEST_MAIN(GemPagesTest)
#include "gem_pages_test.moc"
