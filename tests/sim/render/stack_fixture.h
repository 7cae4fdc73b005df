/*
 * Builds layer lists for the compositor and owns the samples, settings and masks that the list
 * only points to. Each adding call stores its data in a deque first, then appends a layer that
 * refers to it, so layers stand in call order. The call returns that layer by reference for
 * further changes, and the reference lasts only until the next layer is added. Mask calls attach
 * nothing; they hand back a pointer for a test to put where it wants. The finished list is
 * rendered through layers() and grid(), or sampled with pixel().
 */
#pragma once
// Small layer stacks for the compositor tests: flat or seeded-random 16-bit pixel layers kept
// alive beside the RenderLayer views that point into them.

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "sim/render/blend.h"
#include "sim/render/compositor.h"

namespace vireola::sim::render::testing {

// Levels that are exact fractions: 13107 = 0.2, 26214 = 0.4, 39321 = 0.6, 52428 = 0.8.
inline std::uint16_t level(double v) { return std::uint16_t(v * 65535.0 + 0.5); }

class Stack {
 public:
  Stack(int w, int h) : w_(w), h_(h) {}

  RenderLayer& pixels(Rgb c, double opacity = 100.0, BlendMode mode = BlendMode::Normal) {
    // Three samples per pixel, interleaved as red, green, blue; the loop below therefore steps by
    // 3.
    auto& s = rasters_.emplace_back(std::size_t(w_) * std::size_t(h_) * 3);
    for (std::size_t i = 0; i < s.size(); i += 3) {
      s[i] = level(c.r);
      s[i + 1] = level(c.g);
      s[i + 2] = level(c.b);
    }
    return push_pixels(s, opacity, mode);
  }
  RenderLayer& random_pixels(std::uint32_t seed) {
    auto& s = rasters_.emplace_back(std::size_t(w_) * std::size_t(h_) * 3);
    // The generator is created anew from the seed, so one seed and size give the same image
    // whatever was added before.
    std::mt19937 rng(seed);
    for (auto& v : s) v = std::uint16_t(rng() & 0xffff);
    return push_pixels(s, 100.0, BlendMode::Normal);
  }
  RenderLayer& adjustment(Adjustment a, double opacity = 100.0,
                          BlendMode mode = BlendMode::Normal) {
    auto& kept = adjustments_.emplace_back(std::move(a));
    RenderLayer l;
    // Points at the stored copy, not at the parameter, which ends with this call.
    l.adjustment = &kept;
    l.opacity = opacity;
    l.blend = mode;
    layers_.push_back(l);
    return layers_.back();
  }
  const Mask* mask(std::uint16_t value) { return &masks_.emplace_back(w_, h_, value); }
  const Mask* random_mask(std::uint32_t seed) {
    Mask& m = masks_.emplace_back(w_, h_);
    std::mt19937 rng(seed);
    for (auto& v : m.values) v = std::uint16_t(rng() & 0xffff);
    return &m;
  }

  const std::vector<RenderLayer>& layers() const { return layers_; }
  std::vector<RenderLayer>& layers() { return layers_; }
  Grid grid() const { return Grid::full(w_, h_); }
  // The composite of pixel (0, 0) of a flat stack.
  Rgb pixel(const RenderOptions& options = {}) const {
    // Renders a 1 x 1 region at the origin, so the output begins with that pixel's three channels.
    const auto out = render_float(layers_, Grid::region(w_, h_, 0, 0, 1, 1), options);
    return {out[0], out[1], out[2]};
  }

 private:
  // `s` has to be an element of rasters_: the layer keeps its data pointer after this call
  // returns.
  RenderLayer& push_pixels(const std::vector<std::uint16_t>& s, double opacity, BlendMode mode) {
    RenderLayer l;
    l.pixels = {s.data(), w_, h_};
    l.opacity = opacity;
    l.blend = mode;
    layers_.push_back(l);
    return layers_.back();
  }

  int w_, h_;
  // Deques: views into them stay valid as more are added.
  std::deque<std::vector<std::uint16_t>> rasters_;
  std::deque<Adjustment> adjustments_;
  std::deque<Mask> masks_;
  // A vector, unlike the deques above: growth can move the layers, but the data they point to
  // stays put.
  std::vector<RenderLayer> layers_;
};

}  // namespace vireola::sim::render::testing
