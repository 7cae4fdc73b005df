#include "sim/render/auto_curves.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/model/parallel.h"
#include "sim/render/adjustments.h"

namespace vireola::sim::render {
namespace {

constexpr std::uint16_t SELECTED = 32768;

void check_selection(const Mask* selection, int w, int h) {
  if (!selection) return;
  if (selection->width != w || selection->height != h ||
      selection->values.size() != std::size_t(w) * std::size_t(h)) {
    throw std::invalid_argument("auto curves: the selection is " +
                                std::to_string(selection->width) + "x" +
                                std::to_string(selection->height) + ", the image " +
                                std::to_string(w) + "x" + std::to_string(h));
  }
}

double clip_share(double pct) {
  if (!(pct > 0.0)) return 0.0;  // NaN too
  return std::min(pct, 100.0) / 100.0;
}

void meet_if_crossed(ClipLevels& l) {
  if (l.black > l.white) l.black = l.white = (l.black + l.white) / 2;
}

CurvePoints stretch(const ClipLevels& l) {
  return {{l.black / 257.0, 0.0}, {l.white / 257.0, 255.0}};
}

// The mean colour (16-bit, rounded) of the pixels whose brightness lies in [lo, hi].
std::array<int, 3> mean_colour(const LevelHistograms& h, int lo, int hi) {
  std::uint64_t n = 0;
  std::array<std::uint64_t, 3> sum{};
  for (int v = lo; v <= hi; ++v) {
    n += h.brightness[std::size_t(v)];
    for (std::size_t c = 0; c < 3; ++c) sum[c] += h.brightness_sums[3 * std::size_t(v) + c];
  }
  std::array<int, 3> out{};
  if (n == 0) return out;
  for (std::size_t c = 0; c < 3; ++c) out[c] = int((sum[c] + n / 2) / n);
  return out;
}

// The brightness range of the dark group: the levels at or below `clip`, widened upwards level by
// level until it holds `population` pixels; the light group mirrors it from the top.
int dark_end(const LevelHistograms& h, int clip, std::uint64_t population) {
  const int top = int(LevelHistograms::LEVELS) - 1;
  std::uint64_t n = 0;
  int v = 0;
  for (; v < top; ++v) {
    n += h.brightness[std::size_t(v)];
    if (v >= clip && n >= population) break;
  }
  return v;
}
int light_start(const LevelHistograms& h, int clip, std::uint64_t population) {
  std::uint64_t n = 0;
  int v = int(LevelHistograms::LEVELS) - 1;
  for (; v > 0; --v) {
    n += h.brightness[std::size_t(v)];
    if (v <= clip && n >= population) break;
  }
  return v;
}

// The dark and light colours' stretch of each channel.
void dark_and_light(const LevelHistograms& h, double black_clip, double white_clip,
                    CurvesParams& out) {
  const ClipLevels l = clip_levels(h.brightness, h.pixels, black_clip, white_clip);
  const std::uint64_t population = colour_population(h.pixels);
  const std::array<int, 3> dark = mean_colour(h, 0, dark_end(h, l.black, population));
  const std::array<int, 3> light =
      mean_colour(h, light_start(h, l.white, population), int(LevelHistograms::LEVELS) - 1);
  for (std::size_t c = 0; c < 3; ++c) {
    ClipLevels points{dark[c], light[c]};
    meet_if_crossed(points);
    out.channels[c + 1] = stretch(points);
  }
}

}  // namespace

LevelHistograms::LevelHistograms() : brightness(LEVELS, 0), brightness_sums(3 * LEVELS, 0) {
  for (auto& c : channel) c.assign(LEVELS, 0);
}

void LevelHistograms::add(std::uint16_t r, std::uint16_t g, std::uint16_t b) {
  ++channel[0][r];
  ++channel[1][g];
  ++channel[2][b];
  const std::size_t level = (unsigned(r) + unsigned(g) + unsigned(b) + 1) / 3;
  ++brightness[level];
  std::uint64_t* sums = brightness_sums.data() + 3 * level;
  sums[0] += r;
  sums[1] += g;
  sums[2] += b;
  ++pixels;
}

void LevelHistograms::merge(const LevelHistograms& other) {
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < LEVELS; ++i) channel[c][i] += other.channel[c][i];
  }
  for (std::size_t i = 0; i < LEVELS; ++i) brightness[i] += other.brightness[i];
  for (std::size_t i = 0; i < 3 * LEVELS; ++i) brightness_sums[i] += other.brightness_sums[i];
  pixels += other.pixels;
}

