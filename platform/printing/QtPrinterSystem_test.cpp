// Needs the CUPS test printer (TEST_PDF_OUT set by scripts/with-services,
// which can only set it up as root); skipped otherwise, failed instead under
// OKV_TEST_REQUIRE_SERVICES.
#include "platform/printing/QtPrinterSystem.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>
#include "required_services.h"

namespace {

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "okv_printing_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

// cups-pdf names its file after the job title; it is complete once non-empty
// and no job is left in the queue. The printing chain is outside our process:
// poll with a deadline.
bool waitForPdf(const QString& folder, const QString& title) {
  QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired()) {
    for (const QFileInfo& f : QDir(folder).entryInfoList({"*" + title + "*.pdf"}, QDir::Files)) {
      if (f.size() > 0) return true;
    }
    QThread::msleep(100);
  }
  return false;
}

TEST(QtPrinterSystem, PrintsOnePageOnTheCupsTestPrinter) {
  const QString out = qEnvironmentVariable("TEST_PDF_OUT");
  if (out.isEmpty()) OKV_GTEST_MISSING("no CUPS test printer (TEST_PDF_OUT unset)");
  app();
  printing::QtPrinterSystem printers;
  ASSERT_TRUE(printers.printerNames().contains("TestPDF"));
  EXPECT_EQ(printers.defaultPrinterName(), "TestPDF");
  const QString title = "okvprint" + QString::number(QDateTime::currentMSecsSinceEpoch());
  const printing::PrintResult result = printers.printPage("TestPDF", title, {"Test print sent directly to the printer"});
  ASSERT_TRUE(result.ok()) << result.description.toStdString();
  EXPECT_TRUE(waitForPdf(out, title));
}

TEST(QtPrinterSystem, UnknownPrinterIsAFailure) {
  app();
  printing::QtPrinterSystem printers;
  const printing::PrintResult result = printers.printPage("No Such Printer 42", "x", {"x"});
  EXPECT_EQ(result.number, printing::kNoSuchPrinter);
  EXPECT_FALSE(result.description.isEmpty());
}

}  // namespace
