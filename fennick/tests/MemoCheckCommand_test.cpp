/*
 * Pins the text of the two memo check command lines, one through the emulator and one for the
 * direct checker, and the test that refuses names which would change how such a line is split. The
 * functions work on plain strings, so the folders in the cases need not exist and no program is
 * started.
 */
#include "MemoCheckCommand.h"

#include <gtest/gtest.h>

#include "FennickConfig.h"

namespace fennick {
namespace {

TEST(MemoCheckCommand, EmulatorCommandLine) {
  const MemoCheckPaths paths{"/opt/okv/", "dosbox/dosbox", "dosbox/scpak.cfg"};
  EXPECT_EQ(dosboxCommand(paths, "/srv/okv/data/", "patient"),
            "\"/opt/okv/dosbox/dosbox\" -noconsole -conf dosbox/scpak.cfg"
            " -c \"mount x '/opt/okv/pak' -t cdrom\" -c \"mount y '/srv/okv/data/'\""
            " -c \"X:\\LAUNCH.BAT patient\"");
}

TEST(MemoCheckCommand, DirectCheckerCommandLine) {
  // The folder is upper-cased and its "program files" parts become PROGRA~1, which leaves the bare
  // argument without a blank; the base name keeps its case.
  struct Case { const char* folder; const char* base; const char* want; };
  const Case cases[] = {
      {"/srv/okv/data/", "patient", " /SRV/OKV/DATA/patient /B"},
      {"C:\\Program Files\\OKV\\data\\", "App_Note", " C:\\PROGRA~1\\OKV\\DATA\\App_Note /B"},
      {"/a/program files/b/PROGRAM FILES/", "x", " /A/PROGRA~1/B/PROGRA~1/x /B"},
  };
  // The checker is named as this platform names programs.
  for (const auto& c : cases) EXPECT_EQ(dbtCheckCommand(c.folder, c.base), FENNICK_DBTCHECK_PROGRAM + std::string(c.want));
}

TEST(MemoCheckCommand, PartsThatWouldBreakOutOfTheCommandAreRefused) {
  // quoted is true for a folder placed inside quotes and false for one passed bare.
  struct Case { const char* folder; const char* base; bool quoted; bool refused; };
  const Case cases[] = {
      {"/srv/my data/", "patient", true, false},   // blanks are fine inside the quotes
      {"/srv/my data/", "patient", false, true},   // but split a bare argument
      {"/srv/o'k/", "patient", true, true},
      {"/srv/o\"k/", "patient", true, true},
      {"/srv/ok/", "pat ient", true, true},
      {"/srv/ok/", "a|b", true, true},
      {"/srv/ok/", "a>b", false, true},
      {"/srv/ok\n/", "a", true, true},
      {"/srv/ok/", "patient", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unsafeCommandPart(c.folder, c.base, c.quoted).has_value(), c.refused)
        << c.folder << " " << c.base;
}

}  // namespace
}  // namespace fennick