LevelHistograms measure(RgbView image, const Mask* selection) {
  check_selection(selection, image.width, image.height);
  LevelHistograms h;
  const std::size_t n = std::size_t(image.width) * std::size_t(image.height);
  for (std::size_t i = 0; i < n; ++i) {
    if (selection && selection->values[i] < SELECTED) continue;
    const std::uint16_t* p = image.samples + 3 * i;
    h.add(p[0], p[1], p[2]);
  }
  return h;
}

namespace {

// The smallest rectangle [x0, x1) x [y0, y1) holding every selected pixel; empty when none is.
struct Box {
  int x0, y0, x1, y1;
};
Box selected_box(const Mask& selection) {
  const int w = selection.width, h = selection.height;
  Box b{w, h, 0, 0};
  for (int y = 0; y < h; ++y) {
    const std::uint16_t* row = selection.values.data() + std::size_t(y) * std::size_t(w);
    int first = 0;
    while (first < w && row[first] < SELECTED) ++first;
    if (first == w) continue;
    int last = w - 1;
    while (row[last] < SELECTED) --last;
    b.x0 = std::min(b.x0, first);
    b.x1 = std::max(b.x1, last + 1);
    b.y0 = std::min(b.y0, y);
    b.y1 = std::max(b.y1, y + 1);
  }
  return b;
}

// What one render thread counts. 32-bit counts (a document holds fewer than 2^32 pixels) make
// the tables a quarter of the merged ones, so that they stay in the core's own cache; the
// brightness tables are kept only when asked for.
struct ThreadCounts {
  using Level = std::size_t;
  static constexpr Level LEVELS = LevelHistograms::LEVELS;
  std::vector<std::uint32_t> channel = std::vector<std::uint32_t>(3 * LEVELS, 0);
  std::vector<std::uint32_t> brightness;
  std::vector<std::uint64_t> sums;
  std::uint64_t pixels = 0;

  explicit ThreadCounts(HistogramParts parts) {
    if (parts == HistogramParts::All) {
      brightness.assign(LEVELS, 0);
      sums.assign(3 * LEVELS, 0);
    }
  }

  void add(std::uint16_t r, std::uint16_t g, std::uint16_t b, bool with_brightness) {
    ++channel[r];
    ++channel[LEVELS + g];
    ++channel[2 * LEVELS + b];
    if (with_brightness) {
      const std::size_t level = (unsigned(r) + unsigned(g) + unsigned(b) + 1) / 3;
      ++brightness[level];
      std::uint64_t* s = sums.data() + 3 * level;
      s[0] += r;
      s[1] += g;
      s[2] += b;
    }
  }

  void add_into(LevelHistograms& h) const {
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t* from = channel.data() + c * LEVELS;
      for (Level v = 0; v < LEVELS; ++v) h.channel[c][v] += from[v];
    }
    for (Level v = 0; v < brightness.size(); ++v) h.brightness[v] += brightness[v];
    for (Level i = 0; i < sums.size(); ++i) h.brightness_sums[i] += sums[i];
    h.pixels += pixels;
  }
};

}  // namespace

// Where the measured pixels' composite is, channel by channel, a function of one opaque pixel
// layer's levels: that layer's samples and the function as 16-bit levels. So it is when every
// layer drawn above that layer adjusts each channel alone, in a mode that mixes channel by
// channel, and each of their masks holds one value over the measured pixels. As every pixel's
// composite depends on that pixel alone, the function is the render of a strip holding each
// level once, under masks of those values: the very numbers a full render gives.
struct LevelMap {
  const std::uint16_t* base = nullptr;  // interleaved RGB, document size
  std::vector<std::uint16_t> levels;    // [3 * level + channel]
};

