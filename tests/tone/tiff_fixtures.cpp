/*
 * Lays out a header, one directory at offset 8 and filler pixels. Counts and offsets are not
 * checked, so absurd ones reach the reader as stated.
 */
#include "tone/tiff_fixtures.h"

#include <algorithm>

namespace vireola::tone::testing {

std::vector<std::uint8_t> raw_tiff(std::vector<RawEntry> entries, std::size_t pixel_bytes) {
  // TIFF requires ascending tags.
  std::sort(entries.begin(), entries.end(),
            [](const RawEntry& a, const RawEntry& b) { return a.tag < b.tag; });
  std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint16_t v) {
    out.push_back(v & 0xff);
    out.push_back(v >> 8);
  };
  auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put16(static_cast<std::uint16_t>(entries.size()));
  for (const auto& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    // A SHORT fills the first two bytes of the four-byte value field.
    if (e.type == 3) {
      put16(static_cast<std::uint16_t>(e.value));
      put16(0);
    } else {
      put32(e.value);
    }
  }
  // No next directory; pixels start at 14 + 12 * entries, so at 134 for ten.
  put32(0);
  out.resize(out.size() + pixel_bytes, 0x55);
  return out;
}

}  // namespace vireola::tone::testing
