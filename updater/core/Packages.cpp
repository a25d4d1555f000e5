/*
 * Keeps the fixed facts about each downloadable package in one table and decides which of them a
 * run fetches. Pending requests and the selected option are turned into a kind, the kind into a
 * table record, and the record supplies paths and log lines, including the wording of a failed
 * download. The table and the order list are built on first use and do not change afterwards.
 */
#include "updater/core/Packages.h"

#include <array>

namespace updater {
namespace {

// Rows are filled by position, so their values must follow the field order of Package. The array
// size is written out twice and must grow with a new row.
const std::array<Package, 6>& table() {
  static const std::array<Package, 6> packages{{
      {PackageKind::Vitamins, "public_html\\OKVvits.exe", "OKVvits.exe", true,
       "Starting Standard Process Vitamins download ...", "Standard Process Vitamins file successfully downloaded.",
       "Program", false, "Installing Standard Process Vitamins files.",
       "Standard Process Vitamin files have been successfully installed."},
      {PackageKind::NewInstallData, "public_html\\okvNewData.exe", "okvNewData.exe", true,
       "Starting new data file download ...", "New data file successfully downloaded.", "Program", false,
       "Installing new installation files.", "New installation data files have been successfully installed."},
      {PackageKind::Program, "public_html\\OKVupdate.exe", "OKVupdate.exe", false, "Starting program download ...",
       "Program file successfully downloaded.", "Program", false, "Installing program update.",
       "Program update has been successfully installed."},
      {PackageKind::Utilities, "public_html\\OKVutility.exe", "OKVutility.exe", false,
       "Starting utility download ...", "Utility file successfully downloaded.", "Utility", false,
       "Installing utility update.", "Utility update has been successfully installed."},
      {PackageKind::MapperProgram, "public_html\\Mendrelkit.exe", "Mendrelkit.exe", false,
       "Starting ICD Mapper download ...", "ICD mapper file successfully downloaded.", "Mendrel", true,
       "Installing Mendrelkit update.", "Mendrelkit update has been successfully installed."},
      {PackageKind::CodeList, "public_html\\ICD10codes.exe", "ICD10codes.exe", true,
       "Starting ICD-10 codes download ...", "ICD-10 codes successfully downloaded.", "Mendrel", false,
       "Installing ICD-10 codes update.", "ICD-10 code update has been successfully installed."},
  }};
  return packages;
}

}  // namespace

// With number 5 and description "timeout", the Utilities record gives the single line "Utility
// download error. Description: 'timeout'. Error#5".
QStringList Package::downloadFailureLines(const QString& description, int number) const {
  const QString n = QString::number(number);
  if (errorOnThreeLines) {
    return {errorSource + QStringLiteral(" download error. "), QStringLiteral("Description: '") + description,
            QStringLiteral("Error# ") + n};
  }
  return {errorSource + QStringLiteral(" download error. Description: '") + description + QStringLiteral("'. Error#") + n};
}

const Package& package(PackageKind kind) {
  for (const Package& p : table()) {
    if (p.kind == kind) return p;
  }
  // Reached only for a kind without a row; the first row then stands in, so the reference returned
  // is still valid.
  return table().front();
}

// A new kind has to be added here by hand, as nothing derives this list from the table.
const QList<PackageKind>& leftoverOrder() {
  static const QList<PackageKind> order{PackageKind::Program,  PackageKind::Utilities,      PackageKind::MapperProgram,
                                        PackageKind::CodeList, PackageKind::NewInstallData, PackageKind::Vitamins};
  return order;
}

PackageKind choosePackage(bool vitaminsPending, bool newInstallPending, UpdateOption selected) {
  if (vitaminsPending) return PackageKind::Vitamins;
  if (newInstallPending) return PackageKind::NewInstallData;
  switch (selected) {
    case UpdateOption::Program: return PackageKind::Program;
    case UpdateOption::Utilities: return PackageKind::Utilities;
    case UpdateOption::MapperProgram: return PackageKind::MapperProgram;
    case UpdateOption::CodeList: return PackageKind::CodeList;
  }
  // Only a value outside the four options, such as a cast integer, gets past the switch; it counts
  // as Program.
  return PackageKind::Program;
}

}  // namespace updater
