#include "sim/render/compositor.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "sim/render/adjustments.h"
#include "sim/render/blend.h"
#include "sim/render/kernels.h"

namespace vireola::sim::render {
namespace {

constexpr float U16_SCALE = 1.0f / 65535.0f;

// A layer as the row loop runs it: pointers into the caller's data plus built tables.
struct Compiled {
  const std::uint16_t* pixels = nullptr;  // null for an adjustment
  const Mask* coverage = nullptr;
  const Mask* mask = nullptr;
  float opacity = 1.0f;
  BlendMode blend = BlendMode::Normal;
  std::unique_ptr<CompiledAdjustment> adjustment;
  bool table = false;  // a per-channel adjustment at full uniform weight, Normal: folds on

  bool uniform() const { return !mask && !coverage; }
};

struct Program {
  std::vector<Compiled> layers;
  bool opaque_base = false;  // layers[0] hides everything below it and is drawn as is
  // With an opaque base under a channelwise adjustment at full uniform weight, that
  // adjustment's result for every 16-bit level of each channel (layers[1] is then skipped):
  // one read instead of a float conversion and a power or table per sample.
  std::vector<float> base_levels;  // [channel * 65536 + level]
};

constexpr std::size_t LEVELS = 65536;

// Renders over this many pixels make the base-level tables (65536 x 3 adjustments) worth it.
constexpr std::size_t BASE_LEVEL_PIXELS = std::size_t(1) << 20;

// The adjustment's values for every level of each channel, through the very kernels a row
// goes through (fetch, then apply), so that a table read gives the same floats.
std::vector<float> level_table(const CompiledAdjustment& adjustment) {
  std::vector<std::uint16_t> levels(LEVELS * 3);
  for (std::size_t v = 0; v < LEVELS; ++v) {
    for (std::size_t c = 0; c < 3; ++c) levels[v * 3 + c] = std::uint16_t(v);
  }
  std::vector<float> out(LEVELS * 3);
  const RowRef rows{out.data(), out.data() + LEVELS, out.data() + 2 * LEVELS};
  kernels::fetch(levels.data(), rows, int(LEVELS));
  adjustment.apply(rows, int(LEVELS));
  return out;
}

std::string layer_error(std::size_t i, const std::string& what) {
  return "render: layer " + std::to_string(i) + " (from the bottom): " + what;
}

void check_size(std::size_t i, const char* what, int w, int h, int doc_w, int doc_h) {
  if (w != doc_w || h != doc_h) {
    throw std::invalid_argument(layer_error(
        i, std::string(what) + " is " + std::to_string(w) + "x" + std::to_string(h) +
               ", the document " + std::to_string(doc_w) + "x" + std::to_string(doc_h)));
  }
}

Program compile(std::span<const RenderLayer> layers, int doc_w, int doc_h) {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const RenderLayer& l = layers[i];
    if (l.mask) check_size(i, "the mask", l.mask->width, l.mask->height, doc_w, doc_h);
    if (l.mask && l.mask->values.size() != std::size_t(doc_w) * std::size_t(doc_h)) {
      throw std::invalid_argument(layer_error(i, "the mask holds too few values"));
    }
    if (l.adjustment) continue;
    check_size(i, "the pixel layer", l.pixels.width, l.pixels.height, doc_w, doc_h);
    if (!l.pixels.samples && doc_w > 0 && doc_h > 0) {
      throw std::invalid_argument(layer_error(i, "the pixel layer has no samples"));
    }
    if (l.coverage) {
      check_size(i, "the coverage", l.coverage->width, l.coverage->height, doc_w, doc_h);
      if (l.coverage->values.size() != std::size_t(doc_w) * std::size_t(doc_h)) {
        throw std::invalid_argument(layer_error(i, "the coverage holds too few values"));
      }
    }
  }

