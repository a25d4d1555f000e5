// The libzip extractor on archives built by the tests: whole packages or
// nothing, never outside the destination, and 527 while another process
// holds a target open.

#include "ZipExtractor.h"
#include "file_bytes.h"
#include "io/fault_file_system.h"
#include "platform/fs/safe_replace.h"
#include "temp_folder.h"
#include "test_archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace okv::zip {
namespace {

using testing::TestEntry;
using testing::writeArchive;

using okv::test::readText;

// Creates missing parent folders first, so a test can name a file in a folder that does not exist
// yet, such as data/old.dbf.
void writeAll(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    okv::test::writeText(path, content);
}

// The stat call follows links, so a link reports the mode of the file it points to. A path that
// cannot be read gives 0, because info starts zeroed. The mask drops the file type and the setuid,
// setgid and sticky bits.
mode_t permissions(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Every file and folder below `root` with the file contents: a change
// anywhere, a stray temporary file or a new folder shows up.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // The iterator lists a link to a folder but does not descend into it, so files behind such a
    // link are not part of the map.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto name = fs::relative(entry.path(), root).string();
        // A link to a folder also answers true to is_directory, hence the second test: only a real
        // folder gets the "<folder>" mark. File names keep their case, so a changed spelling
        // counts as a difference.
        tree[name] = entry.is_directory() && !entry.is_symlink() ? "<folder>" : readText(entry.path());
    }
    return tree;
}

// What another account may have put under a name in the product folder.
enum class Planted { LinkToOutsideFile, LinkToMissingFile, Pipe, Folder };
// Kept by hand: a kind added to Planted is tested only once it is listed here too, and it needs a
// case in nameOf and in plant.
constexpr Planted kEveryPlanted[] = {Planted::LinkToOutsideFile, Planted::LinkToMissingFile, Planted::Pipe,
                                     Planted::Folder};

const char* nameOf(Planted kind) {
    switch (kind) {
        case Planted::LinkToOutsideFile: return "link to a file outside";
        case Planted::LinkToMissingFile: return "link to a missing file outside";
        case Planted::Pipe: return "pipe";
        case Planted::Folder: return "folder";
    }
    return "";
}

// Should the extractor wait on a planted pipe, this opens the pipe's other
// end after a while: the test then fails instead of hanging.
class PipeWatch {
public:
    // The watching thread starts with the object, so create the watch just before the call that
    // might block and keep it alive until that call returns.
    explicit PipeWatch(std::vector<fs::path> pipes) : pipes_(std::move(pipes)), thread_([this] { watch(); }) {}
    ~PipeWatch() {
        {
            // The flag is set under the mutex, so the watcher cannot check it, miss the change and
            // then sleep through the notification.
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
        // Returns at once when the destructor sets done_, so a normal run costs no delay. Only
        // after five full seconds without that does the extractor count as stuck.
        if (wake_.wait_for(lock, std::chrono::seconds(5), [this] { return done_; })) return;
        waitedOn_ = true;
        // Released again and again: code that waits once is likely to wait twice.
        do {
            for (const auto& pipe : pipes_) {
                // Opening a pipe for both reading and writing does not wait on Linux and supplies
                // both ends, so it frees a blocked reader as well as a blocked writer. A path that
                // cannot be opened this way, such as a folder, gives a negative descriptor and is
                // skipped.
                const int fd = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                // Holds the end open briefly, giving the blocked thread time to wake and finish
                // its own open before the descriptor is closed.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (fd >= 0) ::close(fd);
            }
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return done_; }));
    }
    std::vector<fs::path> pipes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool waitedOn_ = false;
    // Must stay the last member: members are initialised in the order they are declared, and the
    // thread uses the mutex, the condition variable and the flags as soon as it starts.
    std::thread thread_;
};

