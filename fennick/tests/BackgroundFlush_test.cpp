#include "BackgroundFlush.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>

#include "file_bytes.h"
#include "temp_folder.h"

namespace fennick {
namespace {

using namespace std::chrono_literals;

// Records which files were synced and fails on request; waits until every
// file has been synced at least `rounds` times.
struct FakeSync {
  std::mutex mutex;
  std::condition_variable synced;
  std::multiset<int> calls;
  std::atomic<bool> fail{false};

  BackgroundFlush::SyncFn fn() {
    return [this](int fd) {
      std::lock_guard<std::mutex> lock(mutex);
      calls.insert(fd);
      synced.notify_all();
      return !fail.load();
    };
  }
  bool waitForCalls(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    return synced.wait_for(lock, 10s, [&] { return calls.size() >= n; });
  }
  std::size_t distinctFiles() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::set<int>(calls.begin(), calls.end()).size();
  }
};

TEST(BackgroundFlush, SyncsEveryExistingFileOverAndOver) {
  okv::test::TempFolder dir;
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "data");
  okv::test::writeText(dir.slashed() + "TEMP.MDX", "index");
  FakeSync fake;
  BackgroundFlush flush({dir.slashed() + "TEMP.DBF", dir.slashed() + "TEMP.DBT", dir.slashed() + "TEMP.MDX"}, 1ms, fake.fn());
  ASSERT_TRUE(fake.waitForCalls(6));  // at least three rounds over the two files
  EXPECT_EQ(fake.distinctFiles(), 2u);  // the missing memo file is left out
  EXPECT_TRUE(flush.finish());
}

TEST(BackgroundFlush, AFailedFlushIsReportedEvenIfLaterOnesSucceed) {
  okv::test::TempFolder dir;
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "data");
  FakeSync fake;
  fake.fail = true;
  BackgroundFlush flush({dir.slashed() + "TEMP.DBF"}, 1ms, fake.fn());
  ASSERT_TRUE(fake.waitForCalls(1));
  fake.fail = false;
  ASSERT_TRUE(fake.waitForCalls(3));
  EXPECT_FALSE(flush.finish());
}

TEST(BackgroundFlush, FinishesAtOnceAndRealSyncsWork) {
  okv::test::TempFolder dir;
  okv::test::writeText(dir.slashed() + "TEMP.DBF", "data");
  // A long interval: finish() must not wait for it to pass.
  BackgroundFlush idle({dir.slashed() + "TEMP.DBF"}, 1h);
  EXPECT_TRUE(idle.finish());
  EXPECT_TRUE(idle.finish());  // twice is harmless
  BackgroundFlush real({dir.slashed() + "TEMP.DBF"}, 1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(real.finish());
  BackgroundFlush nothing({dir.slashed() + "NONE.DBF"}, 1ms);  // no file, no thread
  EXPECT_TRUE(nothing.finish());
}

}  // namespace
}  // namespace fennick
