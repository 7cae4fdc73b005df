#include "sim/io/psd_writer.h"

#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vireola::sim {
namespace {

// Big-endian bytes built in memory: the headers, records and blocks, all small.
class Bytes {
 public:
  void u8(std::uint8_t v) { b_.push_back(v); }
  void u16(std::uint16_t v) {
    u8(std::uint8_t(v >> 8));
    u8(std::uint8_t(v));
  }
  void i16(int v) { u16(std::uint16_t(std::int16_t(std::clamp(v, -32768, 32767)))); }
  void u32(std::uint32_t v) {
    u16(std::uint16_t(v >> 16));
    u16(std::uint16_t(v));
  }
  void i32(std::int32_t v) { u32(std::uint32_t(v)); }
  void u64(std::uint64_t v) {
    u32(std::uint32_t(v >> 32));
    u32(std::uint32_t(v));
  }
  // PSB widens some lengths to 8 bytes.
  void length(std::uint64_t v, bool wide) { wide ? u64(v) : u32(std::uint32_t(v)); }
  void f32(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    u32(bits);
  }
  void key(const char (&four)[5]) { b_.insert(b_.end(), four, four + 4); }
  void append(const Bytes& other) { b_.insert(b_.end(), other.b_.begin(), other.b_.end()); }
  void append(const std::uint8_t* p, std::size_t n) { b_.insert(b_.end(), p, p + n); }
  void pad_to(std::size_t multiple) {
    while (b_.size() % multiple) u8(0);
  }
  std::size_t size() const { return b_.size(); }
  const std::uint8_t* data() const { return b_.data(); }

 private:
  std::vector<std::uint8_t> b_;
};

std::uint64_t round_up(std::uint64_t n, std::uint64_t multiple) {
  return (n + multiple - 1) / multiple * multiple;
}

struct Rect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  bool empty() const { return bottom <= top || right <= left; }
  std::uint64_t area() const {
    return empty() ? 0 : std::uint64_t(bottom - top) * std::uint64_t(right - left);
  }
};

// Where a layer channel's samples come from.
enum class Source { Nothing, Colour, Transparency, UserMask };

struct ChannelPlan {
  int id = 0;
  Source source = Source::Nothing;
  int colour = 0;  // Source::Colour: 0 red, 1 green, 2 blue
  Rect rect;
};

struct LayerPlan {
  const Layer* layer = nullptr;
  Rect rect;
  std::vector<ChannelPlan> channels;
  bool has_mask = false;
  Rect mask_rect;
  std::uint8_t mask_default = 255;
};

// The smallest rectangle outside which the mask holds one colour, black or white (the one that
// leaves the smaller rectangle); a mask of one colour has an empty rectangle.
void plan_mask(const Mask& mask, LayerPlan& plan) {
  Rect not_white{mask.height, mask.width, 0, 0};
  Rect not_black = not_white;
  auto grow = [](Rect& r, int x, int y) {
    r.top = std::min(r.top, y);
    r.left = std::min(r.left, x);
    r.bottom = std::max(r.bottom, y + 1);
    r.right = std::max(r.right, x + 1);
  };
  for (int y = 0; y < mask.height; ++y) {
    const std::uint16_t* row = mask.values.data() + std::size_t(y) * std::size_t(mask.width);
    for (int x = 0; x < mask.width; ++x) {
      if (row[x] != 65535) grow(not_white, x, y);
      if (row[x] != 0) grow(not_black, x, y);
    }
  }
  if (not_white.empty()) {
    plan.mask_rect = {};
    plan.mask_default = 255;
  } else if (not_black.empty()) {
    plan.mask_rect = {};
    plan.mask_default = 0;
  } else if (not_white.area() <= not_black.area()) {
    plan.mask_rect = not_white;
    plan.mask_default = 255;
  } else {
    plan.mask_rect = not_black;
    plan.mask_default = 0;
  }
}