std::optional<LevelMap> level_map(std::span<const RenderLayer> below, int doc_width, int doc_height,
                                  const Mask* selection, const Box& box) {
  // A stack that does not fit the document is left to the render, which refuses it.
  const auto fits = [&](const Mask* m) {
    return !m || (m->width == doc_width && m->height == doc_height &&
                  m->values.size() == std::size_t(doc_width) * std::size_t(doc_height));
  };
  for (const RenderLayer& l : below) {
    if (!fits(l.mask)) return std::nullopt;
    if (l.adjustment) continue;
    if (l.pixels.width != doc_width || l.pixels.height != doc_height || !l.pixels.samples ||
        !fits(l.coverage)) {
      return std::nullopt;
    }
  }
  std::size_t first = below.size();
  for (std::size_t i = below.size(); i-- > 0;) {
    const RenderLayer& l = below[i];
    if (l.visible && l.opacity >= 100.0 && !l.adjustment && !l.mask && !l.coverage &&
        l.blend == BlendMode::Normal && l.pixels.samples && l.pixels.width == doc_width &&
        l.pixels.height == doc_height) {
      first = i;
      break;
    }
  }
  if (first == below.size()) return std::nullopt;
  // The value a mask holds at every measured pixel, if it holds one.
  auto single_value = [&](const Mask& m) -> std::optional<std::uint16_t> {
    const std::uint16_t value =
        m.values[std::size_t(box.y0) * std::size_t(doc_width) + std::size_t(box.x0)];
    std::atomic<bool> one{true};
    parallel_for(
        std::size_t(box.y1 - box.y0),
        [&](std::size_t begin, std::size_t end) {
          for (std::size_t j = begin; j < end && one.load(std::memory_order_relaxed); ++j) {
            const std::size_t row = (std::size_t(box.y0) + j) * std::size_t(doc_width);
            for (int x = box.x0; x < box.x1; ++x) {
              const std::size_t i = row + std::size_t(x);
              if (m.values[i] != value && (!selection || selection->values[i] >= SELECTED)) {
                one = false;
                break;
              }
            }
          }
        },
        16);
    if (!one) return std::nullopt;
    return value;
  };

  constexpr int STRIP = int(LevelHistograms::LEVELS);
  std::vector<std::uint16_t> strip(std::size_t(STRIP) * 3);
  for (std::size_t v = 0; v < std::size_t(STRIP); ++v) {
    strip[3 * v] = strip[3 * v + 1] = strip[3 * v + 2] = std::uint16_t(v);
  }
  std::vector<RenderLayer> layers{RenderLayer{{strip.data(), STRIP, 1}}};
  std::vector<std::unique_ptr<Mask>> masks;
  for (std::size_t i = first + 1; i < below.size(); ++i) {
    const RenderLayer& l = below[i];
    const bool drawn =
        l.visible && l.opacity > 0.0 && !(l.adjustment && is_identity(*l.adjustment));
    if (!drawn) continue;
    const bool separable = l.blend == BlendMode::Normal || l.blend == BlendMode::Divide ||
                           l.blend == BlendMode::Darken || l.blend == BlendMode::Screen;
    if (!l.adjustment || !separable || !CompiledAdjustment(*l.adjustment).channelwise()) {
      return std::nullopt;
    }
    RenderLayer on_strip = l;
    on_strip.coverage = nullptr;
    if (l.mask) {
      const auto value = single_value(*l.mask);
      if (!value) return std::nullopt;
      masks.push_back(std::make_unique<Mask>(STRIP, 1, *value, l.mask->bits));
      on_strip.mask = masks.back().get();
    }
    layers.push_back(on_strip);
  }
  LevelMap map;
  map.base = below[first].pixels.samples;
  map.levels = render_u16(layers, Grid::full(STRIP, 1), {1, 1});
  return map;
}

LevelHistograms measure_stack(std::span<const RenderLayer> below, int doc_width, int doc_height,
                              const Mask* selection, const RenderOptions& options,
                              HistogramParts parts) {
  check_selection(selection, doc_width, doc_height);
  // The selection's bounding box: the only pixels worth rendering.
  int x0 = 0, y0 = 0, x1 = doc_width, y1 = doc_height;
  if (selection) {
    const Box b = selected_box(*selection);
    x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1;
    if (x1 <= x0) return LevelHistograms{};
  }
  if (x1 <= x0 || y1 <= y0) return LevelHistograms{};
  // One set of counts per thread at work, handed out and back per piece of rows.
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<ThreadCounts>> idle;
  const bool with_brightness = parts == HistogramParts::All;
  auto take = [&] {
    const std::lock_guard lock(pool_mutex);
    if (idle.empty()) return std::make_unique<ThreadCounts>(parts);
    auto h = std::move(idle.back());
    idle.pop_back();
    return h;
  };
  auto give_back = [&](std::unique_ptr<ThreadCounts> h) {
    const std::lock_guard lock(pool_mutex);
    idle.push_back(std::move(h));
  };
  auto total = [&] {
    LevelHistograms sum;
    for (const auto& h : idle) h->add_into(sum);
    return sum;
  };

  // A composite that is a function of one layer's levels is measured from those levels.
  if (const auto map = level_map(below, doc_width, doc_height, selection, {x0, y0, x1, y1})) {
    const std::uint16_t* table = map->levels.data();
    parallel_for(
        std::size_t(y1 - y0),
        [&](std::size_t begin, std::size_t end) {
          auto h = take();
          std::uint64_t counted = 0;
          for (std::size_t j = begin; j < end; ++j) {
            const std::size_t y = std::size_t(y0) + j;
            const std::size_t first = y * std::size_t(doc_width) + std::size_t(x0);
            const std::uint16_t* p = map->base + first * 3;
            const std::uint16_t* sel = selection ? selection->values.data() + first : nullptr;
            for (int x = 0; x < x1 - x0; ++x, p += 3) {
              if (sel && sel[x] < SELECTED) continue;
              h->add(table[3 * p[0]], table[3 * p[1] + 1], table[3 * p[2] + 2], with_brightness);
              ++counted;
            }
          }
          h->pixels += counted;
          give_back(std::move(h));
        },
        16);
    return total();
  }

  const Grid grid = Grid::region(doc_width, doc_height, x0, y0, x1 - x0, y1 - y0);
  render(
      below, grid,
      [&](const RowView& row) {
        auto h = take();
        const int y = grid.rows[std::size_t(row.y)];
        const std::uint16_t* sel =
            selection ? selection->values.data() + std::size_t(y) * std::size_t(doc_width) + x0
                      : nullptr;
        std::uint64_t counted = 0;
        for (int x = 0; x < row.width; ++x) {
          if (sel && sel[x] < SELECTED) continue;
          h->add(to_u16(row.red[x]), to_u16(row.green[x]), to_u16(row.blue[x]), with_brightness);
          ++counted;
        }
        h->pixels += counted;
        give_back(std::move(h));
      },
      options);
  return total();
}

