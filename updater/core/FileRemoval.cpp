/*
 * Deletes one path without throwing and turns the outcome into the numbers of Removal.
 */
#include "updater/core/FileRemoval.h"

#include <filesystem>
#include <system_error>

namespace updater {

Removal removeFromDisk(const QString& path) {
  std::error_code error;
  const std::filesystem::path target(path.toStdString());
  if (std::filesystem::remove(target, error)) return {};
  // remove() returns false with no error set when nothing was there, so that case counts as 53
  // too.
  if (!error || error == std::errc::no_such_file_or_directory) return {53, QStringLiteral("File not found")};
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system || error == std::errc::text_file_busy) {
    return {70, QStringLiteral("Permission denied")};
  }
  return {75, QString::fromStdString(error.message())};
}

}  // namespace updater