std::vector<LayerPlan> plan_layers(const PsdImage& image) {
  std::vector<LayerPlan> plans;
  const Rect whole{0, 0, image.height, image.width};
  for (const Layer& layer : image.layers) {
    LayerPlan p;
    p.layer = &layer;
    const bool background = layer.kind == LayerKind::Background;
    if (layer.kind != LayerKind::AdjustmentLayer && layer.pixels) p.rect = whole;
    if (!background)
      p.channels.push_back(
          {-1, p.rect.empty() ? Source::Nothing : Source::Transparency, 0, p.rect});
    for (int c = 0; c < image.channels; ++c) {
      p.channels.push_back({c, p.rect.empty() ? Source::Nothing : Source::Colour, c, p.rect});
    }
    if (has_layer_mask(layer)) {
      p.has_mask = true;
      if (layer.mask) plan_mask(*layer.mask, p);
      p.channels.push_back(
          {-2, p.mask_rect.empty() ? Source::Nothing : Source::UserMask, 0, p.mask_rect});
    }
    plans.push_back(std::move(p));
  }
  return plans;
}

std::uint64_t channel_length(const ChannelPlan& c, int bits) {
  return 2 + c.rect.area() * std::uint64_t(bits / 8);
}

const char* blend_key(BlendMode mode) {
  switch (mode) {
    case BlendMode::Normal:
      return "norm";
    case BlendMode::Divide:
      return "fdiv";
    case BlendMode::Color:
      return "colr";
    case BlendMode::Luminosity:
      return "lum ";
    case BlendMode::Darken:
      return "dark";
    case BlendMode::Screen:
      return "scrn";
  }
  return "norm";
}

// An additional layer information block; its data padded to 4 bytes inside its length, which
// every reader takes (Photoshop itself pads so).
void block(Bytes& out, const char (&key)[5], Bytes data, bool wide_length = false) {
  data.pad_to(4);
  out.key("8BIM");
  out.key(key);
  out.length(data.size(), wide_length);
  out.append(data);
}

int level(double v, int lo, int hi) {
  return std::clamp(int(std::lround(std::isfinite(v) ? v : 0.0)), lo, hi);
}

// Curves, as Photoshop writes them for an adjustment layer: the channels that are not the
// identity, each with its points (output, then input), in the old layout with a bit per channel
// and again after the "Crv " marker with the channel's index.
Bytes curves_block(const CurvesParams& p) {
  std::vector<std::pair<int, CurvePoints>> present;
  for (std::size_t c = 0; c < CURVE_CHANNELS; ++c) {
    if (p.channels[c].empty()) continue;
    CurvePoints pts = p.channels[c];
    std::stable_sort(pts.begin(), pts.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.input < b.input; });
    present.emplace_back(int(c), std::move(pts));
  }
  auto points = [](Bytes& d, const CurvePoints& pts) {
    d.u16(std::uint16_t(pts.size()));
    for (const auto& pt : pts) {
      d.u16(std::uint16_t(level(pt.output, 0, 255)));
      d.u16(std::uint16_t(level(pt.input, 0, 255)));
    }
  };
  Bytes d;
  d.u8(0);  // points, not a lookup table
  d.u16(1);
  std::uint32_t bitmap = 0;
  for (const auto& [c, pts] : present) bitmap |= 1u << c;
  d.u32(bitmap);
  for (const auto& [c, pts] : present) points(d, pts);
  d.key("Crv ");
  d.u16(4);
  d.u32(std::uint32_t(present.size()));
  for (const auto& [c, pts] : present) {
    d.u16(std::uint16_t(c));
    points(d, pts);
  }
  return d;
}

Bytes levels_block(const LevelsParams& p) {
  Bytes d;
  d.u16(2);
  constexpr int RECORDS = 29;  // the composite, then one per channel; the rest unused
  for (int i = 0; i < RECORDS; ++i) {
    const LevelsChannel ch =
        std::size_t(i) < CURVE_CHANNELS ? p.channels[std::size_t(i)] : LevelsChannel{};
    d.u16(std::uint16_t(level(ch.input_black, 0, 253)));
    d.u16(std::uint16_t(level(ch.input_white, 2, 255)));
    d.u16(std::uint16_t(level(ch.output_black, 0, 255)));
    d.u16(std::uint16_t(level(ch.output_white, 0, 255)));
    d.u16(std::uint16_t(level(ch.gamma * 100.0, 10, 999)));
  }
  return d;
}

