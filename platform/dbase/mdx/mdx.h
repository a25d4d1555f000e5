#pragma once
// MDX multiple-index files: a file of up to 47 tags, each a B-tree of
// (key bytes, record number) entries in the dBASE IV page layout.
//
// This layer stores keys the caller has already computed; it knows nothing
// of table records or expressions (the expression texts are only kept).
// Nothing here throws: every call that can fail returns the engine's Status
// (a cursor keeps its own, see MdxCursor::status()), and the text of the last
// failure is kept by the file handle (lastError()). Damaged files give
// indexDamaged on every read path rather than crashing or walking forever. Not thread-safe; one MdxFile per process and
// file. It takes no file locks: the table engine locks, then calls
// changedOnDisk()/invalidateCache() before reading and flush() before
// unlocking.

#include "collation.h"
#include "io/status.h"
#include "key_codec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dbase::mdx {

namespace detail {
struct FileState;
struct TagState;
struct PathStep {
  std::uint32_t page;
  std::uint32_t index;
};
}  // namespace detail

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
  Error,  // the tag could not be read: see the cursor's status()
};

enum class OpenMode { ReadOnly, ReadWrite };

struct MdxOptions {
  std::size_t cacheBytes = 16u << 20;  // bound on cached node blocks
  // Date written into header and tag update fields; the system date if empty.
  std::function<CivilDate()> today;
};

class MdxTag;

// A position in one tag. A cursor survives updates of its tag: after one it
// finds its way back by its current key and record number. A move that
// fails (a damaged page, a failed read) leaves the cursor invalid and
// returns false (seek: Error); status() then tells why, until the next move.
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
  // ok, or why the last move failed.
  Status status() const { return status_; }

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
  friend class MdxTag;
  explicit MdxCursor(detail::TagState* tag) : tag_(tag) {}
  void load(const std::uint8_t* leaf);  // the entry at path_.back() of this leaf block
  bool resync();
  // The moves themselves; they raise the layer's internal error.
  bool doFirst();
  bool doLast();
  bool doNext();
  bool doPrev();
  SeekResult doSeek(std::string_view key);
  bool doPosition(std::string_view key, std::uint32_t recNo);
  // Runs a move, keeping its failure as status_.
  template <class Move>
  auto guardedMove(Move&& move, decltype(move()) failed);
  bool stepForward();
  bool stepBackward();

  detail::TagState* tag_;
  std::vector<detail::PathStep> path_;
  bool valid_ = false;
  std::string key_;
  std::uint32_t recNo_ = 0;
  std::uint64_t version_ = 0;
  std::uint64_t leafSteps_ = 0;
  Status status_ = Status::ok;
};

class MdxTag {
 public:
  ~MdxTag();
  MdxTag(const MdxTag&) = delete;
  MdxTag& operator=(const MdxTag&) = delete;

  const TagInfo& info() const;
  // Pads a shorter character key with blanks to the key length; refuses a
  // wrong-length numeric or date key (badValue).
  Status normalizeKey(std::string_view key, std::string& out) const;
  int compareKeys(std::string_view a, std::string_view b) const;  // tag order

  // duplicateKey when the tag is unique and already holds the key (nothing stored).
  Status insert(std::string_view key, std::uint32_t recNo);
  // As insert, without the look for an equal key of a unique tag: for a
  // caller that has just made sure, under the same lock, that there is none.
  Status insertKnownNew(std::string_view key, std::uint32_t recNo);
  Status contains(std::string_view key, bool& found);
  // notFound when (key, recNo) is not in the tag.
  Status remove(std::string_view key, std::uint32_t recNo);
  Status count(std::uint64_t& out);

  // Drops every entry and loads the stream, in any order: it is sorted in
  // bounded memory (spilling to a scratch file beside the index) and the
  // tree built bottom up. A unique tag keeps the entry with the lowest
  // record number of each key. `next` returns false at the end.
  Status rebuild(const std::function<bool(std::string& key, std::uint32_t& recNo)>& next);

  // Every problem found walking all pages of the tag; empty when sound.
  std::vector<std::string> verifyStructure();
  // All entries in tag order (walked with a cursor).
  Status allEntries(std::vector<KeyEntry>& out);
  Status forEachEntry(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit);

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
  // Makes a new, empty index (an existing file is replaced) into `out`.
  // `blockBytes` is a multiple of 512 from 1024 up; other readers assume 1024.
  // `message` (when given) receives the text of a failure.
  static Status create(const std::filesystem::path& path, std::uint8_t languageDriver, std::unique_ptr<MdxFile>& out,
                       const MdxOptions& options = {}, std::uint16_t blockBytes = 1024, std::string* message = nullptr);
  static Status open(const std::filesystem::path& path, OpenMode mode, std::unique_ptr<MdxFile>& out,
                     const MdxOptions& options = {}, std::string* message = nullptr);

  MdxFile(MdxFile&&) noexcept;
  MdxFile& operator=(MdxFile&&) noexcept;
  ~MdxFile();  // flushes; errors are swallowed, so call close() to see them

  Status flush();
  // flush(), durably: the changes reach the disk before the update mark is
  // cleared, and the cleared mark before this returns.
  Status sync();
  // Waits until what was written is on the disk (or the file server),
  // writing nothing more: a network folder's writes before a lock goes.
  Status syncWritten();
  Status close();
  // The text of the last failure of a call on this file, its tags or cursors.
  const std::string& lastError() const;
  // Keeps the text of a failure met on the file's behalf elsewhere (a key
  // sort for its tags that could not spill) as the last one.
  void noteError(std::string text);

  std::vector<TagInfo> tags() const;
  MdxTag* tag(std::string_view name);  // case-insensitive; nullptr if absent
  // The new tag goes to `*added` (when given).
  Status addTag(const TagSpec& spec, MdxTag** added = nullptr);
  Status removeTag(std::string_view name);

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
  // `durable`: the mark is on the disk before this returns, so that writes
  // that follow can never be seen without it, even after a loss of power.
  Status beginUpdate(bool durable = false);
  // Keeps the mark through later flushes (a change could not be undone).
  Status markNeedsRebuild();
  // While held, flushes leave the mark on the disk: the changes they write
  // vouch for records a table has not counted yet (a bulk append). The
  // first flush after the hold ends clears it.
  void holdUpdateMark(bool hold);
  // Every tag was rebuilt: the next flush clears the mark.
  void clearNeedsRebuild();
  // Forgets every change not yet written and reads the file afresh; a
  // mark this handle set stays.
  Status discardChanges();

  // `changed`: whether the file on disk differs from what this handle last
  // read or wrote (another process updated it). Call under the engine's lock.
  Status changedOnDisk(bool& changed);
  // Forgets every cached page and re-reads header and tags. Pending
  // changes are written first. Tag pointers stay valid unless the other
  // process removed the tag (then tag() returns nullptr for it).
  Status invalidateCache();

 private:
  explicit MdxFile(std::unique_ptr<detail::FileState> state);
  static std::unique_ptr<detail::FileState> createState(const std::filesystem::path& path, std::uint8_t languageDriver,
                                                        const MdxOptions& options, std::uint16_t blockBytes);
  static std::unique_ptr<detail::FileState> openState(const std::filesystem::path& path, OpenMode mode,
                                                      const MdxOptions& options);
  MdxTag& addTagOrRaise(const TagSpec& spec);
  void removeTagOrRaise(std::string_view name);
  std::unique_ptr<detail::FileState> state_;
};

}  // namespace dbase::mdx
