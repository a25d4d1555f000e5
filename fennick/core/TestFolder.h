// TestFolder.h - a fresh temporary folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace fennick::testing {

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fennick-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The folder with its final separator.
  std::string path() const { return path_ + "/"; }

 private:
  std::string path_;
};

}  // namespace fennick::testing
