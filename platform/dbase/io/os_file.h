// os_file.h - an open file descriptor with whole-buffer positioned I/O.
#pragma once

#include <cstdint>
#include <string>

#include "io/status.h"

namespace dbase {

class OsFile {
 public:
  OsFile() = default;
  ~OsFile();
  OsFile(OsFile&& other) noexcept;
  OsFile& operator=(OsFile&& other) noexcept;
  OsFile(const OsFile&) = delete;
  OsFile& operator=(const OsFile&) = delete;

  enum class Mode { readOnly, readWrite, createNew, createTruncate };
  // Opens path; readWrite falls back to nothing (caller decides to retry read-only).
  Status open(const std::string& path, Mode mode);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  bool writable() const { return writable_; }
  int fd() const { return fd_; }

  // Reads up to size bytes at offset; returns the number read (short at end of file), -1 on error.
  long long readAt(uint64_t offset, void* buffer, size_t size) const;
  Status writeAt(uint64_t offset, const void* buffer, size_t size);
  Status truncate(uint64_t size);
  // File length in bytes, -1 on error.
  long long size() const;
  Status sync();
  // Asks the system to start writing the file's changed pages to disk and
  // returns without waiting: a later sync() then has less left to wait for.
  void startWriteback();

 private:
  int fd_ = -1;
  bool writable_ = false;
};

}  // namespace dbase
