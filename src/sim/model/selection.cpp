#include "sim/model/selection.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "sim/model/parallel.h"
#include "sim/model/script_error.h"

namespace vireola::sim {
namespace {

constexpr double WHITE = 65535.0;

std::uint16_t at_depth(double level, int bits) {
  level = std::clamp(level, 0.0, WHITE);
  if (bits == 8) return std::uint16_t(std::lround(level / 257.0) * 257);
  return std::uint16_t(std::lround(level));
}

// at_depth for a level computed in single precision (a float, or a float times a 16-bit
// integer): such a level plus one half is exact in double, so adding it and truncating rounds
// as llround does, without the library call per sample.
std::uint16_t float_level(double level, int bits) {
  if (bits == 8) return at_depth(level, bits);
  level = std::clamp(level, 0.0, WHITE);
  return std::uint16_t(level + 0.5);
}

bool selects_nothing(const Mask& m) {
  return std::all_of(m.values.begin(), m.values.end(), [](std::uint16_t v) { return v == 0; });
}

MaskPtr or_none(Mask m) {
  if (selects_nothing(m)) return nullptr;
  return std::make_shared<const Mask>(std::move(m));
}

void touch(Document& doc) { ++doc.revision; }

}  // namespace

Mask rasterize_polygon(int width, int height, std::span<const Point> polygon, int bits) {
  Mask out(std::max(width, 0), std::max(height, 0), 0, bits);
  const std::size_t n = polygon.size();
  if (n < 3) return out;
  std::vector<double> crossings;
  for (int y = 0; y < out.height; ++y) {
    const double yc = y + 0.5;
    crossings.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const Point& a = polygon[i];
      const Point& b = polygon[(i + 1) % n];
      if ((a.y <= yc && yc < b.y) || (b.y <= yc && yc < a.y)) {
        crossings.push_back(a.x + (yc - a.y) * (b.x - a.x) / (b.y - a.y));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // Columns whose centre x + 0.5 lies in [enter, leave).
      const double first = std::ceil(crossings[k] - 0.5);
      const double end = std::ceil(crossings[k + 1] - 0.5);
      const int x0 = int(std::clamp(first, 0.0, double(out.width)));
      const int x1 = int(std::clamp(end, 0.0, double(out.width)));
      for (int x = x0; x < x1; ++x) out.at(x, y) = 65535;
    }
  }
  return out;
}

namespace {

// The nearest 16-bit level of a * b / 65535 (a, b levels): 2ab is even and 65535 odd, so the
// quotient never lies halfway and integer rounding agrees with llround of the double quotient.
std::uint16_t product_level(std::uint32_t a, std::uint32_t b) {
  return std::uint16_t((2 * std::uint64_t(a) * b + 65535) / (2 * 65535));
}

}  // namespace

MaskPtr combine_selection(const MaskPtr& current, const Mask& shape, SelectionType type) {
  if (type == SelectionType::Replace || (!current && type == SelectionType::Extend)) {
    return or_none(shape);
  }
  if (!current) return nullptr;  // diminishing or intersecting nothing leaves nothing
  Mask out(shape.width, shape.height, 0, shape.bits);
  const std::uint16_t* s = current->values.data();
  const std::uint16_t* t = shape.values.data();
  std::uint16_t* o = out.values.data();
  const bool eight = shape.bits == 8;
  parallel_for(out.values.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (eight) {
        double v = 0;
        switch (type) {
          case SelectionType::Extend:
            v = std::max<double>(s[i], t[i]);
            break;
          case SelectionType::Diminish:
            v = double(s[i]) * (WHITE - double(t[i])) / WHITE;
            break;
          case SelectionType::Intersect:
            v = double(s[i]) * double(t[i]) / WHITE;
            break;
          case SelectionType::Replace:
            v = t[i];
            break;
        }
        o[i] = at_depth(v, 8);
        continue;
      }
      switch (type) {
        case SelectionType::Extend:
          o[i] = std::max(s[i], t[i]);
          break;
        case SelectionType::Diminish:
          o[i] = product_level(s[i], 65535u - t[i]);
          break;
        case SelectionType::Intersect:
          o[i] = product_level(s[i], t[i]);
          break;
        case SelectionType::Replace:
          o[i] = t[i];
          break;
      }
    }
  });
  return or_none(std::move(out));
}

std::optional<PixelRect> selected_bounds(const Mask& mask) {
  // Each row is read from both ends to its first selected pixel, so a zone costs its margins.
  PixelRect r{mask.width, mask.height, 0, 0};
  for (int y = 0; y < mask.height; ++y) {
    const std::uint16_t* row = mask.values.data() + std::size_t(y) * std::size_t(mask.width);
    int first = 0;
    while (first < mask.width && row[first] == 0) ++first;
    if (first == mask.width) continue;
    int last = mask.width - 1;
    while (row[last] == 0) --last;
    r.left = std::min(r.left, first);
    r.right = std::max(r.right, last + 1);
    r.top = std::min(r.top, y);
    r.bottom = std::max(r.bottom, y + 1);
  }
  if (r.right <= r.left) return std::nullopt;
  return r;
}

void select_polygon(Document& doc, std::span<const Point> polygon, SelectionType type) {
  if (polygon.size() < 3) throw ScriptError(1220, "Illegal argument - argument 1");
  doc.selection = combine_selection(
      doc.selection, rasterize_polygon(doc.width, doc.height, polygon, doc.bits), type);
  touch(doc);
}

void select_all(Document& doc) {
  doc.selection = or_none(Mask(doc.width, doc.height, 65535, doc.bits));
  touch(doc);
}

void deselect(Document& doc) {
  doc.selection.reset();
  touch(doc);
}

