#pragma once
// Unpacks an update package (a ZIP archive) into a folder, whole or not at all.
//
// extract() works in three phases and changes no file of the destination
// until the first two have passed:
//   1. every entry name is checked; an absolute name, a drive prefix ("C:"),
//      a backslash, a ".." component or a symbolic link fails the package.
//      Targets are matched to existing files without regard to letter case
//      ("OKV.EXE" replaces "okv.exe"), as the product names its files in
//      either case;
//   2. every file entry is read in full (CRC checked) into a hidden staging
//      folder inside the destination, and every target file is probed for
//      being held open by another process (result 527);
//   3. each staged file is renamed into place over the old one, so no target
//      is ever half written; if a rename fails, the files already replaced
//      are put back.
// So either every file of the package is installed or none is.
//
// The destination is a folder other accounts may write, and the package lies
// in one: the archive is opened by the engine's file rule (a link is not
// followed, a pipe is not waited on, only a regular file is read), staged
// files are new files of this install, and a link under a target's name is
// replaced by the new file, never written through.
//
// Permissions. A file that replaces a regular file keeps that file's owner,
// group and permission bits (the platform's safe replace): the site decides
// who may read and write the product's files. Only the execute bits follow
// the package when it stores the entry's Unix permissions: whether a file is
// a program is the maker's to say, so execute is granted to each class that
// may read the file where the package marks it executable, and taken away
// where the package marks it not. A new file gets the package's permissions,
// or the usual ones (0666), less the umask.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace okv::zip {

// Results of extract().
namespace ExtractResult {
inline constexpr int Ok = 0;
// Success with nothing to do: the archive holds no file entries (it is empty
// or holds only folders). Nothing was written.
inline constexpr int NothingToExtract = 526;
// A target file is held open by another process: a record or whole-file lock
// on it (as the database engine takes on open tables), or it is a running
// program. Checked for every target before anything is replaced, so nothing
// of the package was installed.
inline constexpr int FileInUse = 527;
// Failures (nothing of the package was installed).
inline constexpr int ArchiveUnreadable = 520;    // missing, not a ZIP archive, truncated
inline constexpr int UnsafeEntryName = 521;      // absolute, drive, backslash, "..", link
inline constexpr int ArchiveCorrupt = 522;       // CRC or data error while reading an entry
inline constexpr int DestinationMissing = 523;   // destination folder does not exist
inline constexpr int WriteFailed = 524;          // staging or replacing a file failed
inline constexpr int ConflictingEntries = 525;   // two entries, or an entry and a folder, claim one target
inline constexpr int UnsupportedEntry = 528;     // encrypted or an unknown compression method
}  // namespace ExtractResult

class ZipExtractor {
public:
    virtual ~ZipExtractor() = default;

    virtual void setArchive(const std::filesystem::path& archive) = 0;
    // Empty = the current directory.
    virtual void setDestination(const std::filesystem::path& folder) = 0;
    // Whether the folder names stored in entry names are kept (on, the default:
    // "bin/a.dll" goes to destination/bin/a.dll, folders created as needed) or
    // dropped (off: every file goes straight into the destination under its
    // bare name; folder entries are skipped; two files with one bare name fail
    // the package as ConflictingEntries). The Updater switches it off.
    virtual void setUseStoredFolders(bool use) = 0;
    // Entries stored below the top folder `storedFolder` (letter case
    // ignored) go into `destination` instead, the top folder taken off, the
    // rest as setUseStoredFolders says. The package is still installed whole
    // or not at all, across both folders. An empty `storedFolder` routes
    // nothing (the default).
    virtual void routeStoredFolder(const std::string& storedFolder, const std::filesystem::path& destination) = 0;

    // Returns one of ExtractResult: 0 and 526 are success.
    virtual int extract() = 0;

    // Of the last extract(): one sentence for the user (empty after 0), and
    // detail lines for a log (e.g. each file that is held open).
    virtual std::string description() const = 0;
    virtual std::vector<std::string> details() const = 0;
    // Of the last extract() that failed with WriteFailed: the system's errno
    // (ENOSPC, EACCES, ...), so a caller can say what to do; 0 otherwise.
    virtual int systemError() const { return 0; }
};

std::unique_ptr<ZipExtractor> makeLibzipExtractor();

}  // namespace okv::zip
