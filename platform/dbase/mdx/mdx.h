#pragma once
// MDX multiple-index files: a file of up to 47 tags, each a B-tree of
// (key bytes, record number) entries in the dBASE IV page layout.
//
// This layer stores keys the caller has already computed; it knows nothing
// of table records or expressions (the expression texts are only kept).
// Damaged files raise MdxError(Corrupt) from every read path rather than
// crashing or walking forever. Not thread-safe; one MdxFile per process and
// file. It takes no file locks: the table engine locks, then calls
// changedOnDisk()/invalidateCache() before reading and flush() before
// unlocking.

#include "collation.h"
#include "key_codec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace okv::mdx {

namespace detail {
struct FileState;
struct TagState;
struct PathStep {
    std::uint32_t page;
    std::uint32_t index;
};
}  // namespace detail

enum class MdxErrc {
    Io,                // the operating system refused a read, write or open
    Corrupt,           // the file contradicts its own structure
    Unsupported,       // e.g. update of an index whose collation is not implemented
    ReadOnly,          // update through a read-only handle
    InvalidArgument,   // bad tag definition or key
    TagExists,
    TagNotFound,
    TooManyTags,
};

class MdxError : public std::runtime_error {
public:
    MdxError(MdxErrc code, const std::string& what) : std::runtime_error(what), code_(code) {}
    MdxErrc code() const { return code_; }

private:
    MdxErrc code_;
};

inline constexpr int kMaxTags = 47;
inline constexpr std::size_t kMaxTagNameLength = 10;
inline constexpr std::size_t kMaxExpressionLength = 220;
inline constexpr std::size_t kMaxCharacterKeyLength = 100;

struct TagSpec {
    std::string name;        // up to 10 characters; stored upper case
    std::string expression;  // key expression text, kept verbatim
    std::string filter;      // FOR expression text, empty = none
    KeyType type = KeyType::Character;
    std::uint16_t keyLength = 0;  // character keys only; N is 12, D is 8
    bool unique = false;
    bool descending = false;
};

struct TagInfo : TagSpec {
    std::uint32_t headerPage = 0;
};

struct KeyEntry {
    std::string key;
    std::uint32_t recNo = 0;
    bool operator==(const KeyEntry&) const = default;
};

enum class SeekResult {
    Found,  // positioned on the first entry whose key starts with the sought key
    After,  // no such entry; positioned on the next entry in tag order
    Eof,    // no such entry and none after it
};

enum class OpenMode { ReadOnly, ReadWrite };

struct MdxOptions {
    std::size_t cacheBytes = 16u << 20;  // bound on cached node blocks
    // Date written into header and tag update fields; the system date if empty.
    std::function<CivilDate()> today;
};

class MdxTag;

// A position in one tag. A cursor survives updates of its tag: after one it
// finds its way back by its current key and record number.
class MdxCursor {
public:
    explicit MdxCursor(MdxTag& tag);

    bool first();
    bool last();
    bool next();  // false at the end; the cursor is then invalid
    bool prev();
    // Character keys may be shorter than the key length: only their leading
    // characters are compared. Numeric and date keys must be full length.
    SeekResult seek(std::string_view key);
    // Positions on exactly (key, recNo); false (cursor on the following
    // entry, if any) when there is no such entry.
    bool position(std::string_view key, std::uint32_t recNo);

    bool valid() const { return valid_; }
    const std::string& key() const { return key_; }
    std::uint32_t recNo() const { return recNo_; }
    // The record number `ahead` entries further on in the current leaf, 0
    // when that lies beyond it: lets a reader fetch what comes next early.
    std::uint32_t recNoAhead(std::uint32_t ahead) const;
    // The entry's place in its leaf (0: the cursor has just entered it).
    std::uint32_t leafIndex() const { return path_.empty() ? 0 : path_.back().index; }

private:
    friend struct detail::TagState;
    void load(const std::uint8_t* leaf);  // the entry at path_.back() of this leaf block
    bool resync();
    bool stepForward();
    bool stepBackward();

    detail::TagState* tag_;
    std::vector<detail::PathStep> path_;
    bool valid_ = false;
    std::string key_;
    std::uint32_t recNo_ = 0;
    std::uint64_t version_ = 0;
    std::uint64_t leafSteps_ = 0;
};