  auto drawn = [](const RenderLayer& l) {
    return l.visible && l.opacity > 0.0 && !(l.adjustment && is_identity(*l.adjustment));
  };
  auto hides_below = [&](const RenderLayer& l) {
    return drawn(l) && !l.adjustment && !l.mask && !l.coverage && l.opacity >= 100.0 &&
           l.blend == BlendMode::Normal;
  };
  std::size_t first = 0;
  bool opaque_base = false;
  for (std::size_t i = layers.size(); i-- > 0;) {
    if (hides_below(layers[i])) {
      first = i;
      opaque_base = true;
      break;
    }
  }

  Program program;
  program.opaque_base = opaque_base;
  for (std::size_t i = first; i < layers.size(); ++i) {
    const RenderLayer& l = layers[i];
    if (!drawn(l)) continue;
    Compiled c;
    c.mask = l.mask;
    c.opacity = float(std::min(l.opacity, 100.0) / 100.0);
    c.blend = l.blend;
    if (l.adjustment) {
      c.adjustment = std::make_unique<CompiledAdjustment>(*l.adjustment);
      if (c.uniform() && c.blend == BlendMode::Normal && c.adjustment->per_channel()) {
        if (c.opacity < 1.0f) c.adjustment->fold_weight(c.opacity);
        c.opacity = 1.0f;
        c.table = true;
        if (!program.layers.empty() && program.layers.back().table) {
          program.layers.back().adjustment->append(*c.adjustment);
          continue;
        }
      }
    } else {
      c.pixels = l.pixels.samples;
      c.coverage = l.coverage;
    }
    program.layers.push_back(std::move(c));
  }
  return program;
}

void use_base_levels(Program& program, std::size_t pixels) {
  if (!program.opaque_base || program.layers.size() < 2 || pixels < BASE_LEVEL_PIXELS) return;
  const Compiled& l = program.layers[1];
  if (!l.adjustment || !l.uniform() || l.opacity < 1.0f || l.blend != BlendMode::Normal ||
      !l.adjustment->channelwise()) {
    return;
  }
  program.base_levels = level_table(*l.adjustment);
}

// Rows of floats a thread works in: the composite, a layer's source, the layer's weights.
struct Scratch {
  std::vector<float> store;
  RowRef composite{};
  RowRef source{};
  float* weight = nullptr;

