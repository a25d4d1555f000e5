#pragma once
// Order of character keys, chosen by the index's language driver byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dbase::mdx {

class Collation {
 public:
  // The collation a language driver implies, or nullptr when this layer does
  // not implement it (such an index may be read but not updated).
  static const Collation* forDriver(std::uint8_t driver);
  // Plain unsigned byte order (drivers 0x00, 0x01, 0x1B, 0x57).
  static const Collation& byteOrder();
  // Western European dictionary order of driver 0x58 (cp1252): control
  // characters, blank and punctuation first, then digits, then letters
  // with lower case just before upper case and accented forms after their
  // base letter (a A á Á ... b B ...).
  static const Collation& westernDictionary();

  int compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const;
  std::uint8_t weight(std::uint8_t byte) const { return weights_[byte]; }
  bool isByteOrder() const { return identity_; }
  const std::uint8_t* weights() const { return weights_.data(); }

 private:
  Collation(const std::array<std::uint8_t, 256>& weights, bool identity) : weights_(weights), identity_(identity) {}

  std::array<std::uint8_t, 256> weights_;
  bool identity_;
};

}  // namespace dbase::mdx