class Extraction : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = root_ / "product";
        fs::create_directories(product_);
        archive_ = root_ / "package.zip";
    }

    // Sets archive, destination and folder mode on each call, because one extractor serves the
    // whole test and would otherwise keep the values of the call before. An empty destination here
    // stands for product_, so the extractor's own handling of an empty one has to be tested
    // without this helper.
    int extract(bool useStoredFolders = false, const fs::path& destination = {}) {
        extractor_->setArchive(archive_);
        extractor_->setDestination(destination.empty() ? product_ : destination);
        extractor_->setUseStoredFolders(useStoredFolders);
        return extractor_->extract();
    }

    // Puts `kind` under `where`; a link points outside the product folder.
    void plant(const fs::path& where, Planted kind) {
        switch (kind) {
            case Planted::LinkToOutsideFile: fs::create_symlink(outside_, where); break;
            case Planted::LinkToMissingFile: fs::create_symlink(missing_, where); break;
            // A failed assertion leaves only this helper, not the test that called it; the failure
            // is still recorded.
            case Planted::Pipe: ASSERT_EQ(::mkfifo(where.c_str(), 0666), 0); break;
            case Planted::Folder: fs::create_directory(where); break;
        }
    }
    void makeOutside() {
        // Mode 0600 differs from the 0755 that the package stores for table.dbf, so a permission
        // change made through a link shows up as well as a write.
        writeAll(outside_, "someone else's file");
        ::chmod(outside_.c_str(), 0600);
    }
    void expectOutsideUntouched() {
        EXPECT_EQ(readText(outside_), "someone else's file");
        EXPECT_EQ(permissions(outside_), 0600u);
        // Looks at the name itself without following it, so even a dangling link created there
        // would be noticed.
        EXPECT_FALSE(fs::exists(fs::symlink_status(missing_)));
    }

    // Declared before the paths because root_ is initialised from it, and outside_ and missing_
    // from root_. The outside files share the temporary root but lie beside the product folder,
    // not in it.
    okv::test::TempFolder folder_{"okv-zip"};
    fs::path root_ = folder_.path(), product_, archive_;
    fs::path outside_ = root_ / "outside" / "file.txt", missing_ = root_ / "outside" / "missing.txt";
    std::unique_ptr<ZipExtractor> extractor_ = makeLibzipExtractor();
};

TEST_F(Extraction, WithoutStoredFoldersEveryFileLandsInTheDestination) {
    writeAll(product_ / "okv.exe", "old program");
    ::chmod((product_ / "okv.exe").c_str(), 0755);
    writeAll(product_ / "keep.txt", "untouched");
    // The last argument, false, asks for a compressed entry instead of a stored one, so both ways
    // of holding data are covered. Without stored folders bin/tool.dll becomes tool.dll, and the
    // docs entry leaves no folder behind.
    writeArchive(archive_, {{"OKV.EXE", "new program"},
                            {"bin/tool.dll", "tool", TestEntry::File, std::nullopt, false},
                            {"docs", "", TestEntry::Folder}});

    ASSERT_EQ(extract(), ExtractResult::Ok) << extractor_->description();
    EXPECT_EQ(extractor_->description(), "");
    // OKV.EXE replaces okv.exe (names match without regard to case) and stays executable.
    using Tree = std::map<std::string, std::string>;
    // The existing spelling okv.exe wins over the package's OKV.EXE; a second file beside it would
    // make the maps differ.
    EXPECT_EQ(snapshot(product_), (Tree{{"okv.exe", "new program"}, {"tool.dll", "tool"}, {"keep.txt", "untouched"}}));
    EXPECT_EQ(permissions(product_ / "okv.exe"), 0755u);
}

