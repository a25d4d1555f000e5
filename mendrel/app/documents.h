// documents.h - the reference documents the "File" menu opens.
#pragma once

#include <string>

class Dialogs;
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
// program, telling the user (title "ICD Mapper") when that is not possible.
void openReferenceDocument(Document id, const std::string& docFolder, Dialogs& dialogs,
                           shell::DocumentOpener& opener);

}  // namespace mendrel