class MdxTag {
public:
    ~MdxTag();
    MdxTag(const MdxTag&) = delete;
    MdxTag& operator=(const MdxTag&) = delete;

    const TagInfo& info() const;
    // Pads a shorter character key with blanks to the key length; refuses a
    // wrong-length numeric or date key (InvalidArgument).
    std::string normalizeKey(std::string_view key) const;
    int compareKeys(std::string_view a, std::string_view b) const;  // tag order

    // false when the tag is unique and already holds the key (nothing stored).
    bool insert(std::string_view key, std::uint32_t recNo);
    // As insert, without the look for an equal key of a unique tag: for a
    // caller that has just made sure, under the same lock, that there is none.
    void insertKnownNew(std::string_view key, std::uint32_t recNo);
    bool contains(std::string_view key);
    // false when (key, recNo) is not in the tag.
    bool remove(std::string_view key, std::uint32_t recNo);
    std::uint64_t count();

    // Drops every entry and loads the stream, in any order: it is sorted in
    // bounded memory (spilling to a scratch file beside the index) and the
    // tree built bottom up. A unique tag keeps the entry with the lowest
    // record number of each key. `next` returns false at the end.
    void rebuild(const std::function<bool(std::string& key, std::uint32_t& recNo)>& next);

    // Every problem found walking all pages of the tag; empty when sound.
    std::vector<std::string> verifyStructure();
    // All entries in tag order (walked with a cursor; raises Corrupt).
    std::vector<KeyEntry> allEntries();
    void forEachEntry(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit);

private:
    friend struct detail::FileState;
    friend class MdxFile;
    friend class MdxCursor;
    friend class MdxTagLoader;
    friend class KeySorter;
    explicit MdxTag(std::unique_ptr<detail::TagState> state);
    std::unique_ptr<detail::TagState> state_;
};

class MdxFile {
public:
    // Makes a new, empty index (an existing file is replaced). `blockBytes`
    // is a multiple of 512 from 1024 up; other readers assume 1024.
    static MdxFile create(const std::filesystem::path& path, std::uint8_t languageDriver,
                          const MdxOptions& options = {}, std::uint16_t blockBytes = 1024);
    static MdxFile open(const std::filesystem::path& path, OpenMode mode, const MdxOptions& options = {});

    MdxFile(MdxFile&&) noexcept;
    MdxFile& operator=(MdxFile&&) noexcept;
    ~MdxFile();  // flushes; errors are swallowed, so call close() to see them

    void flush();
    // flush(), then waits until the file is on the disk.
    void sync();
    void close();

    std::vector<TagInfo> tags() const;
    MdxTag* tag(std::string_view name);  // case-insensitive; nullptr if absent
    MdxTag& addTag(const TagSpec& spec);
    void removeTag(std::string_view name);

    std::uint8_t languageDriver() const;
    std::uint16_t blockBytes() const;
    std::uint32_t totalPages() const;
    bool readOnly() const;
    // Whether updates are allowed: read-write and a known collation.
    bool canUpdate() const;

    // The update mark: set on disk (beginUpdate) before the first change
    // after a flush, cleared by the flush that has written every change. A
    // file opened with the mark set was left in the middle of an update: its
    // tags may disagree with the table until they are rebuilt.
    bool needsRebuild() const;
    void beginUpdate();
    // Keeps the mark through later flushes (a change could not be undone).
    void markNeedsRebuild();
    // Every tag was rebuilt: the next flush clears the mark.
    void clearNeedsRebuild();
    // Forgets every change not yet written and reads the file afresh; a
    // mark this handle set stays.
    void discardChanges();

    // True when the file on disk differs from what this handle last read or
    // wrote (another process updated it). Call under the engine's lock.
    bool changedOnDisk();
    // Forgets every cached page and re-reads header and tags. Pending
    // changes are written first. Tag pointers stay valid unless the other
    // process removed the tag (then tag() returns nullptr for it).
    void invalidateCache();

private:
    explicit MdxFile(std::unique_ptr<detail::FileState> state);
    std::unique_ptr<detail::FileState> state_;
};

}  // namespace okv::mdx
