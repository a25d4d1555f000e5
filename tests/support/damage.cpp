/*
 * Changes files in place and works out where in a DBF table to do it: the result of
 * dbfRecordOffset can serve as the offset for patchFile.
 */
#include "damage.h"

#include <fstream>

namespace okv::test {

bool patchFile(const std::filesystem::path& path, std::uint64_t offset, const std::string& bytes) {
  // Opening with `in` as well as `out` keeps the existing bytes; `out` alone would empty the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

void cutFileEnd(const std::filesystem::path& path, std::uint64_t count) {
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - count);
}

std::uint64_t dbfRecordOffset(const std::filesystem::path& table, int recNo, int offset) {
  std::ifstream in(table, std::ios::binary);
  unsigned char h[12] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  const unsigned headerLength = h[8] | (h[9] << 8);
  const unsigned recordLength = h[10] | (h[11] << 8);
  // A header of 97 bytes and records of 20 put offset 1 of record 3 at 97 + 2 * 20 + 1 = 138.
  return headerLength + static_cast<std::uint64_t>(recNo - 1) * recordLength + static_cast<std::uint64_t>(offset);
}

}  // namespace okv::test
