// A download's file beside its final name: what another account may have put
// under that name (a link, a pipe, a folder) is never written through, never
// waited on, and what the link points to stays as it was; a full disk fails
// the download with the file's name and the system's reason, and leaves
// nothing behind.

#include "partial_download.h"

#include "file_bytes.h"
#include "io/fault_file_system.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace okv::ftp {
namespace {

using okv::test::readText;

enum class Planted { LinkToOutsideFile, LinkToMissingFile, Pipe, Folder };

const char* nameOf(Planted kind) {
    switch (kind) {
        case Planted::LinkToOutsideFile: return "link to a file outside";
        case Planted::LinkToMissingFile: return "link to a missing file outside";
        case Planted::Pipe: return "pipe";
        case Planted::Folder: return "folder";
    }
    return "";
}

// Should the code under test wait on a planted pipe, this opens the pipe's
// other end after a while: the test then fails instead of hanging.
class PipeWatch {
public:
    explicit PipeWatch(fs::path pipe) : pipe_(std::move(pipe)), thread_([this] { watch(); }) {}
    ~PipeWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool waitedOn() const { return waitedOn_; }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, 5s, [this] { return done_; })) return;
        waitedOn_ = true;
        // Released again and again: code that waits once is likely to wait twice.
        do {
            const int fd = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            std::this_thread::sleep_for(50ms);
            if (fd >= 0) ::close(fd);
        } while (!wake_.wait_for(lock, 200ms, [this] { return done_; }));
    }
    fs::path pipe_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool waitedOn_ = false;
    std::thread thread_;
};

class Download : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(product_);
        okv::test::writeText(outside_, "someone else's file");
        ::chmod(outside_.c_str(), 0600);
    }

    void plant(Planted kind) {
        switch (kind) {
            case Planted::LinkToOutsideFile: fs::create_symlink(outside_, target_); break;
            case Planted::LinkToMissingFile: fs::create_symlink(missing_, target_); break;
            case Planted::Pipe: ASSERT_EQ(::mkfifo(target_.c_str(), 0666), 0); break;
            case Planted::Folder: fs::create_directory(target_); break;
        }
    }

    // Nothing outside the product folder changed.
    void expectOutsideUntouched() {
        EXPECT_EQ(readText(outside_), "someone else's file");
        struct stat info {};
        ASSERT_EQ(::stat(outside_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(missing_)));
    }

    std::vector<std::string> namesInProduct() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(product_)) names.push_back(entry.path().filename().string());
        return names;
    }

    okv::test::TempFolder folder_{"okv-download"};
    fs::path product_ = folder_ / "product";
    fs::path target_ = product_ / "OKVupdate.exe";
    fs::path outside_ = folder_ / "outside.txt";
    fs::path missing_ = folder_ / "missing.txt";
};

TEST_F(Download, WhatIsPlantedUnderTheNameIsReplacedNeverWrittenThrough) {
    for (Planted kind : {Planted::LinkToOutsideFile, Planted::LinkToMissingFile, Planted::Pipe, Planted::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        fs::remove_all(product_);
        fs::create_directories(product_);
        plant(kind);
        PipeWatch watch(target_);
        bool committed = false;
        {
            PartialDownload download(target_);
            ASSERT_TRUE(download.open(0)) << download.error();
            ASSERT_TRUE(download.write("new package", 11)) << download.error();
            committed = download.commit();
            if (kind == Planted::Folder) {
                // A folder cannot be replaced by a file: the download fails and says where.
                EXPECT_FALSE(committed);
                EXPECT_NE(download.error().find(target_.string()), std::string::npos) << download.error();
            }
        }
        EXPECT_FALSE(watch.waitedOn());
        expectOutsideUntouched();
        if (kind != Planted::Folder) {
            EXPECT_TRUE(committed);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target_)));
            EXPECT_EQ(readText(target_), "new package");
        }
        // No temporary file is left either way.
        EXPECT_EQ(namesInProduct(), std::vector<std::string>{"OKVupdate.exe"});
    }
}

TEST_F(Download, ResumingFromWhatIsPlantedIsRefused) {
    for (Planted kind : {Planted::LinkToOutsideFile, Planted::LinkToMissingFile, Planted::Pipe, Planted::Folder}) {
        SCOPED_TRACE(nameOf(kind));
        fs::remove_all(product_);
        fs::create_directories(product_);
        plant(kind);
        PipeWatch watch(target_);
        {
            PartialDownload download(target_);
            EXPECT_FALSE(download.open(4));
            EXPECT_NE(download.error().find(target_.string()), std::string::npos) << download.error();
        }
        EXPECT_FALSE(watch.waitedOn());
        expectOutsideUntouched();
        EXPECT_EQ(namesInProduct(), std::vector<std::string>{"OKVupdate.exe"});
    }
}

TEST_F(Download, FullDiskNamesTheFileAndLeavesTheOldOne) {
    okv::test::writeText(target_, "old package");
    dbase::io::FaultFileSystem disk;
    dbase::io::ScopedFileSystem installed(disk);
    struct Case {
        const char* what;
        int failingCall;  // write-type calls: the data, the flush, the rename
    };
    for (const Case& c : {Case{"writing", 1}, Case{"flushing", 2}}) {
        SCOPED_TRACE(c.what);
        const auto before = disk.writeCalls();
        disk.failAt(before + c.failingCall, dbase::io::Fault::enospc, true);
        PartialDownload download(target_);
        ASSERT_TRUE(download.open(0)) << download.error();
        const bool written = download.write("new package", 11) && download.commit();
        disk.disarm();
        EXPECT_FALSE(written);
        EXPECT_EQ(download.systemError(), ENOSPC);
        EXPECT_EQ(download.error(), "Cannot write " + target_.string() + ": No space left on device");
    }
    EXPECT_EQ(readText(target_), "old package");
    EXPECT_EQ(namesInProduct(), std::vector<std::string>{"OKVupdate.exe"});
}

}  // namespace
}  // namespace okv::ftp
