// FakeZipExtractor.h - test double: answers extract() with a chosen result,
// remembers what it was given, and can leave files behind like a package.
#pragma once

#include "platform/zip/ZipExtractor.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace updater {

class FakeZipExtractor final : public okv::zip::ZipExtractor {
 public:
  void setArchive(const std::filesystem::path& a) override { archive = QString::fromStdString(a.string()); }
  void setDestination(const std::filesystem::path& d) override { destination = QString::fromStdString(d.string()); }
  void setUseStoredFolders(bool use) override { useStoredFolders = use; }
  void routeStoredFolder(const std::string& folder, const std::filesystem::path& to) override {
    routedFolder = QString::fromStdString(folder);
    routedTo = QString::fromStdString(to.string());
  }
  int extract() override {
    extracted << archive + " -> " + destination;
    if (onExtract) onExtract(destination);
    return result;
  }
  std::string description() const override { return failureText; }
  std::vector<std::string> details() const override { return {}; }

  QString archive;
  QString destination;
  bool useStoredFolders = true;
  QString routedFolder;  // the stored folder that goes elsewhere, and where
  QString routedTo;
  int result = okv::zip::ExtractResult::Ok;
  std::string failureText;
  QStringList extracted;
  std::function<void(const QString& destination)> onExtract;
};

}  // namespace updater
