#pragma once
// A download's temporary file beside its final name. The file replaces the
// final name only through commit(); otherwise the destructor removes it, so a
// failed or interrupted download never leaves a half-written file behind.
//
// The download lands in a folder other accounts may be able to write (the
// product folder), so every file is reached through the engine's file layer
// (dbase::io::files()) and its rule: no symbolic link is followed and nothing
// but a regular file is opened, so a link or a pipe planted under either name
// can neither redirect the data nor hold the Updater. The temporary file is
// always a new one (O_CREAT|O_EXCL under a name of its own); the final name is
// replaced by a rename, which puts the file in place of whatever held the
// name without writing through it.

#include <cstdint>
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

    // What failed, naming the file and the system's reason.
    const std::string& error() const { return error_; }
    // errno of the failure; 0 when it was not the system's.
    int systemError() const { return systemError_; }

private:
    bool fail(const std::string& what);
    bool copyHead(std::int64_t keepBytes);
    void closeFile();

    std::filesystem::path target_;
    std::filesystem::path temp_;
    int fd_ = -1;
    std::uint64_t written_ = 0;
    bool committed_ = false;
    std::string error_;
    int systemError_ = 0;
};

}  // namespace okv::ftp