ClipLevels clip_levels(const std::vector<std::uint64_t>& histogram, std::uint64_t samples,
                       double black_clip, double white_clip) {
  const double black_allowed = clip_share(black_clip) * double(samples);
  const double white_allowed = clip_share(white_clip) * double(samples);
  const int top = int(histogram.size()) - 1;
  if (samples == 0 || top < 0) return ClipLevels{0, std::max(top, 0)};
  ClipLevels l{top, 0};
  std::uint64_t below = 0;
  for (int v = 0; v <= top; ++v) {
    if (double(below + histogram[std::size_t(v)]) > black_allowed) {
      l.black = v;
      break;
    }
    below += histogram[std::size_t(v)];
  }
  std::uint64_t above = 0;
  for (int v = top; v >= 0; --v) {
    if (double(above + histogram[std::size_t(v)]) > white_allowed) {
      l.white = v;
      break;
    }
    above += histogram[std::size_t(v)];
  }
  meet_if_crossed(l);
  return l;
}

std::uint64_t colour_population(std::uint64_t samples) {
  const std::uint64_t share = (samples * COLOUR_POPULATION_PER_MYRIAD + 9999) / 10000;
  const std::uint64_t fixed = std::min(COLOUR_POPULATION_MIN, samples / 8);
  return std::max({share, fixed, std::uint64_t(1)});
}

CurvesParams auto_curves(AutoCurves kind, const LevelHistograms& h, double black_clip,
                         double white_clip) {
  CurvesParams out;
  if (h.pixels == 0) {
    if (kind == AutoCurves::PerChannel) {
      for (std::size_t c = 1; c < CURVE_CHANNELS; ++c) out.channels[c] = {{0, 0}, {255, 255}};
    }
    return out;
  }
  switch (kind) {
    case AutoCurves::PerChannel:
      for (std::size_t c = 0; c < 3; ++c) {
        out.channels[c + 1] = stretch(clip_levels(h.channel[c], h.pixels, black_clip, white_clip));
      }
      break;
    case AutoCurves::BlackWhite:
      dark_and_light(h, black_clip, white_clip, out);
      break;
    case AutoCurves::Contrast: {
      std::vector<std::uint64_t> pooled(LevelHistograms::LEVELS);
      for (std::size_t i = 0; i < pooled.size(); ++i) {
        pooled[i] = h.channel[0][i] + h.channel[1][i] + h.channel[2][i];
      }
      const CurvePoints shared = stretch(clip_levels(pooled, 3 * h.pixels, black_clip, white_clip));
      for (std::size_t c = 1; c < CURVE_CHANNELS; ++c) out.channels[c] = shared;
      break;
    }
  }
  return out;
}

CurvesParams auto_curves(AutoCurves kind, RgbView below, const Mask* selection, double black_clip,
                         double white_clip) {
  return auto_curves(kind, measure(below, selection), black_clip, white_clip);
}

CurvesParams auto_curves(AutoCurves kind, std::span<const RenderLayer> below, int doc_width,
                         int doc_height, const Mask* selection, double black_clip,
                         double white_clip, const RenderOptions& options) {
  // Only the dark and light colours read the brightness tables.
  const HistogramParts parts =
      kind == AutoCurves::BlackWhite ? HistogramParts::All : HistogramParts::Channels;
  return auto_curves(kind, measure_stack(below, doc_width, doc_height, selection, options, parts),
                     black_clip, white_clip);
}

}  // namespace vireola::sim::render
