// Whatever lies under a name Fennick uses in the data folder may have been put
// there by someone else: the folder is every staff account's, and Fennick may
// run as root. Under each such name this test plants a symbolic link to a
// read-only file outside the folder, a link to a file outside that does not
// exist, a pipe, a folder, and (as root) a second name of a file outside that
// belongs to another account. Then the repair runs - the header check, TEMP's
// creation, the copy and the swap - in a child process under a time limit:
// nothing outside the data folder may change (bytes, mode, existence), no
// pipe may hold the repair, and a name that is refused is named to the user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "fennick/core/DataFolder.h"
#include "fennick/core/LeftOutTable.h"
#include "fennick/core/OkOperation.h"
#include "TableFixture.h"
#include "damage.h"
#include "file_bytes.h"
#include "temp_folder.h"

namespace fennick::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t kWhen = 1797275700;  // the repair's clock: the side table's name is known beforehand
constexpr uid_t kOther = 4343;             // an account no test machine is likely to have
constexpr auto kTimeLimit = std::chrono::seconds(30);

enum class Plant { linkToFile, linkToNothing, pipe, folder, secondName };

const char* plantName(Plant p) {
  switch (p) {
    case Plant::linkToFile: return "a link to a read-only file outside";
    case Plant::linkToNothing: return "a link to a missing file outside";
    case Plant::pipe: return "a pipe";
    case Plant::folder: return "a folder";
    case Plant::secondName: return "a second name of another account's file outside";
  }
  return "?";
}

// What the user must be told.
enum class Told {
  refused,       // the repair stops before changing anything, naming the planted file
  repaired,      // the planted name is removed or passed over; the repair ends as usual
  journalAside,  // the planted journal is set aside and nothing is repaired this time
  logNotKept,    // the repair ends as usual, saying the log could not take its entry
  locDataRefused,  // the data folder is not taken from the planted LOCDATA.TXT
};

struct Role {
  const char* what;
  std::string name;  // the planted name, in the data folder (LOCDATA.TXT: the program folder)
  std::string outsideCopyOf;  // the table file whose bytes the outside file holds ("": a text)
  Told told(Plant p) const;
};

std::tm whenLocal() {
  std::tm local{};
  localtime_r(&kWhen, &local);
  return local;
}

const std::string kSide = leftOutTableName("CLIENTS.DBF", whenLocal());

const Role kRoles[] = {
    {"the table", "CLIENTS.DBF", "CLIENTS.DBF"},
    {"its memo file", "CLIENTS.DBT", "CLIENTS.DBT"},
    {"its index", "CLIENTS.MDX", "CLIENTS.MDX"},
    {"TEMP's data file", "TEMP.DBF", ""},
    {"TEMP's index", "TEMP.MDX", ""},
    {"TEMP's memo file", "TEMP.DBT", ""},
    {"the swap journal's draft", "TEMP.SWQ", ""},
    {"the swap journal", "TEMP.SWP", ""},
    {"the side table", kSide, ""},
    {"the error log", "ERROR.TXT", ""},
    {"LOCDATA.TXT", "LOCDATA.TXT", ""},
};

Told Role::told(Plant p) const {
  if (name.rfind("CLIENTS.", 0) == 0) return Told::refused;
  if (name == "TEMP.SWP") return Told::journalAside;
  if (name.rfind("TEMP.", 0) == 0) return p == Plant::folder ? Told::refused : Told::repaired;
  if (name == "ERROR.TXT") return Told::logNotKept;
  if (name == "LOCDATA.TXT") return p == Plant::secondName ? Told::repaired : Told::locDataRefused;
  return Told::repaired;  // the side table's name is passed over
}

// Every entry of a folder as it stands: bytes, mode, kind.
struct Entry {
  bool exists = false;
  mode_t mode = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
  if (!e.exists) {
    *out << "(none)";
    return;
  }
  *out << "mode " << std::oct << e.mode << std::dec << ", " << e.bytes.size() << " bytes";
}

std::map<std::string, Entry> snapshot(const std::string& folder, const std::vector<std::string>& alsoNames) {
  std::map<std::string, Entry> out;
  for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = {};
  for (const auto& name : alsoNames) out[name] = {};
  for (auto& [name, entry] : out) {
    struct stat st {};
    entry.exists = ::lstat((folder + name).c_str(), &st) == 0;
    if (!entry.exists) continue;
    entry.mode = st.st_mode;
    if (S_ISREG(st.st_mode)) entry.bytes = okv::test::readBytes(folder + name);
  }
  return out;
}

class PlantedFilesTest : public ::testing::Test {
 protected:
  PlantedFilesTest() : engine_(dialogs) { setLeftOutClockForTest([] { return kWhen; }); }
  ~PlantedFilesTest() override { setLeftOutClockForTest(nullptr); }

  // The practice's table, with the two things a repair writes about: a header
  // that claims no records (the header check rewrites it) and a record the
  // unique tag refuses (it goes into the side table and the error log).
  void buildTable(const std::string& folder) {
    createTable(folder, "CLIENTS.DBF", {{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"NOTE", 'M', 10}},
                {{{"ann", "31", "a memo"}, false}, {{"bob", "42", "another"}, false}, {{"cy", "7", ""}, false}},
                {{"NAME_TAG", "NAME", true}});
    okv::test::patchFile(folder + "CLIENTS.DBF", okv::test::dbfRecordOffset(folder + "CLIENTS.DBF", 2, 1), "ann");
    okv::test::patchFile(folder + "CLIENTS.DBF", 4, std::string(4, '\0'));
  }

