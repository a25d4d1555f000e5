// temp_folder.h - a fresh folder under the system's temporary folder for one
// test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace okv::test {

class TempFolder {
 public:
  // The folder's name starts with `prefix` (then a unique suffix); it is made
  // readable and writable by the owner only. Throws when it cannot be made.
  explicit TempFolder(const std::string& prefix = "okv");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The full path of `name` inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The folder with a final separator, for code that appends file names to it.
  std::string slashed() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace okv::test
