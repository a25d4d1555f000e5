/*
 * Both directions share one loop: encoding adds the offset and decoding adds its negative, so
 * "E11.9" is stored as "YEE.M" and decodes back to "E11.9".
 */
#include "mapper.h"

namespace mendrel {
namespace {

// `out` needs room for text.size() bytes; no terminator is written.
char* shiftTo(std::string_view text, int by, char* out) {
  for (char c : text) {
    // Byte arithmetic modulo 256, so decoding any stored byte is defined.
    *out++ = (c == ' ' || c == '.') ? c : static_cast<char>(static_cast<unsigned char>(c) + by);
  }
  return out;
}

std::string shift(std::string_view text, int by) {
  std::string out(text.size(), ' ');
  shiftTo(text, by, out.data());
  return out;
}

}  // namespace

std::string icdUp(std::string_view plain) { return shift(plain, kIcdOffset); }
std::string icdDn(std::string_view stored) { return shift(stored, -kIcdOffset); }
char* icdDnTo(std::string_view stored, char* out) { return shiftTo(stored, -kIcdOffset, out); }

}  // namespace mendrel