TEST_F(Extraction, WithStoredFoldersTheTreeIsRebuilt) {
    writeAll(product_ / "data" / "old.dbf", "old");
    // DATA must find the existing data folder without regard to case instead of creating a second
    // one. The folders sub and sub/deeper have no entries of their own and are made because the
    // file needs them.
    writeArchive(archive_, {{"DATA/new.dbf", "table", TestEntry::File, 0640},
                            {"sub/deeper/x.txt", "x", TestEntry::File, std::nullopt, false},
                            {"empty", "", TestEntry::Folder}});

    ASSERT_EQ(extract(true), ExtractResult::Ok) << extractor_->description();
    using Tree = std::map<std::string, std::string>;
    EXPECT_EQ(snapshot(product_), (Tree{{"data", "<folder>"}, {"data/old.dbf", "old"}, {"data/new.dbf", "table"},
                                        {"sub", "<folder>"}, {"sub/deeper", "<folder>"}, {"sub/deeper/x.txt", "x"},
                                        {"empty", "<folder>"}}));
    // A new file takes its stored mode less the umask: with the common 022, 0640 stays 0640.
    EXPECT_EQ(permissions(product_ / "data" / "new.dbf"), 0640u);
}

TEST_F(Extraction, SelfExtractingPackageInstalls) {
    // The maker ships packages as self-extracting programs (OKVupdate.exe).
    writeArchive(archive_, {{"okv.exe", "new program"}, {"data/VERSION.TXT", "2.3"}});
    // The program bytes shift the archive, so it no longer starts at offset 0 of the file and has
    // to be located from its end.
    testing::putProgramStubInFront(archive_, 4096);
    ASSERT_EQ(extract(), ExtractResult::Ok) << extractor_->description();
    EXPECT_EQ(readText(product_ / "okv.exe"), "new program");
    EXPECT_EQ(readText(product_ / "VERSION.TXT"), "2.3");
}

TEST_F(Extraction, UnsafeNamesFailThePackageAndNothingIsWritten) {
    writeAll(product_ / "good.txt", "old");
    // An absolute name that still points into the temporary root, so a file written there would
    // show in the snapshot of root_ and not land somewhere on the machine.
    auto absolute = (root_ / "abs" / "evil.txt").string();
    const std::vector<TestEntry> badEntries = {
        {"../evil.txt", "evil"},         {"a/../../evil.txt", "evil"},
        {absolute, "evil"},              {"..\\evil.txt", "evil"},
        {"sub\\evil.txt", "evil"},       {"C:/evil.txt", "evil"},
        {"C:evil.txt", "evil"},          {"evil.txt", (root_ / "target").string(), TestEntry::Symlink},
    };
    auto productBefore = snapshot(product_);
    for (const auto& bad : badEntries) {
        // The names are refused in both modes. Without stored folders ../evil.txt could be cut
        // down to a harmless evil.txt, but the package fails all the same.
        for (bool useStoredFolders : {false, true}) {
            SCOPED_TRACE(bad.name + (useStoredFolders ? " with folders" : " without folders"));
            // The good entry comes first: it must not be written either.
            writeArchive(archive_, {{"good.txt", "new"}, bad});
            // Taken after the package is written, since package.zip itself lies under root_. From
            // the product folder both ../evil.txt and a/../../evil.txt lead to root_/evil.txt,
            // which this wider snapshot would catch.
            auto rootBefore = snapshot(root_);
            EXPECT_EQ(extract(useStoredFolders), ExtractResult::UnsafeEntryName);
            EXPECT_NE(extractor_->description().find(bad.name), std::string::npos) << extractor_->description();
            EXPECT_EQ(snapshot(product_), productBefore);
            EXPECT_EQ(snapshot(root_), rootBefore);
        }
    }
}

