// The maker's trusted comment: the signing time, the file's name and the
// release it carries, and the comments that carry no usable time.
#include "updater/core/TrustedComment.h"
#include "LogicHelpers.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using namespace updater::testing;

TEST(TrustedComment, ReadsTimeFileAndRelease) {
  struct Case {
    QByteArray text;
    QString file;
    qint64 signedAt;
    QString version;
  };
  const Case cases[] = {
      // What minisign 0.11 writes by default, and what older versions wrote.
      {"timestamp:1700000000\tfile:OKVupdate.exe\thashed", "OKVupdate.exe", 1700000000, ""},
      {"timestamp:1700000000\tfile:OKVupdate.exe", "OKVupdate.exe", 1700000000, ""},
      // The maker's form with the release, in any order.
      {"timestamp:1700000000\tfile:OKVupdate.exe\tversion:3.1", "OKVupdate.exe", 1700000000, "3.1"},
      {"version:2018.2\tfile:ICD10codes.exe\ttimestamp:0", "ICD10codes.exe", 0, "2018.2"},
      // A name may hold blanks and colons; unknown fields are ignored.
      {"timestamp:5\tfile:my file:v2.exe\tchannel:beta", "my file:v2.exe", 5, ""},
      // No file named: the caller refuses it as signed for another file.
      {"timestamp:5", "", 5, ""},
  };
  for (const Case& c : cases) {
    QString why;
    const std::optional<TrustedComment> comment = parseTrustedComment(c.text, &why);
    ASSERT_TRUE(comment) << c.text.toStdString() << ": " << s(why);
    EXPECT_EQ(s(comment->file), s(c.file)) << c.text.toStdString();
    EXPECT_EQ(comment->stamp.signedAt, c.signedAt) << c.text.toStdString();
    EXPECT_EQ(s(comment->stamp.version), s(c.version)) << c.text.toStdString();
  }
}

TEST(TrustedComment, RefusesWhatCannotBeOrdered) {
  const std::pair<QByteArray, QString> cases[] = {
      {"file:OKVupdate.exe", "the signature's trusted comment carries no signing time"},
      {"", "the signature's trusted comment carries no signing time"},
      {"Timestamp:1700000000\tfile:a", "the signature's trusted comment carries no signing time"},
      {"timestamp:\tfile:a", "the signature's trusted comment has a malformed timestamp"},
      {"timestamp:-5\tfile:a", "the signature's trusted comment has a malformed timestamp"},
      {"timestamp:17e8\tfile:a", "the signature's trusted comment has a malformed timestamp"},
      {"timestamp: 1700000000\tfile:a", "the signature's trusted comment has a malformed timestamp"},
      {"timestamp:99999999999999999999\tfile:a", "the signature's trusted comment has a malformed timestamp"},
      // Which of two values would count is not left to chance.
      {"timestamp:1\ttimestamp:2\tfile:a", "the signature's trusted comment names timestamp twice"},
      {"timestamp:1\tfile:a\tfile:b", "the signature's trusted comment names file twice"},
      {"timestamp:1\tfile:a\tversion:3.1\tversion:3.2", "the signature's trusted comment names version twice"},
      // A release is shown in the log and kept in the record on one line.
      {"timestamp:1\tfile:a\tversion:", "the signature's trusted comment has a malformed version"},
      {"timestamp:1\tfile:a\tversion:3.1 beta", "the signature's trusted comment has a malformed version"},
      {"timestamp:1\tfile:a\tversion:.3", "the signature's trusted comment has a malformed version"},
      {"timestamp:1\tfile:a\tversion:3.1\r", "the signature's trusted comment has a malformed version"},
  };
  for (const auto& [text, reason] : cases) {
    QString why;
    EXPECT_FALSE(parseTrustedComment(text, &why)) << text.toStdString();
    EXPECT_EQ(s(why), s(reason)) << text.toStdString();
  }
}

}  // namespace
}  // namespace updater