Bytes hue_saturation_block(const HueSaturationParams& p) {
  Bytes d;
  d.u16(2);
  d.u8(0);  // the master settings, not colourise
  d.u8(0);
  for (int v : {0, 25, 0}) d.i16(v);  // colourise: Photoshop's defaults
  d.i16(level(p.hue, -180, 180));
  d.i16(level(p.saturation, -100, 100));
  d.i16(level(p.lightness, -100, 100));
  // Reds, yellows, greens, cyans, blues, magentas: Photoshop's ranges, left unchanged.
  static constexpr std::array<std::array<int, 4>, 6> ranges = {{{315, 345, 15, 45},
                                                                {15, 45, 75, 105},
                                                                {75, 105, 135, 165},
                                                                {135, 165, 195, 225},
                                                                {195, 225, 255, 285},
                                                                {255, 285, 315, 345}}};
  for (const auto& r : ranges) {
    for (int v : r) d.i16(v);
    for (int i = 0; i < 3; ++i) d.i16(0);
  }
  return d;
}

Bytes channel_mixer_block(const ChannelMixerParams& p) {
  Bytes d;
  d.u16(1);
  d.u16(0);  // not monochrome
  for (const MixerRow* row : {&p.red, &p.green, &p.blue}) {
    d.i16(level(row->red, -200, 200));
    d.i16(level(row->green, -200, 200));
    d.i16(level(row->blue, -200, 200));
    d.i16(0);  // a fourth (CMYK) source
    d.i16(level(row->constant, -200, 200));
  }
  for (int i = 0; i < 5; ++i) d.i16(0);  // a fourth output, unused in RGB
  return d;
}

Bytes exposure_block(const ExposureParams& p) {
  Bytes d;
  d.u16(1);
  d.f32(float(p.exposure));
  d.f32(float(p.offset));
  d.f32(float(p.gamma_correction));
  return d;
}

void adjustment_block(Bytes& out, const Adjustment& adjustment) {
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, CurvesParams>) {
          block(out, "curv", curves_block(p));
        } else if constexpr (std::is_same_v<T, LevelsParams>) {
          block(out, "levl", levels_block(p));
        } else if constexpr (std::is_same_v<T, HueSaturationParams>) {
          block(out, "hue2", hue_saturation_block(p));
        } else if constexpr (std::is_same_v<T, ChannelMixerParams>) {
          block(out, "mixr", channel_mixer_block(p));
        } else if constexpr (std::is_same_v<T, ExposureParams>) {
          block(out, "expA", exposure_block(p));
        } else {
          static_assert(std::is_same_v<T, InvertParams>);
          block(out, "nvrt", Bytes{});
        }
      },
      adjustment);
}