TEST_F(Extraction, EntriesClaimingOneTargetFailThePackage) {
    struct Case {
        const char* what;
        std::vector<TestEntry> entries;
        bool useStoredFolders;
    };
    writeAll(product_ / "okv.exe", "old");
    fs::create_directories(product_ / "folder.txt");
    fs::create_directories(root_ / "elsewhere");
    // A link to a folder that no route was set for. An entry whose stored folder leads through it
    // is a conflict, while the routed data folder further down is accepted.
    fs::create_directory_symlink(root_ / "elsewhere", product_ / "linked");
    const Case cases[] = {
        {"one bare name from two folders", {{"a/x.txt", "1"}, {"b/x.txt", "2"}}, false},
        {"names differing in case only", {{"X.TXT", "1"}, {"x.txt", "2"}}, true},
        {"a file where another entry needs a folder", {{"a", "1"}, {"a/b.txt", "2"}}, true},
        {"a file over a folder on disk", {{"okv.exe", "new"}, {"FOLDER.TXT", "2"}}, false},
        {"a folder over a file on disk", {{"okv.exe/x.txt", "2"}}, true},
        {"through a link in the destination", {{"linked/x.txt", "2"}}, true},
    };
    auto before = snapshot(root_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeArchive(archive_, c.entries);
        // Each case writes a new package under root_, so the state to compare with is taken again
        // after that write.
        before = snapshot(root_);
        // The cases cover clashes inside the package, such as a/x.txt and b/x.txt both becoming
        // x.txt, and clashes with what is on disk, such as FOLDER.TXT against the folder
        // folder.txt. In the latter case okv.exe is a good entry and must stay old too.
        EXPECT_EQ(extract(c.useStoredFolders), ExtractResult::ConflictingEntries) << extractor_->description();
        EXPECT_EQ(snapshot(root_), before);
    }
}

TEST_F(Extraction, DamagedOrUnreadableArchiveLeavesEveryFileAsItWas) {
    writeAll(product_ / "a.txt", "old a");
    writeAll(product_ / "b.txt", "old b");
    const std::string bData(5000, 'b');
    struct Case {
        const char* what;
        std::function<void()> makeArchive;
        int result;
    };
    const Case cases[] = {
        {"stored entry with a flipped byte",
         [&] {
             // The entry is stored uncompressed, so its 5000 bytes appear in the archive as they
             // are and can be found there to be damaged. The intact a.txt comes first and must not
             // be installed either.
             writeArchive(archive_, {{"a.txt", "new a"}, {"b.txt", bData}});
             testing::damage(archive_, bData);
         },
         ExtractResult::ArchiveCorrupt},
        {"compressed entry with a flipped byte",
         [&] {
             std::string varied;
             // Steps through the alphabet by seven: a, h, o, v, c and so on, repeating after 26
             // letters.
             for (int i = 0; i < 5000; ++i) varied += static_cast<char>('a' + i * 7 % 26);
             writeArchive(archive_, {{"a.txt", "new a"}, {"b.txt", varied, TestEntry::File, std::nullopt, false}});
             // The compressed bytes are unknown here; damage the middle of the file instead.
             auto bytes = readText(archive_);
             testing::damage(archive_, bytes.substr(bytes.size() / 2 - 40, 8));
         },
         ExtractResult::ArchiveCorrupt},
        {"missing archive", [&] { fs::remove(archive_); }, ExtractResult::ArchiveUnreadable},
        {"not an archive", [&] { writeAll(archive_, "MZ this is a program, not a package"); },
         ExtractResult::ArchiveUnreadable},
        {"truncated archive",
         [&] {
             writeArchive(archive_, {{"a.txt", "new a"}, {"b.txt", bData}});
             // A zip ends with the record that locates its directory, 22 bytes long when it has no
             // comment. Cutting 30 bytes removes it, so the archive cannot be opened at all: the
             // result is unreadable, not corrupt.
             fs::resize_file(archive_, fs::file_size(archive_) - 30);
         },
         ExtractResult::ArchiveUnreadable},
    };
    // One snapshot serves all cases: the archive lies outside the product folder and no case may
    // change anything inside it.
    auto before = snapshot(product_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.makeArchive();
        EXPECT_EQ(extract(), c.result) << extractor_->description();
        EXPECT_FALSE(extractor_->description().empty());
        EXPECT_EQ(snapshot(product_), before);
    }
}

