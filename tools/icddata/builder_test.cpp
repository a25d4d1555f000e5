/*
 * Builds whole product folders inside temporary directories and checks what lands there. The first
 * test writes tiny CMS-style inputs, runs buildProduct, then opens the resulting tables through
 * the CodeBase calls and compares the copied files, the digest and the PDFs. The second gives it a
 * malformed mapping and expects failure with no table left behind. Both call app() first, because
 * laying out the PDFs needs a Qt application object.
 */
#include "builder.h"

#include "codebase/CodeBase.h"
#include "mendrel/core/HashMod.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

// ASSERT_TRUE returns from this helper only: a failed open marks the test as failed, but the
// caller's next line still runs.
void write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Made on the first call and shared by both tests, since Qt allows one application object per
// process. The arguments are static because Qt keeps references to them for as long as the object
// lives.
QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "icddata_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

// A whole product folder from a GEM of four rows: one no-map row and one
// repeated pair are left out of the table.
TEST(Builder, MakesTablesAgreementAndDocuments) {
  app();
  QTemporaryDir dir;
  const QString in = dir.path() + "/";
  write(in + "gem.txt",
        "0010  A000    00000\r\n0730  A70     10111\r\n0730  A70     10112\r\n7796  NoDx    11000\r\n");
  write(in + "order.txt",
        "00001 A000    1 Cholera due to Vibrio cholerae 01, biovar cholerae           Cholera due to\r\n"
        "00002 A70     1 Chlamydia psittaci infections                                Chlamydia psittaci\r\n");
  write(in + "eula.txt", "Agreement\r\n");
  // The CMS files beside the GEM go into the data folder as they are, plain or compressed.
  write(in + "2018_I10gem.txt.gz", "compressed backward mapping");
  write(in + "CMS32_DESC_LONG_DX.txt", "0010  Cholera due to vibrio cholerae\n");
  const std::string out = (in + "product").toStdString();
  ASSERT_EQ(icddata::buildProduct((in + "gem.txt").toStdString(), (in + "order.txt").toStdString(),
                                  (in + "eula.txt").toStdString(), out),
            0);

  CODE4 engine = code4initVB();
  DATA4 mapping = d4open(engine, out + "/data/ICD-10");
  ASSERT_NE(mapping, nullptr);
  // Four rows less the NoDx row and less the second 0730/A70 pair leave two.
  EXPECT_EQ(d4recCountDo(mapping), 2);
  for (const char* tag : {"ICD9_TAG", "ICD10_TAG", "DESC_TAG"}) EXPECT_NE(d4tag(mapping, tag), nullptr) << tag;
  d4tagSelect(mapping, d4tag(mapping, "ICD9_TAG"));
  // The key is the written form, with its period; 0 means an exact hit.
  EXPECT_EQ(d4seek(mapping, "073.0 "), 0);
  DATA4 regions = d4open(engine, out + "/data/ICDCAT-10");
  ASSERT_NE(regions, nullptr);
  EXPECT_EQ(d4recCountDo(regions), 13);
  code4initUndo(engine);

  for (const char* name : {"2018_I10gem.txt.gz", "CMS32_DESC_LONG_DX.txt"}) {
    QFile copy(QString::fromStdString(out + "/data/" + name));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << name;
    QFile original(in + name);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the .gz must arrive still compressed.
    EXPECT_EQ(copy.readAll(), original.readAll()) << name;
  }
  EXPECT_FALSE(QFile::exists(QString::fromStdString(out + "/data/2018_I9gem.txt")));  // the GEM here is gem.txt

  EXPECT_TRUE(mendrel::eulaDigestPasses(out + "/"));
  for (const char* pdf : {"FY18_Tabular.pdf", "FY18_Guidelines.pdf", "FY18_MB_DXs.pdf", "Catagories.pdf",
                          "ICD-10-FY15_Tabular.pdf", "2015_Alaphabetical.pdf"}) {
    QFile f(QString::fromStdString(out + "/" + pdf));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << pdf;
    EXPECT_TRUE(f.read(5) == "%PDF-") << pdf;
  }
}

TEST(Builder, RefusesABrokenGem) {
  app();
  QTemporaryDir dir;
  write(dir.path() + "/gem.txt", "not a mapping\r\n");
  // The other two paths name nothing either, so the build must end with 1 whichever input it reads
  // first.
  EXPECT_EQ(icddata::buildProduct((dir.path() + "/gem.txt").toStdString(), "/nonexistent", "/nonexistent",
                                  (dir.path() + "/out").toStdString()),
            1);
  EXPECT_FALSE(QFile::exists(dir.path() + "/out/data/ICD-10.DBF"));
}

}  // namespace
