#include "DataFolder.h"

#include <fstream>
#include <sstream>

#include "FileNames.h"

namespace fennick {

std::string firstLocDataField(const std::string& content) {
  std::size_t i = 0;
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
  if (i < content.size() && content[i] == '"') {
    const std::size_t close = content.find('"', i + 1);
    if (close == std::string::npos) return content.substr(i + 1);
    return content.substr(i + 1, close - i - 1);
  }
  const std::size_t end = content.find_first_of(",\r\n", i);
  std::string field = content.substr(i, end == std::string::npos ? std::string::npos : end - i);
  while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
  return field;
}

std::string findDataFolder(const std::string& programFolder) {
  const std::string folder = withTrailingSeparator(programFolder);
  if (const auto name = findFileIgnoringCase(folder, "LOCDATA.TXT")) {
    std::ifstream in(folder + *name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return firstLocDataField(text.str()) + "data/";
  }
  return programFolder + "/data/";
}

}  // namespace fennick