void layer_record(Bytes& out, const PsdImage& image, const LayerPlan& p, bool large) {
  const Layer& layer = *p.layer;
  out.i32(p.rect.top);
  out.i32(p.rect.left);
  out.i32(p.rect.bottom);
  out.i32(p.rect.right);
  out.u16(std::uint16_t(p.channels.size()));
  for (const auto& c : p.channels) {
    out.i16(c.id);
    out.length(channel_length(c, image.bits), large);
  }
  out.key("8BIM");
  const char* blend = blend_key(layer.blend);
  out.append(reinterpret_cast<const std::uint8_t*>(blend), 4);
  const double opacity =
      std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0, 100.0) : 100.0;
  out.u8(std::uint8_t(std::lround(opacity * 255.0 / 100.0)));  // 50 % is 127.5: 128
  out.u8(0);                                                   // clipping: base
  std::uint8_t flags = 0x08;                                   // bit 4 below is meaningful
  if (layer.kind == LayerKind::Background) flags |= 0x01;      // transparency protected
  if (!layer.visible) flags |= 0x02;
  if (layer.kind == LayerKind::AdjustmentLayer) flags |= 0x10;  // pixel data irrelevant
  out.u8(flags);
  out.u8(0);

  Bytes extra;
  if (p.has_mask) {
    extra.u32(20);
    extra.i32(p.mask_rect.top);
    extra.i32(p.mask_rect.left);
    extra.i32(p.mask_rect.bottom);
    extra.i32(p.mask_rect.right);
    extra.u8(p.mask_default);
    extra.u8(0);  // flags: positioned in the document, enabled
    extra.u16(0);
  } else {
    extra.u32(0);
  }
  // Blending ranges: the composite and each channel let everything through.
  extra.u32(std::uint32_t(8 * (1 + image.channels)));
  for (int i = 0; i < 2 * (1 + image.channels); ++i) {
    for (std::uint8_t v : {0, 0, 255, 255}) extra.u8(v);
  }
  // The legacy name: ASCII, one byte a character, at most 255; the Unicode block holds it all.
  const QString name = QString::fromUtf8(layer.name.data(), qsizetype(layer.name.size()));
  std::string ascii;
  for (const QChar ch : name) {
    if (ascii.size() == 255) break;
    ascii.push_back(ch.unicode() < 128 ? char(ch.unicode()) : '?');
  }
  extra.u8(std::uint8_t(ascii.size()));
  extra.append(reinterpret_cast<const std::uint8_t*>(ascii.data()), ascii.size());
  extra.pad_to(4);

  Bytes luni;
  luni.u32(std::uint32_t(name.size()));
  for (const QChar ch : name) luni.u16(ch.unicode());
  block(extra, "luni", luni);
  Bytes id;
  id.u32(std::uint32_t(layer.id));
  block(extra, "lyid", id);
  Bytes label;
  label.u16(std::uint16_t(layer.label));  // the editor's labels are in Photoshop's order
  for (int i = 0; i < 6; ++i) label.u8(0);
  block(extra, "lclr", label);
  if (layer.adjustment) adjustment_block(extra, *layer.adjustment);

  out.u32(std::uint32_t(extra.size()));
  out.append(extra);
}

// The layer count and records; the channel data follows them.
Bytes layer_records(const PsdImage& image, const std::vector<LayerPlan>& plans, bool large) {
  Bytes out;
  out.u16(std::uint16_t(plans.size()));
  for (const auto& p : plans) layer_record(out, image, p, large);
  return out;
}

std::uint64_t channel_data_size(const std::vector<LayerPlan>& plans, int bits) {
  std::uint64_t n = 0;
  for (const auto& p : plans) {
    for (const auto& c : p.channels) n += channel_length(c, bits);
  }
  return n;
}

// The layer info's size, padded to 4 bytes.
std::uint64_t layer_info_size(std::uint64_t records, std::uint64_t channel_data) {
  return round_up(records + channel_data, 4);
}

constexpr std::uint16_t RESOURCE_RESOLUTION = 1005;
constexpr std::uint16_t RESOURCE_ICC_PROFILE = 1039;

// One image resource block with an empty name: signature, id, the name as an empty Pascal
// string padded to an even length, the data length and the data padded to an even length.
std::uint64_t resource_size(std::uint64_t data) { return 4 + 2 + 2 + 4 + data + (data & 1); }

std::uint64_t resources_size(const PsdImage& image) {
  // The resolution block is always present and takes 12 + 16 = 28 bytes; a 5-byte profile would
  // add 12 + 5 + 1 = 18.
  std::uint64_t n = resource_size(16);
  if (!image.icc_profile.empty()) n += resource_size(image.icc_profile.size());
  return n;
}

std::uint64_t pixel_bytes(const PsdImage& image) {
  return std::uint64_t(image.width) * std::uint64_t(image.height) * std::uint64_t(image.channels) *
         std::uint64_t(image.bits / 8);
}

// The layer and mask information section without its own length field.
std::uint64_t layer_section_size(const PsdImage& image, const std::vector<LayerPlan>& plans,
                                 std::uint64_t records, bool large) {
  if (plans.empty()) return 0;
  const std::uint64_t len = large ? 8 : 4;
  const std::uint64_t info = layer_info_size(records, channel_data_size(plans, image.bits));
  const std::uint64_t global_mask = 4;
  if (image.bits == 16) return len + global_mask + 4 + 4 + len + info;  // empty info, 'Lr16'
  return len + info + global_mask;
}

