/*
 * Maps each menu document to a file name and opens it from the caller's folder, showing at most
 * one message box when that fails. The folder and name are joined as they are, so docFolder must
 * end with a separator.
 */
#include "documents.h"

#include "Dialogs.h"
#include "Support.h"
#include "platform/shell/DocumentOpener.h"

#include <QString>

namespace mendrel {
namespace {

constexpr const char* kNotFound = nullptr;  // the entry tells "File not found [name]"

// The first entry doubles as the answer for an id the table lacks, so its place matters.
const DocumentEntry kEntries[] = {
    {Document::TabularList, "FY18_Tabular.pdf", true, kNotFound},
    {Document::Guidelines, "FY18_Guidelines.pdf", false, "Error loading the ICD-10 Guidelines"},
    {Document::MedicareList, "FY18_MB_DXs.pdf", false, "Error loading the Medicare diagnosis list."},
    {Document::Categories, "Catagories.pdf", false, "Error loading the ICD-10 Tabular List"},
    {Document::DemoTabular, "ICD-10-FY15_Tabular.pdf", true, kNotFound},
    {Document::DemoAlphabetical, "2015_Alaphabetical.pdf", true, kNotFound},
};

void tell(Dialogs& dialogs, const std::string& text) {
  dialogs.messageBox(text, MsgIcon::Exclamation, MsgButtons::OK, "ICD Mapper");
}

}  // namespace

const DocumentEntry& documentEntry(Document id) {
  for (const DocumentEntry& e : kEntries) {
    if (e.id == id) return e;
  }
  return kEntries[0];
}

void openReferenceDocument(Document id, const std::string& docFolder, Dialogs& dialogs,
                           shell::DocumentOpener& opener) {
  const DocumentEntry& entry = documentEntry(id);
  const std::string notFound = std::string("File not found [") + entry.fileName + "]";
  const std::string path = docFolder + entry.fileName;
  // Entries without the test go straight to the opener; only its refusal is then reported, with
  // the entry's own text.
  if (entry.existenceTest && !fileExists(path)) {
    tell(dialogs, notFound);
    return;
  }
  if (!opener.open(QString::fromStdString(path))) {
    tell(dialogs, entry.failureText != nullptr ? entry.failureText : notFound);
  }
}

}  // namespace mendrel