  // Runs the start's look for the data folder and the OK operation in a
  // child, from the data folder (where ERROR.TXT then goes), under the time limit.
  ChildRun runRepair(const std::string& program, const std::string& data) {
    return runInChild(
        [&] {
          if (::chdir(data.c_str()) != 0) ::_exit(100);
          std::string told;
          const DataFolderFound found = locateDataFolder(program);
          if (found.locDataProblem) told += "data folder: " + problemLine(*found.locDataProblem) + "\n";
          RecordingView view;
          view.folder = data;
          view.selected = "CLIENTS.DBF";
          TruncateState truncate;
          dialogs.answers = {ui::Answer::Yes};  // accept the copy without the refused record
          runOkOperation(truncate, dialogs, view);
          for (const auto& text : messageTexts(dialogs)) told += text + "\n";
          return told;
        },
        kTimeLimit);
  }

  ui::ScriptedDialogs dialogs;

 private:
  EngineScope engine_;
};

TEST_F(PlantedFilesTest, NothingOutsideTheDataFolderChangesAndNothingHangs) {
  const bool root = ::geteuid() == 0;
  const Plant plants[] = {Plant::linkToFile, Plant::linkToNothing, Plant::pipe, Plant::folder, Plant::secondName};
  for (const Role& role : kRoles) {
    for (const Plant plant : plants) {
      if (plant == Plant::secondName && !root) continue;  // another account's file needs root to make
      const std::string what = std::string(role.what) + " (" + role.name + ") as " + plantName(plant);
      okv::test::TempFolder top;
      const std::string outside = top.slashed() + "outside/";
      const std::string program = top.slashed() + "program/";
      const std::string data = program + "data/";
      fs::create_directories(outside);
      fs::create_directories(data);
      buildTable(data);

      // The file outside that a planted name leads to.
      const std::string victim = outside + "victim";
      if (role.outsideCopyOf.empty())
        okv::test::writeText(victim, "/elsewhere/\r\nnot a file of the data folder\r\n");
      else
        fs::copy_file(data + role.outsideCopyOf, victim);
      ASSERT_EQ(::chmod(victim.c_str(), 0444), 0);
      if (plant == Plant::secondName) {
        ASSERT_EQ(::chown(victim.c_str(), kOther, kOther), 0);
      }

      const std::string planted = (role.name == "LOCDATA.TXT" ? program : data) + role.name;
      fs::remove(planted);
      switch (plant) {
        case Plant::linkToFile: fs::create_symlink(victim, planted); break;
        case Plant::linkToNothing: fs::create_symlink(outside + "nothing-here", planted); break;
        case Plant::pipe: ASSERT_EQ(::mkfifo(planted.c_str(), 0666), 0) << what; break;
        case Plant::folder: fs::create_directory(planted); break;
        case Plant::secondName: fs::create_hard_link(victim, planted); break;
      }
      const auto outsideBefore = snapshot(outside, {"nothing-here"});
      const auto tableBefore = snapshot(data, {});

      const ChildRun run = runRepair(program, data);

      ASSERT_TRUE(run.finished) << what << ": still running after " << kTimeLimit.count() << " s";
      ASSERT_EQ(run.exitCode, 0) << what;
      EXPECT_EQ(snapshot(outside, {"nothing-here"}), outsideBefore) << what << ": a file outside changed";
      const std::string& told = run.told;
      switch (role.told(plant)) {
        case Told::refused:
          EXPECT_NE(told.find(data + role.name + " is not used: "), std::string::npos) << what << ":\n" << told;
          EXPECT_NE(told.find("The table " + data + "CLIENTS.DBF was not repaired; it has not been changed.\r\r"),
                    std::string::npos)
              << what << ":\n" << told;
          for (const char* file : {"CLIENTS.DBF", "CLIENTS.MDX", "CLIENTS.DBT"})
            EXPECT_EQ(snapshot(data, {file}).at(file), tableBefore.at(file)) << what << ": " << file << " changed";
          break;
        case Told::repaired:
          EXPECT_NE(told.find("File successfully processed.\r\r1 record(s) were left out"), std::string::npos)
              << what << ":\n" << told;
          break;
        case Told::journalAside:
          EXPECT_NE(told.find("The file TEMP.SWP in " + data + " names files that Fennick does not replace"),
                    std::string::npos)
              << what << ":\n" << told;
          break;
        case Told::logNotKept:
          EXPECT_NE(told.find("File successfully processed.\r\r1 record(s) were left out"), std::string::npos)
              << what << ":\n" << told;
          EXPECT_NE(told.find("They could not be listed in ERROR.TXT: "), std::string::npos) << what << ":\n" << told;
          break;
        case Told::locDataRefused:
          EXPECT_NE(told.find("data folder: " + planted + " is not used: "), std::string::npos) << what << ":\n"
                                                                                           << told;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace fennick::testing
