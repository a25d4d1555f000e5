// A copy and swap killed at many points: the table must always open and hold
// either all its old records or the complete new copy, never a mix.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "OkOperation.h"
#include "SafeSwap.h"
#include "TableFixture.h"
#include "temp_folder.h"

namespace fennick::testing {
namespace {

constexpr int kRecords = 40;

// Calls the kill hook with every record the copy reaches.
class KillingView : public RecordingView {
 public:
  std::function<void(float)> onProgress;
  void setProgress(float fraction) override {
    if (onProgress) onProgress(fraction);
    RecordingView::setProgress(fraction);
  }
};

// The old table: memos rewritten after the first write, so the old memo file's
// layout differs from the compact one a fresh copy writes and a data file
// paired with the wrong memo file shows wrong memos.
void buildOldTable(const std::string& folder) {
  std::vector<Row> rows;
  for (int i = 1; i <= kRecords; ++i)
    rows.push_back({{"r" + std::to_string(i), "first " + std::to_string(i)}, i % 7 == 0});
  createTable(folder, "CLIENT.DBF", {{"NAME", 'C', 8}, {"NOTE", 'M', 10}}, rows, {{"NAME_TAG", "NAME", true}});
  DATA4 t = d4open(engineHandle, folder + "CLIENT.DBF");
  FieldList fields;
  for (int i = 1; i <= kRecords; i += 3) {
    GoRec(t, i);
    GetFlds(t, fields);
    fields[2] = "rewritten " + std::to_string(i) + std::string(600, '.');
    int32_t rec = i;
    PutFlds(t, rec, fields);
  }
  code4errGo(engineHandle, -1);
  d4close(t);
}

TEST(CrashSwap, TableIsOldOrNewWhereverTheCopyIsKilled) {
  ui::ScriptedDialogs dialogs;
  EngineScope engine(dialogs);

  // Kill points: records of the copy, then every step of the swap.
  std::vector<std::string> swapSteps;
  {
    okv::test::TempFolder dir;
    buildOldTable(dir.slashed());
    setSwapStepHook([&](std::string_view s) { swapSteps.emplace_back(s); });
    RecordingView view;
    view.folder = dir.slashed();
    view.selected = "CLIENT.DBF";
    TruncateState truncate{1};
    ui::ScriptedDialogs answers;
    runOkOperation(truncate, answers, view);
    setSwapStepHook(nullptr);
  }
  ASSERT_FALSE(swapSteps.empty());

  struct KillPoint { int record; int swapStep; };  // one of them is -1
  std::vector<KillPoint> points;
  for (int r : {1, 2, kRecords / 2, kRecords - 1}) points.push_back({r, -1});
  for (int s = 0; s < static_cast<int>(swapSteps.size()); ++s) points.push_back({-1, s});

  std::vector<Row> oldRows, newRows;
  for (const auto& point : points) {
    okv::test::TempFolder dir;
    buildOldTable(dir.slashed());
    oldRows = readTable(dir.slashed() + "CLIENT.DBF").value();
    newRows.assign(oldRows.begin(), oldRows.end() - 1);  // the copy truncates one record

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int step = 0;
      setSwapStepHook([&](std::string_view) {
        if (step++ == point.swapStep) raise(SIGKILL);
      });
      KillingView view;
      view.onProgress = [&](float fraction) {
        if (point.record > 0 && static_cast<int>(fraction * (kRecords - 1) + 0.5f) == point.record) raise(SIGKILL);
      };
      view.folder = dir.slashed();
      view.selected = "CLIENT.DBF";
      TruncateState truncate{1};
      ui::ScriptedDialogs answers;
      runOkOperation(truncate, answers, view);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "record " << point.record << " step " << point.swapStep;

    // What the next start of Fennick does first.
    ASSERT_TRUE(finishPendingSwap(dir.slashed()).settled());
    const auto rows = readTable(dir.slashed() + "CLIENT.DBF");
    ASSERT_TRUE(rows.has_value()) << "record " << point.record << " step " << point.swapStep;
    const bool isOld = rows->size() == oldRows.size() && std::equal(rows->begin(), rows->end(), oldRows.begin(),
                                                                    [](const Row& a, const Row& b) {
                                                                      return a.fields == b.fields && a.deleted == b.deleted;
                                                                    });
    const bool isNew = rows->size() == newRows.size() && std::equal(rows->begin(), rows->end(), newRows.begin(),
                                                                    [](const Row& a, const Row& b) {
                                                                      return a.fields == b.fields && a.deleted == b.deleted;
                                                                    });
    // The index came along with its data file: a seek finds the last record's key.
    DATA4 t = d4open(engineHandle, dir.slashed() + "CLIENT.DBF");
    ASSERT_NE(t, nullptr);
    d4tagSelect(t, d4tag(t, "NAME_TAG"));
    EXPECT_EQ(d4seek(t, rows->back().fields[0]), 0);
    EXPECT_EQ(d4recNoLow(t), static_cast<long>(rows->size()));
    d4close(t);
    EXPECT_TRUE(isOld || isNew) << "killed at record " << point.record << " / before swap step "
                                << (point.swapStep >= 0 ? swapSteps[static_cast<std::size_t>(point.swapStep)] : "-");
  }
}

}  // namespace
}  // namespace fennick::testing