bool same_size(const Mask* m, const PsdImage& image) {
  return !m || (m->width == image.width && m->height == image.height &&
                m->values.size() == std::size_t(image.width) * std::size_t(image.height));
}

void check(const PsdImage& image, bool large) {
  if (image.bits != 8 && image.bits != 16) {
    throw std::invalid_argument("a Photoshop document of this editor has 8 or 16 bits per channel");
  }
  if (image.channels != 1 && image.channels != 3) {
    throw std::invalid_argument("a Photoshop document of this editor is RGB or greyscale");
  }
  const int side = large ? PSB_MAX_SIDE : PSD_MAX_SIDE;
  if (image.width < 1 || image.height < 1 || image.width > side || image.height > side) {
    throw std::invalid_argument("the document is " + std::to_string(image.width) + " x " +
                                std::to_string(image.height) + " pixels; the " +
                                (large ? "PSB" : "PSD") + " format takes 1 to " +
                                std::to_string(side) + " pixels a side");
  }
  if (image.layers.size() > 8000) {
    throw std::invalid_argument("a Photoshop document holds at most 8000 layers");
  }
  for (const Layer& l : image.layers) {
    const bool pixels_fit =
        !l.pixels ||
        (l.pixels->width == image.width && l.pixels->height == image.height &&
         l.pixels->samples.size() == std::size_t(image.width) * std::size_t(image.height) * 3);
    if (!pixels_fit || !same_size(l.coverage.get(), image) || !same_size(l.mask.get(), image)) {
      throw std::invalid_argument("the layer \"" + l.name +
                                  "\" does not match the document's size");
    }
    if (l.kind == LayerKind::AdjustmentLayer && !l.adjustment) {
      throw std::invalid_argument("the adjustment layer \"" + l.name + "\" has no settings");
    }
    if (const auto* curves = l.adjustment ? std::get_if<CurvesParams>(&*l.adjustment) : nullptr) {
      for (const CurvePoints& pts : curves->channels) {
        if (pts.size() == 1 || pts.size() > MAX_CURVE_POINTS) {
          throw std::invalid_argument(
              "the curves layer \"" + l.name + "\" has a curve of " + std::to_string(pts.size()) +
              " points; a Photoshop document holds 2 to " + std::to_string(MAX_CURVE_POINTS));
        }
      }
    }
  }
  if (!large && psd_file_size(image, false) > PSD_MAX_BYTES) {
    throw std::invalid_argument("the document needs more than the 2 GB a PSD file can hold");
  }
  if (image.samples.size() !=
      std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.channels)) {
    throw std::invalid_argument("the samples do not match the document's size");
  }
}

// Buffered big-endian output to an open file, counting what it wrote.
class FileOut {
 public:
  explicit FileOut(std::FILE* f) : f_(f) {}
  void bytes(const void* p, std::size_t n) {
    if (n && std::fwrite(p, 1, n, f_) != n) throw std::runtime_error(std::strerror(errno));
    written_ += n;
  }
  void put(const Bytes& b) { bytes(b.data(), b.size()); }
  void u16(std::uint16_t v) {
    const std::uint8_t b[2] = {std::uint8_t(v >> 8), std::uint8_t(v)};
    bytes(b, 2);
  }
  void zeros(std::uint64_t n) {
    static const std::uint8_t z[8] = {};
    while (n) {
      const std::size_t k = std::size_t(std::min<std::uint64_t>(n, 8));
      bytes(z, k);
      n -= k;
    }
  }
  std::uint64_t written() const { return written_; }

 private:
  std::FILE* f_;
  std::uint64_t written_ = 0;
};

