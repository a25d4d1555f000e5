#include "file_bytes.h"

#include <fstream>
#include <iterator>

namespace okv::test {
namespace {

// A folder opens as a stream but throws on the first read; it reads as empty
// like any other path that holds no readable file.
template <typename Bytes>
Bytes readWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  try {
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

}  // namespace

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
  return readWhole<std::vector<std::uint8_t>>(path);
}

std::string readText(const std::filesystem::path& path) { return readWhole<std::string>(path); }

bool writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace okv::test
