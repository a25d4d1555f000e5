// The oracle: for every ICD-9-CM code of the CMS forward mapping, typing the
// code into the main window's ICD-9 box and pressing Enter lists exactly the
// distinct ICD-10-CM codes the mapping pairs with it, sorted, with their
// titles, and names the code's chapter; a code the mapping pairs with nothing
// says so and is named its chapter too. The expectation is read straight from
// the CMS files, independently of the table builder.
#include "mendrel/core/chapters.h"
#include "mendrel/core/cms/cms_codes.h"
#include "mendrel/core/cms/tables.h"
#include "mendrel/tests/window_harness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <zlib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace mendrel;

namespace {

const std::string kData = MENDREL_CMS_DATA_DIR "/";

// ICD-9 code -> its ICD-10 codes, from the GEM split on blanks.
std::map<std::string, std::set<std::string>> gemPairs() {
  std::map<std::string, std::set<std::string>> pairs;
  std::ifstream in(kData + "2018_I9gem.txt");
  std::string icd9, icd10, flags;
  while (in >> icd9 >> icd10 >> flags) {
    auto& targets = pairs[icd9];
    if (icd10 != "NoDx") targets.insert(icd10);
  }
  return pairs;
}

// Billable ICD-10 code -> short title (columns 7-13 and 17-76 of the order file).
std::map<std::string, std::string> shortTitles() {
  std::map<std::string, std::string> titles;
  gzFile in = gzopen((kData + "icd10cm_order_2018.txt.gz").c_str(), "rb");
  char line[512];
  while (in != nullptr && gzgets(in, line, sizeof line) != nullptr) {
    std::string l(line);
    if (l.size() < 17 || l[14] != '1') continue;
    std::string code = l.substr(6, 7);
    code.erase(code.find_last_not_of(' ') + 1);
    std::string title = l.substr(16, 60);
    title.erase(title.find_last_not_of(" \r\n") + 1);
    titles[code] = title;
  }
  if (in != nullptr) gzclose(in);
  return titles;
}

std::string boxForm(const std::string& code, size_t head, size_t width) {
  std::string s = code.substr(0, head) + "." + code.substr(head);
  s.resize(width, ' ');
  return s;
}

}  // namespace

class OracleTest : public QObject {
  Q_OBJECT
private slots:
  void everyIcd9CodeOfTheMapping();
};

void OracleTest::everyIcd9CodeOfTheMapping() {
  const auto pairs = gemPairs();
  const auto titles = shortTitles();
  QCOMPARE(pairs.size(), size_t{14567});
  const auto rows = cms::mappingRowsFromGem(cms::readGemFile(kData + "2018_I9gem.txt"),
                                            cms::readIcd10ShortTitles(kData + "icd10cm_order_2018.txt.gz"));
  test::WindowHarness h(rows);
  QVERIFY2(h.hasTags(), "the mapping table ICD-10 opened without its tag ICD9_TAG");
  // Where the package puts them: the program's own read-only copies.
  for (const char* name : {"2018_I9gem.txt", "icd10cm_order_2018.txt.gz"}) {
    QDir().mkpath(QString::fromStdString(h.product.folder() + "share/data"));
    QVERIFY(QFile::copy(QString::fromStdString(kData + name),
                        QString::fromStdString(h.product.folder() + "share/data/" + name)));
  }
  h.find<QTabWidget>("SSTab1")->setCurrentIndex(0);
  auto* box = h.find<QLineEdit>("txtICD9");
  auto* list9 = h.find<QListWidget>("list9");
  auto* list10 = h.find<QListWidget>("listICD10");
  auto* kat = h.find<QLabel>("lblKat");

  QElapsedTimer timer;
  timer.start();
  int form = -1;
  for (const auto& [icd9, targets] : pairs) {
    const int wanted = icd9[0] == 'E' ? 1 : icd9[0] == 'V' ? 2 : 0;
    if (wanted != form) {
      h.find<QRadioButton>(("opMask_" + std::to_string(wanted)).c_str())->click();
      form = wanted;
    }
    box->setCursorPosition(0);
    QTest::keyClicks(box, QString::fromStdString(icd9));
    QTest::keyClick(box, Qt::Key_Return);

    const std::string typed = boxForm(icd9, icd9[0] == 'E' ? 4 : 3, 6);
    QCOMPARE(list9->count(), 1);
    QCOMPARE(list9->item(0)->text().toStdString(), typed);
    QStringList expected;
    for (const std::string& code : targets) {
      std::string title = titles.at(code).substr(0, cms::kDescWidth);
      title.resize(cms::kDescWidth, ' ');
      expected.append(QString::fromStdString(boxForm(code, 3, 8) + "  " + title));
    }
    if (expected.isEmpty()) expected.append(QStringLiteral("No ICD-10 code corresponds (no map)"));
    QCOMPARE(kat->text().toStdString(), icd9Chapter(typed).value_or("(none)"));
    QStringList shown;
    for (int i = 0; i < list10->count(); ++i) shown.append(list10->item(i)->text());
    if (shown != expected) QFAIL(("lookup of " + icd9 + " differs from the mapping").c_str());
  }
  qInfo("oracle: %zu ICD-9 codes looked up through the window in %lld ms", pairs.size(),
        static_cast<long long>(timer.elapsed()));
}

QTEST_MAIN(OracleTest)
#include "oracle_test.moc"