// One row of 16-bit levels as the file's samples.
void put_row(FileOut& out, std::vector<std::uint8_t>& row, const std::uint16_t* src,
             std::size_t stride, std::size_t n, int bits) {
  row.resize(n * std::size_t(bits / 8));
  if (bits == 16) {
    for (std::size_t x = 0; x < n; ++x) {
      const std::uint16_t v = src[x * stride];
      row[2 * x] = std::uint8_t(v >> 8);
      row[2 * x + 1] = std::uint8_t(v);
    }
  } else {
    for (std::size_t x = 0; x < n; ++x) {
      row[x] = std::uint8_t((unsigned(src[x * stride]) + 128u) / 257u);
    }
  }
  out.bytes(row.data(), row.size());
}

void channel_data(FileOut& out, const PsdImage& image, const LayerPlan& p, const ChannelPlan& c) {
  out.u16(0);  // raw
  if (c.source == Source::Nothing) return;
  const std::size_t w = std::size_t(image.width);
  const std::size_t n = std::size_t(c.rect.right - c.rect.left);
  std::vector<std::uint8_t> row;
  const std::vector<std::uint16_t> opaque(
      c.source == Source::Transparency && !p.layer->coverage ? n : 0, 65535);
  for (int y = c.rect.top; y < c.rect.bottom; ++y) {
    const std::size_t at = std::size_t(y) * w + std::size_t(c.rect.left);
    switch (c.source) {
      case Source::Colour:
        put_row(out, row, p.layer->pixels->samples.data() + at * 3 + std::size_t(c.colour), 3, n,
                image.bits);
        break;
      case Source::Transparency:
        put_row(out, row, p.layer->coverage ? p.layer->coverage->values.data() + at : opaque.data(),
                1, n, image.bits);
        break;
      case Source::UserMask:
        put_row(out, row, p.layer->mask->values.data() + at, 1, n, image.bits);
        break;
      case Source::Nothing:
        break;
    }
  }
}

void write_layers(FileOut& out, const PsdImage& image, const std::vector<LayerPlan>& plans,
                  const Bytes& records, bool large) {
  const std::uint64_t data = channel_data_size(plans, image.bits);
  const std::uint64_t info = layer_info_size(records.size(), data);
  Bytes head;
  head.length(layer_section_size(image, plans, records.size(), large), large);
  if (image.bits == 16) {
    head.length(0, large);  // the plain layer info, empty
    head.u32(0);            // global layer mask info
    head.key("8BIM");
    head.key("Lr16");
    head.length(info, large);
  } else {
    head.length(info, large);
  }
  out.put(head);
  out.put(records);
  for (const auto& p : plans) {
    for (const auto& c : p.channels) channel_data(out, image, p, c);
  }
  out.zeros(info - records.size() - data);
  if (image.bits != 16) out.zeros(4);  // global layer mask info
}

// Whether the unnamed file may be used (the tests turn it off to take the other way), and how
// this thread's last save was written.
std::atomic<bool> unnamed_allowed{true};
thread_local bool last_unnamed = false;

std::string hex(std::uint64_t v, int digits) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s(std::size_t(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[std::size_t(i)] = HEX[v & 15];
  return s;
}

bool is_hex(std::string_view s, std::size_t digits) {
  return s.size() == digits && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

long process_id() {
#ifdef _WIN32
  return long(_getpid());
#else
  return long(getpid());
#endif
}

// A process id names a process only on one machine and in one process id namespace: the
// temporary file's name carries a tag of both, and a save looks only at the ids of its own.
std::string process_space() {
  static const std::string tag = [] {
    std::string where;
#ifdef _WIN32
    if (const char* host = std::getenv("COMPUTERNAME")) where = host;
#else
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) where = host;
    struct stat ns {};
    if (stat("/proc/self/ns/pid", &ns) == 0) where += "/" + std::to_string(ns.st_ino);
#endif
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (const unsigned char c : where) h = (h ^ c) * 16777619u;
    return hex(h, 8);
  }();
  return tag;
}

// ".vireola-<writer's process id>-<its process space>-<16 hex digits>.part"
std::string temporary_name() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".vireola-" + std::to_string(process_id()) + "-" + process_space() + "-" + hex(rng(), 16) +
         ".part";
}

