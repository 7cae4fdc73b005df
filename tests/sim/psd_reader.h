#pragma once
// A minimal reader of Photoshop documents for the tests, written from Adobe's description of
// the format and sharing no code with the editor's writer: the header, the image resources, the
// layers (their records, additional blocks and raw channel data, in the plain layer info or in
// the 16-bit 'Lr16' block) and the merged image data (raw). Small decoders for the adjustment
// blocks follow.

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vireola::sim::testing {

struct ReadRect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  std::size_t area() const {
    return bottom > top && right > left ? std::size_t(bottom - top) * std::size_t(right - left) : 0;
  }
  friend bool operator==(const ReadRect&, const ReadRect&) = default;
};

struct ReadChannel {
  int id = 0;
  std::uint64_t length = 0;
  std::vector<std::uint16_t> values;  // its rectangle's samples, row by row
};

struct ReadMask {
  ReadRect rect;
  int default_colour = 0;
  int flags = 0;
};

struct ReadLayer {
  ReadRect rect;
  std::vector<ReadChannel> channels;
  std::string blend;
  int opacity = 0;
  int clipping = 0;
  int flags = 0;
  std::optional<ReadMask> mask;
  std::size_t blending_ranges = 0;  // bytes
  std::string name;                 // the Pascal name
  std::map<std::string, std::vector<std::uint8_t>> blocks;

  const ReadChannel* channel(int id) const {
    for (const auto& c : channels) {
      if (c.id == id) return &c;
    }
    return nullptr;
  }
};

// What a minimal reader finds in a Photoshop document.
struct ReadPsd {
  int version = 0;
  int channels = 0;
  int height = 0;
  int width = 0;
  int depth = 0;
  int mode = 0;
  std::map<int, std::vector<std::uint8_t>> resources;
  std::uint64_t plain_layer_info = 0;  // length of the layer info outside 'Lr16'
  bool layers_in_lr16 = false;
  std::vector<ReadLayer> layers;  // bottom first
  int compression = -1;
  std::vector<std::vector<std::uint16_t>> planes;  // per channel, row by row
  std::size_t size = 0;
};

// Big-endian fields of a byte range, each read checked against its end.
class Fields {
 public:
  Fields(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t end)
      : b_(b), at_(at), end_(end) {
    if (end > b.size()) throw std::runtime_error("truncated");
  }
  std::uint64_t be(int n) {
    need(std::size_t(n));
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b_[at_++];
    return v;
  }
  std::int64_t sbe(int n) {
    const std::uint64_t v = be(n);
    const std::uint64_t sign = std::uint64_t(1) << (8 * n - 1);
    return (v & sign) ? std::int64_t(v) - std::int64_t(sign << 1) : std::int64_t(v);
  }
  float f32() {
    const auto bits = std::uint32_t(be(4));
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  std::string text(std::size_t n) {
    need(n);
    std::string s(b_.begin() + long(at_), b_.begin() + long(at_ + n));
    at_ += n;
    return s;
  }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    need(n);
    std::vector<std::uint8_t> v(b_.begin() + long(at_), b_.begin() + long(at_ + n));
    at_ += n;
    return v;
  }
  void skip(std::size_t n) {
    need(n);
    at_ += n;
  }
  std::size_t at() const { return at_; }
  std::size_t end() const { return end_; }
  bool done() const { return at_ >= end_; }

 private:
  void need(std::size_t n) const {
    if (at_ + n > end_) throw std::runtime_error("truncated");
  }
  const std::vector<std::uint8_t>& b_;
  std::size_t at_;
  std::size_t end_;
};

inline ReadRect read_rect(Fields& f) {
  ReadRect r;
  r.top = int(f.sbe(4));
  r.left = int(f.sbe(4));
  r.bottom = int(f.sbe(4));
  r.right = int(f.sbe(4));
  return r;
}

