// The public face of a tag: key checks, updates, counting and bulk loading.

#include "key_sorter.h"
#include "mdx_state.h"
#include "tag_loader.h"

#include <unordered_set>

namespace okv::mdx {

using detail::TagState;

MdxTag::MdxTag(std::unique_ptr<TagState> state) : state_(std::move(state)) {}
MdxTag::~MdxTag() = default;

const TagInfo& MdxTag::info() const { return state_->info; }

std::string MdxTag::normalizeKey(std::string_view key) const { return state_->normalizeKey(key); }

std::string detail::TagState::normalizeKey(std::string_view key) const {
    if (info.type == KeyType::Character) {
        std::string k(key.substr(0, info.keyLength));
        k.resize(info.keyLength, ' ');
        return k;
    }
    if (key.size() != info.keyLength)
        throw MdxError(MdxErrc::InvalidArgument, "tag " + info.name + " takes " + std::to_string(info.keyLength) +
                                                     "-byte keys, got " + std::to_string(key.size()));
    return std::string(key);
}

std::string_view detail::TagState::normalizedKey(std::string_view key, std::string& scratch) const {
    if (key.size() == info.keyLength) return key;  // what normalizeKey would give
    scratch = normalizeKey(key);
    return scratch;
}

int MdxTag::compareKeys(std::string_view a, std::string_view b) const { return state_->compareKeys(a, b); }

bool MdxTag::insert(std::string_view key, std::uint32_t recNo) {
    state_->requireWritable();
    if (recNo == 0) throw MdxError(MdxErrc::InvalidArgument, "record numbers start at 1");
    std::string scratch;
    const std::string_view k = state_->normalizedKey(key, scratch);
    if (state_->info.unique && contains(k)) return false;
    state_->file->cache->beginOperation();
    return state_->insert(k, recNo);
}

void MdxTag::insertKnownNew(std::string_view key, std::uint32_t recNo) {
    state_->requireWritable();
    if (recNo == 0) throw MdxError(MdxErrc::InvalidArgument, "record numbers start at 1");
    std::string scratch;
    const std::string_view k = state_->normalizedKey(key, scratch);
    state_->file->cache->beginOperation();
    state_->insert(k, recNo);
}

bool MdxTag::contains(std::string_view key) {
    std::string scratch;
    const std::string_view k = state_->normalizedKey(key, scratch);
    if (state_->keyBeyondTail(k)) return false;
    MdxCursor cursor(*this);
    return cursor.seek(k) == SeekResult::Found;
}

bool MdxTag::remove(std::string_view key, std::uint32_t recNo) {
    state_->requireWritable();
    const std::string k = normalizeKey(key);
    state_->file->cache->beginOperation();
    return state_->remove(k, recNo);
}

std::uint64_t MdxTag::count() {
    if (state_->cachedCount) return *state_->cachedCount;
    // Sum the leaves; a visited set keeps a damaged tree from looping.
    std::uint64_t total = 0;
    std::unordered_set<std::uint32_t> visited;
    struct Pending {
        std::uint32_t page;
        std::size_t depth;
    };
    std::vector<Pending> stack{{state_->root, 0}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (p.depth > detail::kMaxDepth) detail::corrupt("tag " + info().name + ": tree too deep");
        if (!visited.insert(p.page).second)
            detail::corrupt("tag " + info().name + ": page " + std::to_string(p.page) + " reached twice");
        state_->file->cache->beginOperation();
        const TagState::Node node = state_->loadNode(p.page);
        if (node.isLeaf()) {
            total += node.count();
            continue;
        }
        for (std::uint32_t i = 0; i <= node.count(); ++i) stack.push_back({node.pointer(i), p.depth + 1});
    }
    state_->cachedCount = total;
    return total;
}

void MdxTag::rebuild(const std::function<bool(std::string& key, std::uint32_t& recNo)>& next) {
    state_->requireWritable();
    KeySorter sorter(*this, SortLimits{.spillDirectory = state_->file->path.parent_path()});
    std::string key;
    std::uint32_t recNo = 0;
    while (next(key, recNo)) {
        if (recNo == 0) throw MdxError(MdxErrc::InvalidArgument, "record numbers start at 1");
        sorter.add(normalizeKey(key), recNo);
    }
    MdxTagLoader loader(*this);
    sorter.drain([&](std::string_view k, std::uint32_t r) { loader.add(k, r); });
    loader.finish();
}

std::vector<std::string> MdxTag::verifyStructure() { return state_->verify(); }

void MdxTag::forEachEntry(const std::function<void(std::string_view key, std::uint32_t recNo)>& visit) {
    MdxCursor cursor(*this);
    for (bool ok = cursor.first(); ok; ok = cursor.next()) visit(cursor.key(), cursor.recNo());
}

std::vector<KeyEntry> MdxTag::allEntries() {
    std::vector<KeyEntry> out;
    forEachEntry([&](std::string_view key, std::uint32_t recNo) { out.push_back({std::string(key), recNo}); });
    return out;
}

}  // namespace okv::mdx
