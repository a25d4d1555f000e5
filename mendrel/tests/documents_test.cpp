// The reference documents and the agreement opened from the program folder.
#include "dbsupport/DBsupport.h"
#include "ui/testing/ScriptedDialogs.h"
#include "mendrel/core/documents.h"
#include "mendrel/core/program_state.h"
#include "platform/shell/RecordingDocumentOpener.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace mendrel {
namespace {

TEST(Documents, ExistenceTestsAndDesktopFailures) {
  struct Case {
    Document doc;
    bool present;
    bool desktopAccepts;
    // True when the path was handed to the opener, even if the desktop then refused it.
    bool opened;
    const char* message;  // empty: none
  };
  // TabularList and the two demo documents are looked for first: when absent they never reach the
  // opener, although the desktop would accept. Guidelines is handed over even when absent, so its
  // message comes from the desktop's refusal. The third row shows that a refused file which does
  // exist gets the same text as a missing one.
  const Case cases[] = {
      {Document::TabularList, false, true, false, "File not found [FY18_Tabular.pdf]"},
      {Document::TabularList, true, true, true, ""},
      {Document::TabularList, true, false, true, "File not found [FY18_Tabular.pdf]"},
      {Document::Guidelines, false, false, true, "Error loading the ICD-10 Guidelines"},
      {Document::MedicareList, true, false, true, "Error loading the Medicare diagnosis list."},
      {Document::Categories, true, false, true, "Error loading the ICD-10 Tabular List"},
      {Document::Categories, true, true, true, ""},
      {Document::DemoTabular, false, true, false, "File not found [ICD-10-FY15_Tabular.pdf]"},
      {Document::DemoAlphabetical, false, true, false, "File not found [2015_Alaphabetical.pdf]"},
  };
  // The desktop's verdicts other than a plain refusal: a file that is there
  // but that no installed program opens is said to be that, for every entry.
  struct Verdict {
    Document doc;
    shell::OpenOutcome outcome;
    const char* message;
  };
  // NoProgram replaces the entry's own message with one naming the file, while NotFound and Failed
  // keep it. Guidelines shows both: NoProgram names FY18_Guidelines.pdf, NotFound gives the usual
  // loading error.
  const Verdict verdicts[] = {
      {Document::TabularList, shell::OpenOutcome::NoProgram,
       "No program is installed that opens PDF files [FY18_Tabular.pdf]"},
      {Document::Guidelines, shell::OpenOutcome::NoProgram,
       "No program is installed that opens PDF files [FY18_Guidelines.pdf]"},
      {Document::Guidelines, shell::OpenOutcome::NotFound, "Error loading the ICD-10 Guidelines"},
      {Document::MedicareList, shell::OpenOutcome::Failed, "Error loading the Medicare diagnosis list."},
      {Document::DemoTabular, shell::OpenOutcome::Failed, "File not found [ICD-10-FY15_Tabular.pdf]"},
  };
  for (const Verdict& v : verdicts) {
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    QFile f(QString::fromStdString(folder + documentEntry(v.doc).fileName));
    // Opening for writing is enough to create an empty file. Without it TabularList would stop at
    // its existence test and the verdict would never be asked for.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ui::ScriptedDialogs dialogs;
    shell::RecordingDocumentOpener opener;
    opener.outcome = v.outcome;
    openReferenceDocument(v.doc, folder, dialogs, opener);
    // Exactly one attempt is expected: a failed opening is reported, not retried.
    EXPECT_EQ(opener.opened.size(), 1);
    // An ASSERT rather than an EXPECT, because the lines below index calls[0], which an empty list
    // does not have.
    ASSERT_EQ(dialogs.calls.size(), 1u) << v.message;
    EXPECT_EQ(dialogs.calls[0].text, v.message);
    EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);
    EXPECT_EQ(dialogs.calls[0].title, "ICD Mapper");
  }
  for (const Case& c : cases) {
    QTemporaryDir tmp;
    const std::string folder = tmp.path().toStdString() + "/";
    const std::string path = folder + documentEntry(c.doc).fileName;
    if (c.present) {
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ui::ScriptedDialogs dialogs;
    shell::RecordingDocumentOpener opener;
    // A false result plays the plain refusal, for which the entry's own message is expected.
    opener.result = c.desktopAccepts;
    openReferenceDocument(c.doc, folder, dialogs, opener);
    // Compares the whole path, folder included, so a bare file name passed to the opener would
    // fail; an empty list proves the opener was not called.
    EXPECT_EQ(opener.opened, c.opened ? QStringList{QString::fromStdString(path)} : QStringList{}) << path;
    // An empty message means success, and then no dialog at all may appear.
    if (*c.message == '\0') {
      EXPECT_TRUE(dialogs.calls.empty()) << path;
    } else {
      ASSERT_EQ(dialogs.calls.size(), 1u) << path;
      EXPECT_EQ(dialogs.calls[0].text, c.message);
      EXPECT_EQ(dialogs.calls[0].icon, ui::Icon::Exclamation);
      EXPECT_EQ(dialogs.calls[0].title, "ICD Mapper");
    }
  }
}

}  // namespace
}  // namespace mendrel
