// file_bytes.h - whole files in and out as bytes or text. A file that cannot
// be read reads as empty; writing replaces the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace okv::test {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
// False when the file could not be written in full.
bool writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
bool writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace okv::test
