// icddata - builds Mendrel's product files from the CMS reference files:
// the tables ICD-10 and ICDCAT-10 in OUT/data/, and beside them the licence
// agreement with its digest file and the reference documents (PDF).
//
// usage: icddata GEM ORDERFILE AGREEMENT OUT
#include "builder.h"
#include "platform/cli/InfoOptions.h"

#include <QGuiApplication>

#include <cstdio>
#include <iostream>

int main(int argc, char** argv) {
  static constexpr cli::ProgramText kHelp{
      "icddata",
      "Builds Mendrel's tables, agreement and reference documents from the CMS files.\n"
      "usage: icddata GEM ORDERFILE AGREEMENT OUT\n"};
  if (const auto answered = cli::answerInfoOption(argc, argv, kHelp, std::cout)) return *answered;
  QGuiApplication app(argc, argv);  // fonts for the PDFs
  if (argc != 5) {
    std::fprintf(stderr, "usage: icddata GEM ORDERFILE AGREEMENT OUT\n");
    return 2;
  }
  return icddata::buildProduct(argv[1], argv[2], argv[3], argv[4]);
}
