// Sorting on the worker thread: the same order as a sort in place, errors
// carried back, and no hang when the caller gives up half way.

#include "background_sorts.h"

#include "mdx.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace okv::mdx {
namespace {

using test::TempDir;
using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

int byBytes(std::string_view a, std::string_view b) { return a.compare(b); }

std::vector<std::unique_ptr<KeySorter>> twoSorters(const std::filesystem::path& spill, std::size_t memoryBytes) {
    std::vector<std::unique_ptr<KeySorter>> sorters;
    for (std::size_t keyLength : {6u, 20u})
        sorters.push_back(std::make_unique<KeySorter>(keyLength, byBytes,
                                                      SortLimits{.memoryBytes = memoryBytes, .spillDirectory = spill}));
    return sorters;
}

TEST(BackgroundSort, SortsLikeASortInPlace) {
    struct Case {
        const char* name;
        std::size_t memoryBytes;
        std::uint32_t records;
    };
    // Enough entries for many batches; small memory makes the worker spill.
    for (const Case& c : {Case{"in memory", 64u << 20, 30000}, Case{"spilling", 50000, 30000}, Case{"none", 1000, 0}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        BackgroundSorts sorts(twoSorters(dir.path(), c.memoryBytes));
        std::vector<Entries> expected(2);
        std::mt19937 rng(11);
        for (std::uint32_t r = 1; r <= c.records; ++r) {
            char small[8];
            std::snprintf(small, sizeof small, "%06u", static_cast<unsigned>(rng() % 5000));
            std::string large(20, ' ');
            std::snprintf(large.data(), large.size(), "k%09u", static_cast<unsigned>(rng()));
            sorts.add(0, small, r);
            expected[0].emplace_back(small, r);
            if (r % 3 != 0) {  // not every record has a key in every tag
                sorts.add(1, large, r);
                expected[1].emplace_back(large, r);
            }
        }
        sorts.finish();
        for (std::size_t i = 0; i < 2; ++i) {
            std::sort(expected[i].begin(), expected[i].end());
            Entries got;
            sorts.sorter(i).drain([&](std::string_view k, std::uint32_t r) { got.emplace_back(std::string(k), r); });
            EXPECT_EQ(got, expected[i]) << "sorter " << i;
        }
    }
}

TEST(BackgroundSort, AFailedSpillIsRaisedByFinish) {
    TempDir dir;
    BackgroundSorts sorts(twoSorters(dir / "missing", 1000));
    for (std::uint32_t r = 1; r <= 50000; ++r) sorts.add(0, "abcdef", r);
    try {
        sorts.finish();
        FAIL() << "finish() reported no error";
    } catch (const MdxError& e) {
        EXPECT_EQ(e.code(), MdxErrc::Io);
    }
}

TEST(BackgroundSort, GivingUpHalfWayStopsTheWorker) {
    TempDir dir;
    {
        BackgroundSorts sorts(twoSorters(dir.path(), 1000));
        for (std::uint32_t r = 1; r <= 50000; ++r) sorts.add(1, std::string(20, 'x'), r);
    }  // destroyed without finish(): must return
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a scratch file is left behind";
}

TEST(BackgroundSort, RefusesAKeyOfTheWrongLength) {
    TempDir dir;
    BackgroundSorts sorts(twoSorters(dir.path(), 1000));
    EXPECT_THROW(sorts.add(0, "abc", 1), MdxError);
    EXPECT_THROW(sorts.add(2, "abcdef", 1), MdxError);
}

}  // namespace
}  // namespace okv::mdx
