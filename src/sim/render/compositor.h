#pragma once
// The simulated editor's compositor: the composite of a layer stack, so that flatten, saving,
// Copy Merged, the automatic curves and the editor window all see the same image.
//
// Rules:
// - Layers are given bottom to top over a white backdrop (areas no layer covers are white).
// - Hidden layers, layers at opacity 0 and adjustments that change nothing are skipped.
// - A pixel layer contributes its colour where its coverage (transparency) allows; an
//   adjustment layer contributes the adjustment of the composite below it. Either is blended
//   with the composite below by the layer's mode (blend.h) and mixed over it by
//   opacity x mask x coverage.
// - Work is in single-precision floats 0..1, every step limited to 0..1; 16-bit output is
//   rounded to the nearest level.
// - Every operation works on single pixels, so the composite of a pixel does not depend on its
//   neighbours: a reduced or cropped output (Grid) is the exact composite at those pixels, and
//   the rows may be rendered in any order on any number of threads with the same result.
//
// Memory: the output, plus a few rows of floats per thread; the layers are read in place.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/model/adjustment.h"

namespace vireola::sim::render {

// Interleaved 16-bit RGB samples, rows packed, top row first.
struct RgbView {
  const std::uint16_t* samples = nullptr;
  int width = 0;
  int height = 0;
};

struct RenderLayer {
  RgbView pixels;                          // a pixel layer's samples (document size)
  const Mask* coverage = nullptr;          // a pixel layer's transparency; null: opaque
  const Adjustment* adjustment = nullptr;  // set for an adjustment layer (pixels ignored)
  const Mask* mask = nullptr;              // layer mask (document size); null: reveals all
  double opacity = 100.0;                  // percent
  BlendMode blend = BlendMode::Normal;
  bool visible = true;
};

// Which document pixels the output holds: output pixel (i, j) is document pixel
// (columns[i], rows[j]).
struct Grid {
  int doc_width = 0;
  int doc_height = 0;
  std::vector<int> columns;
  std::vector<int> rows;

  int width() const { return int(columns.size()); }
  int height() const { return int(rows.size()); }

  static Grid full(int doc_width, int doc_height);
  // The rectangle (x, y, w, h), clipped to the document.
  static Grid region(int doc_width, int doc_height, int x, int y, int w, int h);
  // `out_width` x `out_height` pixels, each the document pixel under its centre (nearest
  // neighbour).
  static Grid scaled(int doc_width, int doc_height, int out_width, int out_height);
};

struct RenderOptions {
  int threads = 0;     // 0: one per hardware thread, at most 8
  int band_rows = 16;  // output rows a thread takes at a time
};

// One output row as three planar rows of values 0..1.
struct RowView {
  int y = 0;  // output row
  int width = 0;
  const float* red = nullptr;
  const float* green = nullptr;
  const float* blue = nullptr;
};
// Called once per output row, from several threads at once (never twice for one row).
using RowSink = std::function<void(const RowView&)>;

// Checks the stack first: a layer mask or coverage not of the document size, or pixels not of
// the document size, throw std::invalid_argument naming the layer (index from the bottom). A
// sink's exception stops the render and is rethrown.
void render(std::span<const RenderLayer> layers, const Grid& grid, const RowSink& sink,
            const RenderOptions& options = {});

// The composite as interleaved RGB: floats 0..1, or 16-bit levels.
std::vector<float> render_float(std::span<const RenderLayer> layers, const Grid& grid,
                                const RenderOptions& options = {});
std::vector<std::uint16_t> render_u16(std::span<const RenderLayer> layers, const Grid& grid,
                                      const RenderOptions& options = {});

// The nearest 16-bit level of a value 0..1 (limited first).
inline std::uint16_t to_u16(float v) {
  v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return std::uint16_t(v * 65535.0f + 0.5f);
}

}  // namespace vireola::sim::render
