#pragma once
// A download's temporary file beside its final name. The file replaces the
// final name only through commit(); otherwise the destructor removes it, so a
// failed or interrupted download never leaves a half-written file behind.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace okv::ftp {

class PartialDownload {
public:
    explicit PartialDownload(std::filesystem::path target);
    ~PartialDownload();
    PartialDownload(const PartialDownload&) = delete;
    PartialDownload& operator=(const PartialDownload&) = delete;

    // Creates the temporary file; with keepBytes > 0 it starts with that many
    // bytes of the existing target (to resume a download). False with error() set.
    bool open(std::int64_t keepBytes);
    bool write(const char* data, std::size_t size);
    // Flushes to disk and renames over the target. False with error() set.
    bool commit();

    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& what);
    bool copyHead(std::int64_t keepBytes);

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
    std::string error_;
};

}  // namespace okv::ftp
