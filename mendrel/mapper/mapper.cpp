#include "mapper.h"

namespace mendrel {
namespace {

std::string shift(std::string_view text, int by) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '.') {
      out.push_back(c);
    } else {
      // Byte arithmetic modulo 256, so decoding any stored byte is defined.
      out.push_back(static_cast<char>(static_cast<unsigned char>(c) + by));
    }
  }
  return out;
}

}  // namespace

std::string icdUp(std::string_view plain) { return shift(plain, kIcdOffset); }
std::string icdDn(std::string_view stored) { return shift(stored, -kIcdOffset); }

}  // namespace mendrel