TEST_F(Extraction, ArchiveWithoutFilesIsNothingToExtract) {
    writeAll(product_ / "a.txt", "old");
    auto before = snapshot(product_);
    for (bool onlyFolders : {false, true}) {
        SCOPED_TRACE(onlyFolders ? "only folders" : "no entries");
        if (onlyFolders)
            writeArchive(archive_, {{"docs", "", TestEntry::Folder}, {"docs/more", "", TestEntry::Folder}});
        else
            testing::writeEmptyArchive(archive_);
        // Stored folders are switched on, yet a package of folders alone creates none of them:
        // docs must not appear.
        EXPECT_EQ(extract(true), ExtractResult::NothingToExtract);
        EXPECT_FALSE(extractor_->description().empty());
        EXPECT_EQ(snapshot(product_), before);
    }
}

TEST_F(Extraction, DestinationMustExistAndEmptyMeansTheCurrentFolder) {
    writeArchive(archive_, {{"a.txt", "new"}});
    // A missing destination is reported and not created.
    EXPECT_EQ(extract(false, product_ / "missing"), ExtractResult::DestinationMissing);
    EXPECT_FALSE(fs::exists(product_ / "missing"));

    auto previous = fs::current_path();
    fs::current_path(product_);
    // Calls the extractor directly, because extract() would replace the empty destination with
    // product_.
    extractor_->setArchive(archive_);
    extractor_->setDestination({});
    int result = extractor_->extract();
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    fs::current_path(previous);
    EXPECT_EQ(result, ExtractResult::Ok);
    EXPECT_EQ(readText(product_ / "a.txt"), "new");
}

