/*
 * Builds and splits integers by shifting, so the results do not depend on the machine's byte
 * order.
 */
#include "okvconv.h"

namespace okv {
namespace {

uint32_t byteAt(const std::string& text, std::size_t i) {
  // Without the cast to uint8_t, a signed char of 0xFF would widen to 0xFFFFFFFF and spoil the
  // higher bytes.
  return i < text.size() ? static_cast<uint8_t>(text[i]) : 0u;
}

}  // namespace

void convIntgr(const std::string& text, int16_t& value) {
  const uint32_t raw = byteAt(text, 0) | (byteAt(text, 1) << 8);
  value = static_cast<int16_t>(static_cast<uint16_t>(raw));
}

void convLong(const std::string& text, int32_t& value) {
  const uint32_t raw = byteAt(text, 0) | (byteAt(text, 1) << 8) | (byteAt(text, 2) << 16) |
                       (byteAt(text, 3) << 24);
  value = static_cast<int32_t>(raw);
}

void makeLong(const int32_t& value, std::string& text) {
  const auto raw = static_cast<uint32_t>(value);
  text.assign(4, '\0');
  // The lowest byte goes first: 258 gives 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) text[static_cast<std::size_t>(i)] = static_cast<char>((raw >> (8 * i)) & 0xFFu);
}

}  // namespace okv
