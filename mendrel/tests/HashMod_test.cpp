// The agreement digest: SHA-1 of a file and the digest file's verdict.
#include "mendrel/core/HashMod.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <string>

namespace mendrel {
namespace {

TEST(HashMod, Sha1OfKnownBytes) {
  QTemporaryDir tmp;
  const std::string path = tmp.path().toStdString() + "/abc";
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("abc");
  // Closing flushes QFile's buffer; sha1OfFile goes by path and could otherwise read a file still
  // empty.
  f.close();
  EXPECT_EQ(sha1OfFile(path), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // A file that cannot be read gives no digest at all, which keeps it distinct from an empty file,
  // whose SHA-1 is a valid value.
  EXPECT_EQ(sha1OfFile(path + ".missing"), std::nullopt);
}

// Only the first line's text up to a comma or the line end counts, and it must equal the
// lower-case hash of the agreement. A later line cannot rescue an empty first one, and a missing
// digest file fails like a wrong one.
TEST(HashMod, DigestFileFirstLineDecides) {
  const std::string agreement = "Line 1\r\nLine 2\r\n";
  QTemporaryDir probe;
  const std::string probePath = probe.path().toStdString() + "/a";
  {
    // The inner block destroys f, which closes and flushes it before the hash is taken.
    QFile f(QString::fromStdString(probePath));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(agreement.data());
  }
  const std::string digest = *sha1OfFile(probePath);
  std::string upper = digest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::optional<std::string> digestFile;  // nullopt: no digest file
    bool passes;
  };
  const Case cases[] = {
      {digest + "\r\n", true},
      {digest, true},
      {digest + ",icdEula.txt\r\n", true},
      {digest + ",anything at all\r\nsecond line", true},
      {upper + "\r\n", false},  // compared character for character
      {"\r\n" + digest + "\r\n", false},
      {",icdEula.txt\r\n", false},  // empty digest
      {"", false},
      {std::string(40, '0') + "\r\n", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, so the nullopt case cannot pick up a digest file left by an
    // earlier one.
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    QFile a(QString::fromStdString(folder + kEulaFile));
    ASSERT_TRUE(a.open(QIODevice::WriteOnly));
    a.write(agreement.data());
    a.close();
    if (c.digestFile) {
      QFile d(QString::fromStdString(folder + kEulaDigestFile));
      ASSERT_TRUE(d.open(QIODevice::WriteOnly));
      d.write(c.digestFile->data(), static_cast<qint64>(c.digestFile->size()));
    }
    EXPECT_EQ(eulaDigestPasses(folder), c.passes) << c.digestFile.value_or("(none)");
  }
}

}  // namespace
}  // namespace mendrel