TEST_F(Extraction, PermissionsOfAReplacedFileStayExceptWhatThePackageSaysOfRunningIt) {
    // Fixes the umask so that the modes expected for new files do not depend on who runs the
    // tests.
    const mode_t umask = ::umask(022);
    struct Case {
        const char* what;
        std::optional<mode_t> before;   // nullopt: no file there yet
        std::optional<mode_t> stored;   // the package's Unix permissions, if any
        mode_t after;
    };
    // A replaced file keeps its read and write bits, and the package decides execution only for
    // those who may read. So 0664 with stored 0755 gives 0775, but 0600 with 0755 gives 0700, as
    // group and others cannot read it. A new file has no old bits: 0775 less 022 is 0755, and
    // without stored bits the result 0644 equals 0666 less 022.
    const Case cases[] = {
        {"a program the package marks executable, group-writable on site", 0664, 0755, 0775},
        {"a file that stopped being a program", 0775, 0644, 0664},
        {"execute only for the owner", 0640, 0700, 0740},
        {"execute granted only to whoever may read it", 0600, 0755, 0700},
        {"no permissions stored: the old ones stay", 0751, std::nullopt, 0751},
        {"the package's own bits do not widen access", 0640, 0666, 0640},
        {"a new file takes the package's bits less the umask", std::nullopt, 0775, 0755},
        {"a new file without stored bits", std::nullopt, std::nullopt, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file, so the cases without a mode before really start with no
        // file there.
        fs::remove(product_ / "tool");
        if (c.before) {
            writeAll(product_ / "tool", "old");
            ::chmod((product_ / "tool").c_str(), *c.before);
        }
        writeArchive(archive_, {{"tool", "new", TestEntry::File, c.stored}});
        ASSERT_EQ(extract(), ExtractResult::Ok) << extractor_->description();
        EXPECT_EQ(readText(product_ / "tool"), "new");
        EXPECT_EQ(permissions(product_ / "tool"), c.after);
    }
    ::umask(umask);
}

TEST_F(Extraction, FullDiskNamesTheFileAndTheReasonAndInstallsNothing) {
    writeAll(product_ / "okv.exe", "old program");
    // The readme is staged without trouble before the disk fills, so the final snapshot proves
    // that a finished staged file is neither installed nor left behind.
    writeArchive(archive_, {{"readme.txt", "new readme"}, {"okv.exe", std::string(100000, 'p')}});
    const auto before = snapshot(product_);
    // The disk fills up while the second file is staged (its first write is call 3).
    dbase::io::FaultFileSystem disk;
    disk.failAt(3, dbase::io::Fault::enospc, true);
    int result = 0;
    {
        dbase::io::ScopedFileSystem installed(disk);
        result = extract();
    }
    // Shows that the fault was really reached, so a change in the number of write calls is not
    // mistaken for a change in error handling.
    EXPECT_TRUE(disk.injected());
    EXPECT_EQ(result, ExtractResult::WriteFailed);
    EXPECT_EQ(extractor_->systemError(), ENOSPC);
    EXPECT_EQ(extractor_->description(),
              "Cannot write " + (product_ / "okv.exe").string() + ": No space left on device; nothing was installed.");
    EXPECT_EQ(snapshot(product_), before);
}

TEST_F(Extraction, PlantedPackageIsRefusedNeverFollowedOrWaitedOn) {
    makeOutside();
    // A genuine package lies outside: followed, it would install.
    const fs::path genuine = root_ / "outside" / "genuine.zip";
    // The archive is valid on purpose: an extractor that followed the link would return Ok and
    // replace okv.exe.
    writeArchive(genuine, {{"okv.exe", "new program"}});
    writeAll(product_ / "okv.exe", "old program");
    for (Planted kind : kEveryPlanted) {
        SCOPED_TRACE(nameOf(kind));
        // Removes whatever the previous round planted, a folder included. A link is removed
        // itself, and its target stays.
        fs::remove_all(archive_);
        // outside_ is plain text and would be unreadable even if the link were followed, so this
        // case links to the genuine package instead.
        if (kind == Planted::LinkToOutsideFile) fs::create_symlink(genuine, archive_);
        else plant(archive_, kind);
        auto before = snapshot(product_);
        PipeWatch watch({archive_});
        EXPECT_EQ(extract(), ExtractResult::ArchiveUnreadable) << extractor_->description();
        EXPECT_FALSE(watch.waitedOn());
        EXPECT_NE(extractor_->description().find(archive_.string()), std::string::npos) << extractor_->description();
        EXPECT_EQ(snapshot(product_), before);
        expectOutsideUntouched();
    }
}

TEST_F(Extraction, PlantedTargetsAndWorkNamesAreNeverWrittenThrough) {
    makeOutside();
    for (Planted kind : kEveryPlanted) {
        // The first name is the install target itself; the second is a name the extractor may want
        // for its own staged files.
        for (const char* where : {"table.dbf", ".okv-new-0"}) {
            SCOPED_TRACE(std::string(nameOf(kind)) + " as " + where);
            // Each combination starts from a fresh product folder, since a successful round leaves
            // the new files in it.
            fs::remove_all(product_);
            fs::create_directories(product_);
            writeAll(product_ / "readme.txt", "old readme");
            plant(product_ / where, kind);
            writeArchive(archive_, {{"readme.txt", "new readme"}, {"table.dbf", "new rows", TestEntry::File, 0755}});
            PipeWatch watch({product_ / where});
            const int result = extract();
            EXPECT_FALSE(watch.waitedOn());
            expectOutsideUntouched();
            const bool target = std::string(where) == "table.dbf";
            // A link at the target is simply replaced by the new file, but a pipe or folder there
            // fails the whole package, so the readme stays old as well.
            if (target && (kind == Planted::Pipe || kind == Planted::Folder)) {
                // Nothing but a file is ever replaced by a file.
                EXPECT_EQ(result, ExtractResult::ConflictingEntries) << extractor_->description();
                EXPECT_EQ(readText(product_ / "readme.txt"), "old readme");
                continue;
            }
            ASSERT_EQ(result, ExtractResult::Ok) << extractor_->description();
            EXPECT_EQ(readText(product_ / "readme.txt"), "new readme");
            // The status is taken without following links: a link left in place would fail here
            // even if its target held the right rows.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(product_ / "table.dbf")));
            EXPECT_EQ(readText(product_ / "table.dbf"), "new rows");
            if (target) {
                // A link lends nothing: the new file takes the package's bits, not its target's.
                EXPECT_EQ(permissions(product_ / "table.dbf"), 0755u & ~mode_t(022));
            } else {
                // A work name already taken keeps what holds it; the install used another.
                EXPECT_TRUE(fs::exists(fs::symlink_status(product_ / where)));
            }
        }
    }
}

TEST_F(Extraction, RoutedFolderGoesToItsOwnDestinationWholeOrNotAtAll) {
    // As installed: the product's data folder is a link to a folder elsewhere.
    const fs::path data = root_ / "var" / "data";
    fs::create_directories(data);
    // The package spells this folder Data and DATA, and the route says data; all must lead to the
    // same place.
    fs::create_directory_symlink(data, product_ / "data");
    writeAll(product_ / "okv.exe", "old program");
    writeAll(data / "VERSION.TXT", "\"3.0\"");
    writeArchive(archive_, {{"okv.exe", "new program"},
                            {"Data/", "", TestEntry::Folder},
                            {"Data/VERSION.TXT", "\"3.1\""},
                            {"DATA/sub/extra.dbf", "rows"}});
    // The route holds for both extractions below. Files under it go flat into the routed folder
    // when stored folders are off, so DATA/sub/extra.dbf ends as extra.dbf.
    extractor_->routeStoredFolder("data", product_ / "data");

    // The data folder cannot take its files: the program folder is put back too.
    dbase::io::FaultFileSystem disk;
    bool armed = false;
    int cleared = 0;
    // The hook runs before each replace step. The first "clear journal" marks the end of the
    // program folder's replace, so the next flush belongs to the data folder and the write call
    // after it is made to fail. The armed flag keeps this to one fault, so that putting the files
    // back can succeed.
    okv::files::setReplaceStepHook([&](std::string_view step) {
        if (step == "clear journal") ++cleared;
        // The first flush of the second folder's replace fails.
        if (cleared == 1 && !armed && step.rfind("flush", 0) == 0) {
            disk.failAt(disk.writeCalls() + 1, dbase::io::Fault::eio);
            armed = true;
        }
    });
    {
        dbase::io::ScopedFileSystem installed(disk);
        EXPECT_EQ(extract(), ExtractResult::WriteFailed) << extractor_->description();
    }
    // The hook holds references to local variables and outlasts the extraction, so it must be
    // removed before they go, and before the second run.
    okv::files::setReplaceStepHook(nullptr);
    EXPECT_TRUE(armed);
    // The program folder was already complete when the data folder failed, so the old text here
    // proves that finished work was undone.
    EXPECT_EQ(readText(product_ / "okv.exe"), "old program");
    EXPECT_EQ(readText(data / "VERSION.TXT"), "\"3.0\"");
    EXPECT_FALSE(fs::exists(data / "extra.dbf"));

    ASSERT_EQ(extract(), ExtractResult::Ok) << extractor_->description();
    using Tree = std::map<std::string, std::string>;
    EXPECT_EQ(readText(product_ / "okv.exe"), "new program");
    EXPECT_TRUE(fs::is_symlink(product_ / "data"));
    EXPECT_EQ(snapshot(data), (Tree{{"VERSION.TXT", "\"3.1\""}, {"extra.dbf", "rows"}}));
}

// ---- 527: targets held open by another process ------------------------------

// A child process that holds `file` with one kind of lock until it is killed.
class LockHolder {
public:
    enum Kind { RecordLockFarBeyondEnd, SharedLockAsEngineOpensTables, WholeFileFlock };

    LockHolder(const fs::path& file, Kind kind) {
        // The child reports through this pipe after trying its lock, so the constructor returns
        // only once the lock is held or has failed.
        int ready[2];
        if (::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            int fd = ::open(file.c_str(), O_RDWR);
            // Starts zeroed because F_OFD_SETLK requires l_pid to be 0. Together with the length
            // of 1 below, the two fcntl kinds lock a single byte.
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_len = 1;
            bool locked = false;
            if (kind == RecordLockFarBeyondEnd) {
                // Locks may lie past the end of a file, so a check limited to the file's size
                // would miss this one.
                lock.l_start = 1000000000;  // as engines lock records: at an offset no data reaches
                locked = ::fcntl(fd, F_SETLK, &lock) == 0;
            } else if (kind == SharedLockAsEngineOpensTables) {
                // Every opener of a table holds this shared lock while it has the table open.
                lock.l_type = F_RDLCK;
                // The lock is a shared one, so a probe for a read lock would succeed beside it;
                // only a probe for a write lock meets a conflict. The offset needs a 64-bit file
                // offset.
                lock.l_start = 0xF0000000LL;
                locked = ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
            } else {
                // On a local Linux file system flock and fcntl locks do not see each other, so
                // this kind has to be detected separately.
                locked = ::flock(fd, LOCK_EX) == 0;
            }
            (void)!::write(ready[1], locked ? "1" : "0", 1);
            // The child must never leave this loop: returning would run the rest of the test a
            // second time in the copied process.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        // A child that died before writing leaves the zero in place, which counts as not locked.
        locked_ = answer == '1';
    }
    ~LockHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

TEST_F(Extraction, LockedTargetGives527AndNothingIsInstalled) {
    writeAll(product_ / "data.dbf", "old table");
    writeArchive(archive_, {{"other.txt", "new other"}, {"data.dbf", "new table"}});
    for (auto kind : {LockHolder::RecordLockFarBeyondEnd, LockHolder::SharedLockAsEngineOpensTables,
                      LockHolder::WholeFileFlock}) {
        SCOPED_TRACE(kind);
        auto before = snapshot(product_);
        {
            // The inner scope sets the lock's lifetime: the destructor kills the child and waits
            // for it, so the lock is gone before the second extraction.
            LockHolder holder(product_ / "data.dbf", kind);
            ASSERT_TRUE(holder.locked());
            EXPECT_EQ(extract(), ExtractResult::FileInUse) << extractor_->description();
            EXPECT_NE(extractor_->description().find("data.dbf"), std::string::npos) << extractor_->description();
            EXPECT_EQ(snapshot(product_), before);
        }
        // Once the lock is gone the same package installs.
        EXPECT_EQ(extract(), ExtractResult::Ok) << extractor_->description();
        EXPECT_EQ(readText(product_ / "data.dbf"), "new table");
        // Restores the starting state for the next kind of lock: the old table and no other.txt.
        writeAll(product_ / "data.dbf", "old table");
        fs::remove(product_ / "other.txt");
    }
}

TEST_F(Extraction, RunningProgramGives527AndNothingIsInstalled) {
    auto program = product_ / "okv.exe";
    // A real binary is needed because the kernel treats a file as busy only while it is being
    // executed. Renaming over a running program would succeed on Linux, so the extractor has to
    // notice the use by itself.
    fs::copy_file("/bin/sleep", program);
    ::chmod(program.c_str(), 0755);
    writeArchive(archive_, {{"readme.txt", "new readme"}, {"okv.exe", "new program"}});
    auto before = snapshot(product_);

    // The pipe's write end closes on exec: reading EOF means the program runs.
    int started[2];
    // If the exec fails, the child's exit closes the write end too, so the read below ends in
    // either case. The parent has to close its own copy first, or the end of file would never
    // come.
    ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), "okv.exe", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(started[1]);
    char ignored;
    (void)!::read(started[0], &ignored, 1);
    ::close(started[0]);

    // Result, text and snapshot are gathered while the program still runs and checked after it has
    // been killed and reaped.
    int result = extract();
    auto description = extractor_->description();
    auto after = snapshot(product_);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    EXPECT_EQ(result, ExtractResult::FileInUse) << description;
    EXPECT_NE(description.find("okv.exe"), std::string::npos) << description;
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace okv::zip
