#include "partial_download.h"

#include "io/file_system.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace okv::ftp {
namespace {

// Six letters and digits: a name nobody can guess in advance.
std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[pick(generator)];
    return suffix;
}

}  // namespace

PartialDownload::PartialDownload(std::filesystem::path target) : target_(std::move(target)) {}

PartialDownload::~PartialDownload() {
    closeFile();
    if (!temp_.empty() && !committed_) dbase::io::files().unlink(temp_.c_str());
}

void PartialDownload::closeFile() {
    if (fd_ >= 0) dbase::io::files().close(fd_);
    fd_ = -1;
}

bool PartialDownload::fail(const std::string& what) {
    systemError_ = errno;
    error_ = what + ": " + (errno == 0 ? std::string("failed") : dbase::io::openErrorText(errno));
    return false;
}

bool PartialDownload::open(std::int64_t keepBytes) {
    auto folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    // A name already taken (by an earlier download or by someone else) is
    // never opened: another name is tried.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        auto candidate = folder / ("." + target_.filename().string() + ".part-" + randomSuffix());
        // 0666: the umask gives a downloaded file the usual permissions.
        fd_ = dbase::io::files().open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) temp_ = candidate;
        else if (errno != EEXIST) break;
    }
    if (fd_ < 0) return fail("Cannot create a temporary file in " + folder.string());
    return keepBytes <= 0 || copyHead(keepBytes);
}

bool PartialDownload::copyHead(std::int64_t keepBytes) {
    auto& io = dbase::io::files();
    const int old = io.open(target_.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (old < 0) return fail("Cannot resume from " + target_.string());
    std::vector<char> buffer(64 * 1024);
    bool ok = true;
    for (std::uint64_t at = 0; ok && keepBytes > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(keepBytes, std::int64_t(buffer.size())));
        const long long got = dbase::io::readFully(old, buffer.data(), want, at);
        if (got < 0) {
            ok = fail("Cannot resume from " + target_.string());
        } else if (static_cast<std::size_t>(got) != want) {
            errno = 0;
            systemError_ = 0;
            error_ = "Cannot resume: " + target_.string() + " is shorter than the offset";
            ok = false;
        } else {
            ok = write(buffer.data(), want);
            at += want;
            keepBytes -= static_cast<std::int64_t>(want);
        }
    }
    io.close(old);
    return ok;
}

bool PartialDownload::write(const char* data, std::size_t size) {
    if (fd_ < 0) return false;
    if (!dbase::io::writeFully(fd_, data, size, written_)) return fail("Cannot write " + target_.string());
    written_ += size;
    return true;
}

bool PartialDownload::commit() {
    if (fd_ < 0) return false;
    auto& io = dbase::io::files();
    if (io.fsync(fd_) != 0) {
        fail("Cannot write " + target_.string());
        closeFile();
        return false;
    }
    const int closed = io.close(fd_);
    fd_ = -1;
    if (closed != 0) return fail("Cannot write " + target_.string());
    if (io.rename(temp_.c_str(), target_.c_str()) != 0) return fail("Cannot replace " + target_.string());
    committed_ = true;
    // The new name is on disk once its folder is flushed. A folder that cannot
    // be flushed still holds the whole file under its name: the download is
    // not failed for it.
    dbase::io::syncFolderOf(target_.c_str());
    return true;
}

}  // namespace okv::ftp
