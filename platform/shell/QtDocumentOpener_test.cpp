#include "platform/shell/QtDocumentOpener.h"

#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QObject>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop: QDesktopServices hands matching addresses to it.
class UrlCatcher : public QObject {
  Q_OBJECT
 public slots:
  void take(const QUrl& url) { caught.append(url); }

 public:
  QList<QUrl> caught;
};

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "okv_shell_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication instance(argc, argv);
  return instance;
}

TEST(QtDocumentOpener, TurnsTargetsIntoAddresses) {
  struct Case {
    QString target;
    QUrl expected;
  };
  const Case cases[] = {
      {"https://example.org/medicare-fees/", QUrl("https://example.org/medicare-fees/")},
      {"  https://example.org  ", QUrl("https://example.org")},
      {"/opt/docs/guide.pdf", QUrl::fromLocalFile("/opt/docs/guide.pdf")},
      {"guide.pdf", QUrl::fromLocalFile(QDir::current().absoluteFilePath("guide.pdf"))},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::QtDocumentOpener::toUrl(c.target), c.expected) << c.target.toStdString();
  EXPECT_TRUE(shell::QtDocumentOpener::toUrl("   ").isEmpty());
}

TEST(QtDocumentOpener, HandsTheAddressToTheDesktop) {
  app();
  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("https", &catcher, "take");
  shell::QtDocumentOpener opener;
  EXPECT_TRUE(opener.open("https://example.org/pay"));
  EXPECT_FALSE(opener.open(""));
  QDesktopServices::unsetUrlHandler("https");
  ASSERT_EQ(catcher.caught.size(), 1);
  EXPECT_EQ(catcher.caught.front(), QUrl("https://example.org/pay"));
}

}  // namespace

#include "QtDocumentOpener_test.moc"
