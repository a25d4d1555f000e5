// documents.h - the reference documents the "File" menu opens.
#pragma once

#include <string>

namespace ui { class Dialogs; }
namespace shell { class DocumentOpener; }

namespace mendrel {

enum class Document {
  TabularList,          // mnu2018_TabList
  Guidelines,           // mnu2018_OffGuide
  MedicareList,         // mnuFY18MBdxList
  Categories,           // mnuCata
  DemoTabular,          // mnuFY15_tabular
  DemoAlphabetical,     // mnuAlpha
};

struct DocumentEntry {
  Document id;
  const char* fileName;
  bool existenceTest;      // tell "File not found [...]" before asking the desktop
  const char* failureText; // when the desktop cannot open it
};

const DocumentEntry& documentEntry(Document id);

// Opens `docFolder` + the document's file name with the desktop's default
// program, telling the user (title "ICD Mapper") when that is not possible:
// "File not found [...]" before asking the desktop for the entries that test
// first, the entry's own message when the file is missing or its program
// fails, and noProgramText when no installed program opens such files.
//
// Entries without the existence test hand a missing file to the desktop as
// well; the desktop layer reports it missing without starting anything.
void openReferenceDocument(Document id, const std::string& docFolder, ui::Dialogs& dialogs,
                           shell::DocumentOpener& opener);

// "No program is installed that opens PDF files [name]" (the kind from the
// name's extension).
std::string noProgramText(const std::string& fileName);

}  // namespace mendrel