#ifndef _WIN32
constexpr std::string_view TEMPORARY_PREFIX = ".vireola-";
constexpr std::string_view TEMPORARY_SUFFIX = ".part";

// The process id in a temporary file name of this process space; none for any other name.
std::optional<long> temporary_writer(std::string_view name) {
  if (name.size() <= TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX.size() ||
      !name.starts_with(TEMPORARY_PREFIX) || !name.ends_with(TEMPORARY_SUFFIX)) {
    return std::nullopt;
  }
  name.remove_prefix(TEMPORARY_PREFIX.size());
  name.remove_suffix(TEMPORARY_SUFFIX.size());
  const std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = name.substr(0, dash);
  const std::string_view rest = name.substr(dash + 1);
  if (pid.empty() || pid.size() > 9 || pid.front() == '0' ||
      !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  if (rest.size() != 8 + 1 + 16 || rest.substr(0, 8) != process_space() || rest[8] != '-' ||
      !is_hex(rest.substr(9), 16)) {
    return std::nullopt;
  }
  return std::stol(std::string(pid));
}
#endif

// Removes from `folder` the temporary files whose writers are no longer running (a process
// killed mid-save). Only regular files of the exact name, never through a link, never the file
// of a running process (this one included: another thread may be saving); nothing here fails a
// save.
void remove_abandoned(const std::filesystem::path& folder) {
#ifndef _WIN32
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& entry = it->path();
    const auto writer = temporary_writer(entry.filename().native());
    if (!writer) continue;
    struct stat st {};
    if (lstat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (kill(pid_t(*writer), 0) == 0 || errno != ESRCH) continue;
    ::unlink(entry.c_str());
  }
#else
  (void)folder;  // no check of a writer's process here: files are left as they are
#endif
}

// Where the document goes until it is complete: an unnamed file in the target's folder, which
// vanishes with a killed process, or, where the file system has none, a named one.
struct Temporary {
  std::FILE* f = nullptr;
  int fd = -1;                 // the unnamed file's descriptor
  std::filesystem::path name;  // once the file has a name
};

[[noreturn]] void fail(const std::string& what, int err) {
  throw std::runtime_error(what + ": " + std::strerror(err));
}

std::FILE* buffered(int fd) {
#ifdef _WIN32
  std::FILE* f = _fdopen(fd, "wb");
#else
  std::FILE* f = fdopen(fd, "wb");
#endif
  if (!f) {
    const int err = errno;
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
    fail("cannot write the file", err);
  }
  return f;
}

// False where the kernel or the file system has no unnamed files or they could not be named.
bool open_unnamed(const std::filesystem::path& folder, Temporary& t) {
#ifdef O_TMPFILE
  if (!unnamed_allowed.load() || access("/proc/self/fd", X_OK) != 0) return false;
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    fail("cannot create the file", errno);
  }
  t.f = buffered(fd);
  t.fd = fd;
  return true;
#else
  (void)folder;
  (void)t;
  return false;
#endif
}

// A name of our own beside the target, created here so that no other file is taken.
void open_named(const std::filesystem::path& folder, Temporary& t) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path name = folder / temporary_name();
#ifdef _WIN32
    const int fd =
        _wopen(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
#endif
    if (fd >= 0) {
      t.name = name;
      t.f = buffered(fd);
      return;
    }
    if (errno != EEXIST) break;
  }
  fail("cannot create the file", errno);
}

// The complete unnamed file gets a name of its own, to be renamed over the target.
void name_unnamed(const std::filesystem::path& folder, Temporary& t) {
#ifdef O_TMPFILE
  const std::string self = "/proc/self/fd/" + std::to_string(t.fd);
  int err = 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path name = folder / temporary_name();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      t.name = name;
      return;
    }
    err = errno;
    if (err == EEXIST) continue;
    // The descriptor itself serves where /proc does not, for a process allowed to use it.
    if (linkat(t.fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) {
      t.name = name;
      return;
    }
    break;
  }
  fail("cannot give the written file a name", err);
#else
  (void)folder;
  (void)t;
#endif
}

}  // namespace