  explicit Scratch(int n) : store(std::size_t(n) * 7) {
    float* p = store.data();
    auto next = [&] {
      float* row = p;
      p += n;
      return row;
    };
    composite = {next(), next(), next()};
    source = {next(), next(), next()};
    weight = next();
  }
};

struct Columns {
  const int* map = nullptr;  // null: contiguous from `first`
  int first = 0;
  int n = 0;
};

Columns columns_of(const Grid& grid) {
  Columns cols{grid.columns.data(), 0, grid.width()};
  if (cols.n > 0) {
    bool contiguous = true;
    for (int i = 1; i < cols.n && contiguous; ++i) {
      contiguous = grid.columns[std::size_t(i)] == grid.columns[0] + i;
    }
    if (contiguous) cols = {nullptr, grid.columns[0], cols.n};
  }
  return cols;
}

void fetch_pixels(const std::uint16_t* row, const Columns& cols, const RowRef& out) {
  if (!cols.map) return kernels::fetch(row + std::size_t(cols.first) * 3, out, cols.n);
  for (int x = 0; x < cols.n; ++x) {
    const std::uint16_t* p = row + std::size_t(cols.map[x]) * 3;
    out.r[x] = float(p[0]) * U16_SCALE;
    out.g[x] = float(p[1]) * U16_SCALE;
    out.b[x] = float(p[2]) * U16_SCALE;
  }
}

// weight = opacity x mask x coverage for the output row of document row `y`.
void fetch_weights(const Compiled& l, int y, int doc_w, const Columns& cols, float* w) {
  const std::size_t base = std::size_t(y) * std::size_t(doc_w);
  const std::uint16_t* m = l.mask ? l.mask->values.data() + base : nullptr;
  const std::uint16_t* c = l.coverage ? l.coverage->values.data() + base : nullptr;
  if (!cols.map) {
    const std::size_t first = std::size_t(cols.first);
    return kernels::weights(m ? m + first : nullptr, c ? c + first : nullptr, l.opacity, w, cols.n);
  }
  for (int x = 0; x < cols.n; ++x) {
    const std::size_t sx = std::size_t(cols.map[x]);
    float v = l.opacity;
    if (m) v *= float(m[sx]) * U16_SCALE;
    if (c) v *= float(c[sx]) * U16_SCALE;
    w[x] = v;
  }
}

void render_row(const Program& program, const Grid& grid, const Columns& cols, int j,
                Scratch& scratch, const RowSink& sink) {
  const int n = cols.n;
  const int y = grid.rows[std::size_t(j)];
  const RowRef& c = scratch.composite;
  const RowRef& s = scratch.source;
  const std::size_t row_offset = std::size_t(y) * std::size_t(grid.doc_width) * 3;
  std::size_t k = 0;
  if (!program.base_levels.empty()) {
    const std::uint16_t* row = program.layers[0].pixels + row_offset;
    const float* t = program.base_levels.data();
    for (int x = 0; x < n; ++x) {
      const std::uint16_t* p = row + std::size_t(cols.map ? cols.map[x] : cols.first + x) * 3;
      c.r[x] = t[p[0]];
      c.g[x] = t[LEVELS + p[1]];
      c.b[x] = t[2 * LEVELS + p[2]];
    }
    k = 2;
  } else if (program.opaque_base) {
    fetch_pixels(program.layers[0].pixels + row_offset, cols, c);
    k = 1;
  } else {
    std::fill_n(c.r, n, 1.0f);
    std::fill_n(c.g, n, 1.0f);
    std::fill_n(c.b, n, 1.0f);
  }
  for (; k < program.layers.size(); ++k) {
    const Compiled& l = program.layers[k];
    const bool uniform = l.uniform();
    if (l.pixels) {
      fetch_pixels(l.pixels + row_offset, cols, s);
    } else if (uniform && l.opacity >= 1.0f && l.blend == BlendMode::Normal) {
      l.adjustment->apply(c, n);
      continue;
    } else {
      std::copy_n(c.r, n, s.r);
      std::copy_n(c.g, n, s.g);
      std::copy_n(c.b, n, s.b);
      l.adjustment->apply(s, n);
    }
    if (uniform) {
      std::fill_n(scratch.weight, n, l.opacity);
    } else {
      fetch_weights(l, y, grid.doc_width, cols, scratch.weight);
    }
    kernels::mix(l.blend, c, s, scratch.weight, n);
  }
  sink(RowView{j, n, c.r, c.g, c.b});
}

int thread_count(int requested, int bands) {
  int t = requested;
  if (t <= 0) t = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
  return std::max(1, std::min(t, bands));
}

}  // namespace

Grid Grid::full(int doc_width, int doc_height) {
  return region(doc_width, doc_height, 0, 0, doc_width, doc_height);
}

Grid Grid::region(int doc_width, int doc_height, int x, int y, int w, int h) {
  Grid g;
  g.doc_width = std::max(doc_width, 0);
  g.doc_height = std::max(doc_height, 0);
  const int x0 = std::clamp(x, 0, g.doc_width), y0 = std::clamp(y, 0, g.doc_height);
  const int x1 = int(
      std::clamp(std::int64_t(x) + std::max(w, 0), std::int64_t(x0), std::int64_t(g.doc_width)));
  const int y1 = int(
      std::clamp(std::int64_t(y) + std::max(h, 0), std::int64_t(y0), std::int64_t(g.doc_height)));
  for (int i = x0; i < x1; ++i) g.columns.push_back(i);
  for (int j = y0; j < y1; ++j) g.rows.push_back(j);
  return g;
}

