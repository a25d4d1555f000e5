#include "code_text.h"

#include <cctype>

namespace gem {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }

// Characters before the period.
size_t categoryLength(std::string_view code, CodeSystem system) {
  return system == CodeSystem::Icd9 && !code.empty() && code[0] == 'E' ? 4 : 3;
}

// ICD-9-CM: three digits and up to two more ("250", "25000"); V and two digits
// and up to two more; E and three digits and up to one more.
bool isIcd9Shape(std::string_view c) {
  if (c.size() < 3 || c.size() > 5) return false;
  size_t firstDigit = 0;
  if (c[0] == 'V') {
    firstDigit = 1;
  } else if (c[0] == 'E') {
    if (c.size() < 4) return false;
    firstDigit = 1;
  }
  for (size_t i = firstDigit; i < c.size(); ++i) {
    if (!isDigit(c[i])) return false;
  }
  return true;
}

// ICD-10-CM: a letter, a digit, then letters or digits, three to seven in all.
bool isIcd10Shape(std::string_view c) {
  if (c.size() < 3 || c.size() > 7 || !isUpper(c[0]) || !isDigit(c[1])) return false;
  for (size_t i = 2; i < c.size(); ++i) {
    if (!isDigit(c[i]) && !isUpper(c[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> cmsForm(std::string_view typed, CodeSystem system) {
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.front()))) typed.remove_prefix(1);
  while (!typed.empty() && std::isspace(static_cast<unsigned char>(typed.back()))) typed.remove_suffix(1);
  std::string code;
  code.reserve(typed.size());
  size_t periodAt = std::string::npos;
  for (char c : typed) {
    if (c == '.') {
      if (periodAt != std::string::npos) return std::nullopt;
      periodAt = code.size();
      continue;
    }
    code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  if (!(system == CodeSystem::Icd9 ? isIcd9Shape(code) : isIcd10Shape(code))) return std::nullopt;
  if (periodAt != std::string::npos && periodAt != categoryLength(code, system)) return std::nullopt;
  return code;
}

std::string writtenForm(std::string_view cmsCode, CodeSystem system) {
  const size_t head = categoryLength(cmsCode, system);
  std::string out(cmsCode.substr(0, head));
  if (cmsCode.size() > head) {
    out.push_back('.');
    out.append(cmsCode.substr(head));
  }
  return out;
}

}  // namespace gem
