/*
 * Opens a reference document with the desktop's program and tells the user when that fails. An id
 * is looked up in a fixed table, which gives the file name, whether to test for the file first and
 * the text for a failure. The outcome the opener returns then decides between silence, the entry's
 * text and the text about a missing program.
 */
#include "documents.h"

#include "ui/Dialogs.h"
#include "support/Support.h"
#include "platform/shell/DocumentOpener.h"

#include <QString>

#include <cctype>

namespace mendrel {
namespace {

constexpr const char* kNotFound = nullptr;  // the entry tells "File not found [name]"

const DocumentEntry kEntries[] = {
    {Document::TabularList, "FY18_Tabular.pdf", true, kNotFound},
    {Document::Guidelines, "FY18_Guidelines.pdf", false, "Error loading the ICD-10 Guidelines"},
    {Document::MedicareList, "FY18_MB_DXs.pdf", false, "Error loading the Medicare diagnosis list."},
    {Document::Categories, "Catagories.pdf", false, "Error loading the ICD-10 Tabular List"},
    {Document::DemoTabular, "ICD-10-FY15_Tabular.pdf", true, kNotFound},
    {Document::DemoAlphabetical, "2015_Alaphabetical.pdf", true, kNotFound},
};

void tell(ui::Dialogs& dialogs, const std::string& text) {
  dialogs.messageBox(text, ui::Icon::Exclamation, ui::Buttons::Ok, "ICD Mapper");
}

}  // namespace

const DocumentEntry& documentEntry(Document id) {
  for (const DocumentEntry& e : kEntries) {
    if (e.id == id) return e;
  }
  // An id without an entry falls back to the first one, the tabular list, so the returned
  // reference is valid for any id.
  return kEntries[0];
}

void openReferenceDocument(Document id, const std::string& docFolder, ui::Dialogs& dialogs,
                           shell::DocumentOpener& opener) {
  const DocumentEntry& entry = documentEntry(id);
  const std::string notFound = std::string("File not found [") + entry.fileName + "]";
  // The two parts are joined as they are, so docFolder must end with a slash.
  const std::string path = docFolder + entry.fileName;
  if (entry.existenceTest && !fileExists(path)) {
    tell(dialogs, notFound);
    return;
  }
  switch (opener.openDocument(QString::fromStdString(path))) {
    case shell::OpenOutcome::Opened:
      return;
    case shell::OpenOutcome::NoProgram:
      // The file is there: saying it is not would send the user looking for it.
      tell(dialogs, noProgramText(entry.fileName));
      return;
    case shell::OpenOutcome::NotFound:
    case shell::OpenOutcome::Failed:
      tell(dialogs, entry.failureText != nullptr ? entry.failureText : notFound);
      return;
  }
}

// The kind is what follows the last dot, in capitals: "Catagories.pdf" gives "PDF files". A name
// without a dot, or with nothing after it, gives "such files".
std::string noProgramText(const std::string& fileName) {
  const auto dot = fileName.rfind('.');
  std::string kind = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
  // toupper is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : kind) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return "No program is installed that opens " + (kind.empty() ? std::string("such") : kind) + " files [" +
         fileName + "]";
}

}  // namespace mendrel