// A layer info: the count, the records, then every channel's data.
inline std::vector<ReadLayer> read_layer_info(Fields& f, int version, int depth) {
  const int count = int(f.sbe(2));
  std::vector<ReadLayer> layers;
  for (int i = 0; i < (count < 0 ? -count : count); ++i) {
    ReadLayer l;
    l.rect = read_rect(f);
    const int channels = int(f.be(2));
    for (int c = 0; c < channels; ++c) {
      ReadChannel ch;
      ch.id = int(f.sbe(2));
      ch.length = f.be(version == 2 ? 8 : 4);
      l.channels.push_back(ch);
    }
    if (f.text(4) != "8BIM") throw std::runtime_error("blend mode signature");
    l.blend = f.text(4);
    l.opacity = int(f.be(1));
    l.clipping = int(f.be(1));
    l.flags = int(f.be(1));
    f.skip(1);
    const std::size_t extra = std::size_t(f.be(4));
    const std::size_t extra_end = f.at() + extra;
    const std::size_t mask_length = std::size_t(f.be(4));
    if (mask_length >= 18) {
      ReadMask m;
      m.rect = read_rect(f);
      m.default_colour = int(f.be(1));
      m.flags = int(f.be(1));
      f.skip(mask_length - 18);
      l.mask = m;
    } else {
      f.skip(mask_length);
    }
    l.blending_ranges = std::size_t(f.be(4));
    f.skip(l.blending_ranges);
    const std::size_t name_length = std::size_t(f.be(1));
    l.name = f.text(name_length);
    f.skip((4 - (1 + name_length) % 4) % 4);
    while (f.at() < extra_end) {
      if (f.text(4) != "8BIM") throw std::runtime_error("layer block signature");
      const std::string key = f.text(4);
      l.blocks[key] = f.bytes(std::size_t(f.be(4)));
    }
    if (f.at() != extra_end) throw std::runtime_error("layer extra data overrun");
    layers.push_back(std::move(l));
  }
  const int bytes = depth / 8;
  for (auto& l : layers) {
    for (auto& c : l.channels) {
      if (f.be(2) != 0) throw std::runtime_error("only raw channel data is read here");
      const ReadRect r = c.id == -2 && l.mask ? l.mask->rect : l.rect;
      if (c.length != 2 + r.area() * std::size_t(bytes)) {
        throw std::runtime_error("channel length does not match its rectangle");
      }
      for (std::size_t i = 0; i < r.area(); ++i) c.values.push_back(std::uint16_t(f.be(bytes)));
    }
  }
  return layers;
}

inline ReadPsd read_psd(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
  Fields f(b, 0, b.size());
  ReadPsd r;
  r.size = b.size();
  if (f.text(4) != "8BPS") throw std::runtime_error("signature");
  r.version = int(f.be(2));
  for (int i = 0; i < 6; ++i) {
    if (f.be(1) != 0) throw std::runtime_error("reserved bytes");
  }
  r.channels = int(f.be(2));
  r.height = int(f.be(4));
  r.width = int(f.be(4));
  r.depth = int(f.be(2));
  r.mode = int(f.be(2));
  f.skip(std::size_t(f.be(4)));  // colour mode data
  const std::size_t resources_end = std::size_t(f.be(4)) + f.at();
  while (f.at() < resources_end) {
    if (f.text(4) != "8BIM") throw std::runtime_error("resource signature");
    const int id = int(f.be(2));
    const std::size_t name = std::size_t(f.be(1));
    f.skip(name + ((name + 1) & 1));  // Pascal string padded to even
    const std::size_t length = std::size_t(f.be(4));
    r.resources[id] = f.bytes(length);
    f.skip(length & 1);
  }
  if (f.at() != resources_end) throw std::runtime_error("resources overrun");

  const int wide = r.version == 2 ? 8 : 4;
  const std::size_t section = std::size_t(f.be(wide));
  const std::size_t section_end = f.at() + section;
  if (section > 0) {
    Fields s(b, f.at(), section_end);
    r.plain_layer_info = s.be(wide);
    if (r.plain_layer_info > 0) {
      Fields info(b, s.at(), s.at() + std::size_t(r.plain_layer_info));
      r.layers = read_layer_info(info, r.version, r.depth);
      s.skip(std::size_t(r.plain_layer_info));
    }
    s.skip(std::size_t(s.be(4)));  // global layer mask info
    while (!s.done()) {
      if (s.text(4) != "8BIM") throw std::runtime_error("block signature");
      const std::string key = s.text(4);
      const std::size_t length = std::size_t(s.be(key == "Lr16" ? wide : 4));
      if (key == "Lr16") {
        Fields info(b, s.at(), s.at() + length);
        r.layers = read_layer_info(info, r.version, r.depth);
        r.layers_in_lr16 = true;
      }
      s.skip(length);
    }
  }
  f.skip(section);
  r.compression = int(f.be(2));
  if (r.compression != 0) throw std::runtime_error("only raw data is read here");
  const int bytes = r.depth / 8;
  for (int c = 0; c < r.channels; ++c) {
    std::vector<std::uint16_t> plane;
    for (int i = 0; i < r.width * r.height; ++i) plane.push_back(std::uint16_t(f.be(bytes)));
    r.planes.push_back(std::move(plane));
  }
  if (f.at() != b.size()) throw std::runtime_error("bytes after the image data");
  return r;
}