PixelRect selection_bounds(const Document& doc) {
  if (!doc.selection) throw_no_such_element();
  auto r = selected_bounds(*doc.selection);
  if (!r) throw_no_such_element();
  return *r;
}

void fill_selection(Document& doc, std::array<double, 3> rgb, double opacity) {
  Layer* layer = &doc.active_layer();
  if (!layer->pixels || (layer->kind != LayerKind::Background && layer->kind != LayerKind::Pixel)) {
    throw_general(
        "The command \"Fill\" is not currently available: the target layer holds no "
        "pixels.");
  }
  std::array<float, 3> colour{};
  for (std::size_t c = 0; c < 3; ++c) {
    const double level = std::clamp(rgb[c], 0.0, 255.0);
    colour[c] = float(doc.bits == 8 ? std::round(level) * 257.0 : level * 257.0);
  }
  const float strength = float(std::clamp(opacity, 0.0, 100.0) / 100.0);
  const Mask* selection = doc.selection.get();
  const bool transparent = layer->kind == LayerKind::Pixel && layer->coverage;

  const Raster& old_pixels = *layer->pixels;
  const Mask* old_coverage = transparent ? layer->coverage.get() : nullptr;
  // Written whole below, so the new buffers start as untouched zero memory.
  auto pixels = std::make_shared<Raster>(old_pixels.width, old_pixels.height);
  std::shared_ptr<Mask> coverage;
  if (old_coverage)
    coverage =
        std::make_shared<Mask>(old_coverage->width, old_coverage->height, 0, old_coverage->bits);
  const int bits = doc.bits;
  const std::size_t count = std::size_t(pixels->width) * std::size_t(pixels->height);
  std::atomic<bool> translucent{false};
  parallel_for(count, [&](std::size_t begin, std::size_t end) {
    bool seen_translucent = false;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint16_t* q = old_pixels.samples.data() + i * 3;
      std::uint16_t* p = pixels->samples.data() + i * 3;
      float a = strength;
      if (selection) a *= float(selection->values[i]) / 65535.0f;
      if (a <= 0.0f) {
        std::copy(q, q + 3, p);
        if (coverage) {
          coverage->values[i] = old_coverage->values[i];
          seen_translucent = seen_translucent || coverage->values[i] != 65535;
        }
        continue;
      }
      float keep = 1.0f - a;  // the share of the old colour in the new one
      if (coverage) {
        const float old_cover = float(old_coverage->values[i]) / 65535.0f;
        const float new_cover = old_cover + (1.0f - old_cover) * a;
        keep = new_cover > 0.0f ? old_cover * (1.0f - a) / new_cover : 0.0f;
        coverage->values[i] = float_level(double(new_cover) * WHITE, 16);
        seen_translucent = seen_translucent || coverage->values[i] != 65535;
      }
      for (std::size_t c = 0; c < 3; ++c) {
        p[c] = float_level(double(float(q[c]) * keep + colour[c] * (1.0f - keep)), bits);
      }
    }
    if (seen_translucent) translucent = true;
  });
  layer->pixels = std::move(pixels);
  if (coverage) {
    if (!translucent) {
      layer->coverage.reset();
    } else {
      layer->coverage = std::move(coverage);
    }
  }
  touch(doc);
}

AlphaChannel& add_channel(Document& doc) {
  AlphaChannel ch;
  ch.id = doc.next_part_id++;
  for (int n = 1;; ++n) {
    ch.name = "Alpha " + std::to_string(n);
    if (std::none_of(doc.channels.begin(), doc.channels.end(),
                     [&](const AlphaChannel& c) { return c.name == ch.name; })) {
      break;
    }
  }
  ch.mask = std::make_shared<const Mask>(doc.width, doc.height, 0, doc.bits);
  doc.channels.push_back(std::move(ch));
  touch(doc);
  return doc.channels.back();
}

const AlphaChannel& channel_by_name(const Document& doc, const std::string& name) {
  for (const auto& c : doc.channels) {
    if (c.name == name) return c;
  }
  throw_no_such_element();
}

AlphaChannel& channel_by_id(Document& doc, int id) {
  for (auto& c : doc.channels) {
    if (c.id == id) return c;
  }
  throw_no_such_element();
}

void remove_channel(Document& doc, int id) {
  channel_by_id(doc, id);
  std::erase_if(doc.channels, [id](const AlphaChannel& c) { return c.id == id; });
  touch(doc);
}

void rename_channel(Document& doc, int id, std::string name) {
  channel_by_id(doc, id).name = std::move(name);
  touch(doc);
}

void store_selection(Document& doc, int channel_id, SelectionType type) {
  AlphaChannel& ch = channel_by_id(doc, channel_id);
  if (!doc.selection) {
    throw_general(
        "The command \"Save Selection\" is not currently available: nothing is "
        "selected.");
  }
  MaskPtr stored = combine_selection(ch.mask, *doc.selection, type);
  ch.mask = stored ? stored : std::make_shared<const Mask>(doc.width, doc.height, 0, doc.bits);
  touch(doc);
}

void load_selection(Document& doc, int channel_id, SelectionType type, bool invert) {
  const AlphaChannel& ch = channel_by_id(doc, channel_id);
  if (!invert) {
    doc.selection = combine_selection(doc.selection, *ch.mask, type);
  } else {
    Mask inverted(ch.mask->width, ch.mask->height, 0, ch.mask->bits);
    const std::uint16_t* from = ch.mask->values.data();
    std::uint16_t* to = inverted.values.data();
    parallel_for(inverted.values.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) to[i] = std::uint16_t(65535 - from[i]);
    });
    doc.selection = combine_selection(doc.selection, inverted, type);
  }
  touch(doc);
}

}  // namespace vireola::sim