std::uint64_t psd_file_size(const PsdImage& image, bool large) {
  const std::uint64_t header = 26;
  const std::uint64_t mode_data = 4;
  const std::uint64_t resources = 4 + resources_size(image);
  const auto plans = plan_layers(image);
  const std::uint64_t layers =
      (large ? 8 : 4) +
      layer_section_size(image, plans, layer_records(image, plans, large).size(), large);
  const std::uint64_t data = 2 + pixel_bytes(image);
  return header + mode_data + resources + layers + data;
}

void write_psd(const std::filesystem::path& file, const PsdImage& image, bool large) {
  check(image, large);
  const std::filesystem::path folder =
      file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  remove_abandoned(folder);
  Temporary t;
  try {
    const bool unnamed = open_unnamed(folder, t);
    if (!unnamed) open_named(folder, t);
    std::FILE* f = t.f;
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    FileOut out(f);

    Bytes head;
    head.key("8BPS");
    head.u16(large ? 2 : 1);
    for (int i = 0; i < 6; ++i) head.u8(0);
    head.u16(std::uint16_t(image.channels));
    head.u32(std::uint32_t(image.height));
    head.u32(std::uint32_t(image.width));
    head.u16(std::uint16_t(image.bits));
    head.u16(image.channels == 3 ? 3 : 1);  // colour mode: 3 RGB, 1 greyscale

    head.u32(0);  // colour mode data

    head.u32(std::uint32_t(resources_size(image)));
    auto resource = [&](std::uint16_t id, std::uint32_t length) {
      head.key("8BIM");
      head.u16(id);
      head.u16(0);  // empty name, padded
      head.u32(length);
    };
    // Resolution in 16.16 fixed point, shown in pixels per inch and sizes in inches.
    resource(RESOURCE_RESOLUTION, 16);
    const double ppi =
        std::isfinite(image.resolution) && image.resolution > 0 ? image.resolution : 72.0;
    const auto fixed = std::uint32_t(std::lround(std::min(ppi, 32767.0) * 65536.0));
    for (int axis = 0; axis < 2; ++axis) {
      head.u32(fixed);
      head.u16(1);
      head.u16(1);
    }
    if (!image.icc_profile.empty()) {
      resource(RESOURCE_ICC_PROFILE, std::uint32_t(image.icc_profile.size()));
      head.append(image.icc_profile.data(), image.icc_profile.size());
      if (image.icc_profile.size() & 1) head.u8(0);
    }
    out.put(head);

    const auto plans = plan_layers(image);
    if (plans.empty()) {
      out.zeros(large ? 8 : 4);  // an empty layer and mask information section
    } else {
      write_layers(out, image, plans, layer_records(image, plans, large), large);
    }

    out.u16(0);  // raw image data, planar
    const std::size_t w_px = std::size_t(image.width);
    const std::size_t channels = std::size_t(image.channels);
    std::vector<std::uint8_t> row;
    for (std::size_t c = 0; c < channels; ++c) {
      for (std::size_t y = 0; y < std::size_t(image.height); ++y) {
        put_row(out, row, image.samples.data() + y * w_px * channels + c, channels, w_px,
                image.bits);
      }
    }
    if (out.written() != psd_file_size(image, large)) {
      throw std::logic_error("the file's layout does not match its computed size");
    }
    if (std::fflush(f) != 0) throw std::runtime_error(std::strerror(errno));
    if (unnamed) name_unnamed(folder, t);
    const int closed = std::fclose(f);
    t.f = nullptr;
    if (closed != 0) throw std::runtime_error(std::strerror(errno));
    std::filesystem::rename(t.name, file);
    last_unnamed = unnamed;
  } catch (const std::exception& e) {
    if (t.f) std::fclose(t.f);
    if (!t.name.empty()) {
      std::error_code ec;
      std::filesystem::remove(t.name, ec);
    }
    throw std::runtime_error("cannot write " + file.string() + ": " + e.what());
  }
}

void allow_unnamed_temporary_files(bool allowed) { unnamed_allowed.store(allowed); }

bool last_psd_save_was_unnamed() { return last_unnamed; }

}  // namespace vireola::sim
