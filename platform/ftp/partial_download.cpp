#include "partial_download.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace okv::ftp {
namespace {

// The process's umask, read without changing it: setting it to read it back
// would race with threads of the program (toolkit, keychain) creating files.
mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    return 022;
}

}  // namespace

PartialDownload::PartialDownload(std::filesystem::path target) : target_(std::move(target)) {}

PartialDownload::~PartialDownload() {
    if (file_) std::fclose(file_);
    if (!temp_.empty() && !committed_) ::unlink(temp_.c_str());
}

bool PartialDownload::fail(const std::string& what) {
    error_ = what + ": " + std::strerror(errno);
    return false;
}

bool PartialDownload::open(std::int64_t keepBytes) {
    auto folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target_.filename().string() + ".part-XXXXXX")).string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail("Cannot create a temporary file in " + folder.string());
    temp_ = pattern;
    // mkstemp makes the file private; a downloaded file gets the usual permissions.
    ::fchmod(fd, 0666 & ~currentUmask());
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        ::close(fd);
        return fail("Cannot open " + temp_.string());
    }
    return keepBytes <= 0 || copyHead(keepBytes);
}

bool PartialDownload::copyHead(std::int64_t keepBytes) {
    std::ifstream old(target_, std::ios::binary);
    if (!old) {
        errno = ENOENT;
        return fail("Cannot resume: " + target_.string() + " is missing");
    }
    std::vector<char> buffer(64 * 1024);
    while (keepBytes > 0) {
        auto want = static_cast<std::streamsize>(std::min<std::int64_t>(keepBytes, buffer.size()));
        old.read(buffer.data(), want);
        if (old.gcount() != want) {
            error_ = "Cannot resume: " + target_.string() + " is shorter than the offset";
            return false;
        }
        if (!write(buffer.data(), static_cast<std::size_t>(want))) return false;
        keepBytes -= want;
    }
    return true;
}

bool PartialDownload::write(const char* data, std::size_t size) {
    if (!file_) return false;
    if (std::fwrite(data, 1, size, file_) != size) return fail("Cannot write " + temp_.string());
    return true;
}

bool PartialDownload::commit() {
    if (!file_) return false;
    bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    int closeResult = std::fclose(file_);
    file_ = nullptr;
    if (!flushed || closeResult != 0) return fail("Cannot write " + temp_.string());
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return fail("Cannot replace " + target_.string());
    committed_ = true;
    return true;
}

}  // namespace okv::ftp