// The Unicode name block: a count of UTF-16 units, then the units.
inline std::u16string unicode_name(const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  const std::size_t n = std::size_t(f.be(4));
  std::u16string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(char16_t(f.be(2)));
  return s;
}

// Curves: per channel index, its points as (input, output), from the block's "Crv " part;
// the older part before it must list the same channels and points.
inline std::map<int, std::vector<std::pair<int, int>>> curves_points(
    const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  if (f.be(1) != 0 || f.be(2) != 1) throw std::runtime_error("curves header");
  const auto bitmap = std::uint32_t(f.be(4));
  std::map<int, std::vector<std::pair<int, int>>> legacy;
  for (int c = 0; c < 32; ++c) {
    if (!(bitmap & (1u << c))) continue;
    const std::size_t n = std::size_t(f.be(2));
    for (std::size_t i = 0; i < n; ++i) {
      const int out = int(f.be(2));
      legacy[c].emplace_back(int(f.be(2)), out);
    }
  }
  if (f.text(4) != "Crv " || f.be(2) != 4) throw std::runtime_error("curves marker");
  std::map<int, std::vector<std::pair<int, int>>> curves;
  const std::size_t count = std::size_t(f.be(4));
  for (std::size_t k = 0; k < count; ++k) {
    const int c = int(f.be(2));
    const std::size_t n = std::size_t(f.be(2));
    for (std::size_t i = 0; i < n; ++i) {
      const int out = int(f.be(2));
      curves[c].emplace_back(int(f.be(2)), out);
    }
  }
  if (curves != legacy) throw std::runtime_error("the two curve lists differ");
  return curves;
}

// Levels: the records, each input black, input white, output black, output white, gamma x 100.
inline std::vector<std::array<int, 5>> levels_records(const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  if (f.be(2) != 2) throw std::runtime_error("levels version");
  std::vector<std::array<int, 5>> records(29);
  for (auto& r : records) {
    for (int& v : r) v = int(f.be(2));
  }
  return records;
}

// Hue/Saturation: colourise flag, then the master hue, saturation and lightness.
inline std::array<int, 4> hue_saturation(const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  if (f.be(2) != 2) throw std::runtime_error("hue/saturation version");
  const int colourise = int(f.be(1));
  f.skip(1 + 6);
  return {colourise, int(f.sbe(2)), int(f.sbe(2)), int(f.sbe(2))};
}

// Channel mixer: per output (red, green, blue), its red, green, blue share and constant.
inline std::array<std::array<int, 4>, 3> mixer_rows(const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  if (f.be(2) != 1 || f.be(2) != 0) throw std::runtime_error("mixer header");
  std::array<std::array<int, 4>, 3> rows{};
  for (auto& row : rows) {
    row[0] = int(f.sbe(2));
    row[1] = int(f.sbe(2));
    row[2] = int(f.sbe(2));
    f.skip(2);
    row[3] = int(f.sbe(2));
  }
  return rows;
}

// Exposure: exposure, offset, gamma.
inline std::array<float, 3> exposure(const std::vector<std::uint8_t>& block) {
  Fields f(block, 0, block.size());
  if (f.be(2) != 1) throw std::runtime_error("exposure version");
  return {f.f32(), f.f32(), f.f32()};
}

}  // namespace vireola::sim::testing
