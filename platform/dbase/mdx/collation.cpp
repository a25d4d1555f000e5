/*
 * Gives each byte a sort weight and compares fixed-length keys by those weights. Two tables exist,
 * plain byte order and a western dictionary order, each built once on first use and shared from
 * then on. forDriver() picks one from a driver byte, and compare() takes a memcmp shortcut when
 * the weights are the bytes themselves.
 */
#include "collation.h"

#include <cstring>
#include <string>
#include <vector>

namespace dbase::mdx {
namespace {

std::array<std::uint8_t, 256> identityWeights() {
  std::array<std::uint8_t, 256> w{};
  for (int i = 0; i < 256; ++i) w[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return w;
}

// cp1252 letters in dictionary order. Each group is one base letter: its
// plain lower and upper case first, then accented pairs (lower, upper); a
// zero marks a form that has no partner in the code page.
struct LetterGroup {
  char base;
  std::vector<std::uint8_t> variants;
};

std::array<std::uint8_t, 256> westernWeights() {
  const std::vector<LetterGroup> groups = {
      {'a', {0xE0, 0xC0, 0xE1, 0xC1, 0xE2, 0xC2, 0xE3, 0xC3, 0xE4, 0xC4, 0xE5, 0xC5, 0xE6, 0xC6}},
      {'b', {}},
      {'c', {0xE7, 0xC7}},
      {'d', {0xF0, 0xD0}},
      {'e', {0xE8, 0xC8, 0xE9, 0xC9, 0xEA, 0xCA, 0xEB, 0xCB}},
      {'f', {}},
      {'g', {}},
      {'h', {}},
      {'i', {0xEC, 0xCC, 0xED, 0xCD, 0xEE, 0xCE, 0xEF, 0xCF}},
      {'j', {}},
      {'k', {}},
      {'l', {}},
      {'m', {}},
      {'n', {0xF1, 0xD1}},
      {'o', {0xF2, 0xD2, 0xF3, 0xD3, 0xF4, 0xD4, 0xF5, 0xD5, 0xF6, 0xD6, 0xF8, 0xD8, 0x9C, 0x8C}},
      {'p', {}},
      {'q', {}},
      {'r', {}},
      {'s', {0x9A, 0x8A, 0xDF, 0x00}},
      {'t', {}},
      {'u', {0xF9, 0xD9, 0xFA, 0xDA, 0xFB, 0xDB, 0xFC, 0xDC}},
      {'v', {}},
      {'w', {}},
      {'x', {}},
      {'y', {0xFD, 0xDD, 0xFF, 0x9F}},
      {'z', {0x9E, 0x8E, 0xFE, 0xDE}},
  };
  std::vector<std::uint8_t> letters, digits;
  for (const auto& g : groups) {
    letters.push_back(static_cast<std::uint8_t>(g.base));
    letters.push_back(static_cast<std::uint8_t>(g.base - 'a' + 'A'));
    // The zero filler must be skipped, or byte 0 would be ranked among the letters.
    for (std::uint8_t v : g.variants)
      if (v != 0) letters.push_back(v);
  }
  for (int c = '0'; c <= '9'; ++c) digits.push_back(static_cast<std::uint8_t>(c));

  bool placed[256] = {};
  for (auto b : letters) placed[b] = true;
  for (auto b : digits) placed[b] = true;
  std::vector<std::uint8_t> order;
  for (int b = 0; b < 256; ++b)  // everything else keeps its byte order, ahead of digits
    if (!placed[b]) order.push_back(static_cast<std::uint8_t>(b));
  // The final order is other bytes, digits, letters. With 125, 10 and 121 of them, '0' gets weight
  // 125, 'a' 135, 'A' 136 and 'b' 151. A byte listed in two groups would push the ranks past 255
  // and wrap the weights.
  order.insert(order.end(), digits.begin(), digits.end());
  order.insert(order.end(), letters.begin(), letters.end());

  std::array<std::uint8_t, 256> w{};
  // Turns the list around: order goes from rank to byte, w from byte to rank.
  for (std::size_t rank = 0; rank < order.size(); ++rank) w[order[rank]] = static_cast<std::uint8_t>(rank);
  return w;
}

}  // namespace

const Collation& Collation::byteOrder() {
  // A function-local static is initialised once, even with several threads, and its address stays
  // fixed, so forDriver() can hand out pointers that nobody frees.
  static const Collation c(identityWeights(), true);
  return c;
}

const Collation& Collation::westernDictionary() {
  static const Collation c(westernWeights(), false);
  return c;
}

const Collation* Collation::forDriver(std::uint8_t driver) {
  switch (driver) {
    case 0x00:
    case 0x01:
    case 0x1B:
    case 0x57:
      return &byteOrder();
    case 0x58:
      return &westernDictionary();
    default:
      // An unlisted driver gives null instead of a default order, so callers must test the result.
      return nullptr;
  }
}

int Collation::compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const {
  if (identity_) {
    const int c = std::memcmp(a, b, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // The first differing byte decides. In dictionary order "ab" sorts before "Aa", because 'a'
    // (135) is below 'A' (136) and the second letters are never looked at. No two bytes share a
    // weight, so 0 means identical keys.
    if (a[i] != b[i]) return weights_[a[i]] < weights_[b[i]] ? -1 : 1;
  }
  return 0;
}

}  // namespace dbase::mdx
