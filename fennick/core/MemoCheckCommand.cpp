/*
 * Builds the command texts that start the memo checker, either directly or through the DOS
 * emulator, and tests whether a folder and base name can stand in them. The builders join their
 * parts without checking or escaping anything, so unsafeCommandPart has to be asked first, with
 * quotedFolder matching the builder that will be used.
 */
#include "MemoCheckCommand.h"

#include "FennickConfig.h"
#include "FileNames.h"

namespace fennick {

MemoCheckPaths defaultMemoCheckPaths(const std::string& programFolder) {
  return MemoCheckPaths{withTrailingSeparator(programFolder), FENNICK_DOSBOX_PROGRAM,
                        FENNICK_DOSBOX_CONFIG};
}

std::string dosboxCommand(const MemoCheckPaths& paths, const std::string& tableFolder,
                          const std::string& baseName) {
  // Folders are joined to what follows without adding a separator, so both must already end in
  // one. The configuration path stands unquoted, so a blank in it would split the argument.
  return "\"" + paths.programFolder + paths.dosboxProgram + "\" -noconsole -conf " + paths.dosboxConfig +
         " -c \"mount x '" + paths.programFolder + "pak' -t cdrom\" -c \"mount y '" + tableFolder +
         "'\" -c \"X:\\LAUNCH.BAT " + baseName + "\"";
}

std::string dbtCheckFolder(const std::string& tableFolder) {
  std::string folder = upperAscii(tableFolder);
  const std::string longName = "PROGRAM FILES";
  // The search resumes 8 characters on, just behind the inserted PROGRA~1: a match at 3 continues
  // at 11.
  for (std::size_t at = folder.find(longName); at != std::string::npos;
       at = folder.find(longName, at + 8)) {
    folder.replace(at, longName.size(), "PROGRA~1");
  }
  return folder;
}

std::string dbtCheckCommand(const std::string& tableFolder, const std::string& baseName) {
  return std::string(FENNICK_DBTCHECK_PROGRAM) + " " + dbtCheckFolder(tableFolder) + baseName + " /B";
}

std::optional<std::string> unsafeCommandPart(const std::string& tableFolder, const std::string& baseName,
                                             bool quotedFolder) {
  auto bad = [](const std::string& text, const std::string& forbidden) {
    for (char c : text) {
      // Without the cast, a signed char of 0x80 or above would be negative and count as a control
      // character.
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
      if (forbidden.find(c) != std::string::npos) return true;
    }
    return false;
  };
  // Quotes and apostrophes end the quoting the command puts around the folder;
  // DOS reads | < > as redirections. A blank in a bare part splits it into
  // two arguments.
  const std::string always = "\"'|<>";
  if (bad(tableFolder, quotedFolder ? always : always + " "))
    return "The folder name holds characters the memo checker cannot be given "
           "(quotes, apostrophes, | < > or control characters" +
           std::string(quotedFolder ? "" : ", or blanks") + "): " + tableFolder;
  // The base name is bare in both commands, so blanks are refused whatever quotedFolder says.
  if (bad(baseName, always + " "))
    return "The file name holds characters the memo checker cannot be given "
           "(blanks, quotes, apostrophes, | < > or control characters): " + baseName;
  return std::nullopt;
}

}  // namespace fennick
