// A new Updater left beside Mendrel replaces the old one.
#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/program_state.h"
#include "mendrel/core/rename_updater.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <vector>

namespace mendrel {
namespace {

std::set<QString> entries(const QDir& dir) {
  std::set<QString> names;
  for (const QString& n : dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) names.insert(n);
  return names;
}

// A program file name as the platform writes it (".exe" on Windows only),
// the suffix in capitals when asked.
QString exe(const char* base, bool upperSuffix = false) {
  const QString suffix = QString::fromStdString(executableName(""));
  return QString::fromLatin1(base) + (upperSuffix ? suffix.toUpper() : suffix);
}

TEST(RenameUpdater, NewUpdaterReplacesTheOldOne) {
  struct Case {
    std::vector<QString> files;
    std::set<QString> after;
    QString updaterContent;  // what the kept updater holds afterwards; empty: no check
  };
  const QString kept = QString::fromStdString(updaterName());
  const Case cases[] = {
      {{exe("Updater"), exe("Update", true)}, {kept}, exe("Update", true)},
      {{exe("updater"), exe("UPDATE")}, {kept}, exe("UPDATE")},
      {{exe("Updater")}, {exe("Updater")}, ""},  // nothing new: nothing changes
      {{exe("Updater"), exe("Update"), "Update.txt"}, {kept, "Update.txt"}, exe("Update")},
  };
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    QDir dir(tmp.path());
    for (const QString& f : c.files) {
      QFile file(dir.filePath(f));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(f.toUtf8());
    }
    ui::ScriptedDialogs dialogs;
    EXPECT_TRUE(renameUpdater(tmp.path().toStdString() + "/", dialogs));
    EXPECT_EQ(entries(dir), c.after);
    EXPECT_TRUE(dialogs.calls.empty());
    if (!c.updaterContent.isEmpty()) {
      QFile updated(dir.filePath(kept));
      ASSERT_TRUE(updated.open(QIODevice::ReadOnly));
      EXPECT_EQ(QString::fromUtf8(updated.readAll()), c.updaterContent);
    }
  }
}

// The old updater cannot be removed (here: a folder of that name), so the
// rename finds its target taken: the user is told, and the new updater is
// kept for the next start.
TEST(RenameUpdater, TargetThatStaysTellsTheUserAndKeepsTheNewUpdater) {
  QTemporaryDir tmp;
  QDir dir(tmp.path());
  ASSERT_TRUE(dir.mkpath(QString::fromStdString(updaterName()) + "/busy"));
  QFile fresh(dir.filePath(exe("Update")));
  ASSERT_TRUE(fresh.open(QIODevice::WriteOnly));
  fresh.close();
  ui::ScriptedDialogs dialogs;
  EXPECT_FALSE(renameUpdater(tmp.path().toStdString() + "/", dialogs));
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].text,
            "An error has occured while updating the update program. Report this error if this message continues.");
  EXPECT_EQ(dialogs.calls[0].buttons, ui::Buttons::Ok);
  EXPECT_EQ(dialogs.calls[0].title, "");
  EXPECT_TRUE(dir.exists(exe("Update")));
}

}  // namespace
}  // namespace mendrel