Grid Grid::scaled(int doc_width, int doc_height, int out_width, int out_height) {
  Grid g;
  g.doc_width = std::max(doc_width, 0);
  g.doc_height = std::max(doc_height, 0);
  if (g.doc_width == 0 || g.doc_height == 0) return g;
  for (int i = 0; i < out_width; ++i) {
    g.columns.push_back(std::min(g.doc_width - 1, int((std::int64_t(i) * 2 + 1) * g.doc_width /
                                                      (2 * std::int64_t(out_width)))));
  }
  for (int j = 0; j < out_height; ++j) {
    g.rows.push_back(std::min(g.doc_height - 1, int((std::int64_t(j) * 2 + 1) * g.doc_height /
                                                    (2 * std::int64_t(out_height)))));
  }
  return g;
}

void render(std::span<const RenderLayer> layers, const Grid& grid, const RowSink& sink,
            const RenderOptions& options) {
  for (int c : grid.columns) {
    if (c < 0 || c >= grid.doc_width) throw std::invalid_argument("render: column outside");
  }
  for (int r : grid.rows) {
    if (r < 0 || r >= grid.doc_height) throw std::invalid_argument("render: row outside");
  }
  Program program = compile(layers, grid.doc_width, grid.doc_height);
  if (grid.width() == 0 || grid.height() == 0) return;
  use_base_levels(program, std::size_t(grid.width()) * std::size_t(grid.height()));
  const Columns cols = columns_of(grid);
  const int band_rows = std::max(1, options.band_rows);
  const int bands = (grid.height() + band_rows - 1) / band_rows;
  const int workers = thread_count(options.threads, bands);

  std::atomic<int> next_band{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&] {
    try {
      Scratch scratch(cols.n);
      for (;;) {
        const int band = next_band.fetch_add(1);
        if (band >= bands || failed.load()) return;
        const int end = std::min(grid.height(), (band + 1) * band_rows);
        for (int j = band * band_rows; j < end; ++j) {
          render_row(program, grid, cols, j, scratch, sink);
        }
      }
    } catch (...) {
      failed = true;
      const std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
    }
  };
  if (workers == 1) {
    work();
  } else {
    std::vector<std::jthread> threads;
    threads.reserve(std::size_t(workers - 1));
    for (int i = 1; i < workers; ++i) threads.emplace_back(work);
    work();
  }
  if (error) std::rethrow_exception(error);
}

std::vector<float> render_float(std::span<const RenderLayer> layers, const Grid& grid,
                                const RenderOptions& options) {
  std::vector<float> out(std::size_t(grid.width()) * std::size_t(grid.height()) * 3);
  render(
      layers, grid,
      [&](const RowView& row) {
        float* dst = out.data() + std::size_t(row.y) * std::size_t(row.width) * 3;
        for (int x = 0; x < row.width; ++x) {
          dst[3 * x] = row.red[x];
          dst[3 * x + 1] = row.green[x];
          dst[3 * x + 2] = row.blue[x];
        }
      },
      options);
  return out;
}

std::vector<std::uint16_t> render_u16(std::span<const RenderLayer> layers, const Grid& grid,
                                      const RenderOptions& options) {
  std::vector<std::uint16_t> out(std::size_t(grid.width()) * std::size_t(grid.height()) * 3);
  render(
      layers, grid,
      [&](const RowView& row) {
        std::uint16_t* dst = out.data() + std::size_t(row.y) * std::size_t(row.width) * 3;
        for (int x = 0; x < row.width; ++x) {
          dst[3 * x] = to_u16(row.red[x]);
          dst[3 * x + 1] = to_u16(row.green[x]);
          dst[3 * x + 2] = to_u16(row.blue[x]);
        }
      },
      options);
  return out;
}

}  // namespace vireola::sim::render
