// Speed of the simulated editor's slow steps of a conversion, each on the document model alone
// (no script engine) at 6000 x 4000, 16 bits:
//   Fill         a new pixel layer filled with one colour over a select-all ("create_T0")
//   Flatten      the background under a Divide layer and an Invert layer ("flatten")
//   Exposure     an Exposure layer with gamma flattened ("linear_gamma")
//   AutoCurves   the automatic curves of each kind over the picture zone (T1, T3, contrast)
//   Zone         the zone selected, stored in a channel, loaded back, and its bounds
//   Export       crop to the zone, flatten and save as TIFF ("export_tiff"), on a copy
//   Open         a 16-bit RGB TIFF read into a document ("open")
//
//   build/default/bin/bench_sim_steps [--benchmark_filter=Fill] [--benchmark_repetitions=5]
//
// The picture is generated at start (fixed seed); times are wall-clock.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "sim/io/image_io.h"
#include "sim/io/tiff_writer.h"
#include "sim/model/crop.h"
#include "sim/model/layer_edits.h"
#include "sim/model/selection.h"
#include "sim/render/auto_curves.h"
#include "sim/render/flatten.h"
#include "sim/render/render.h"

namespace {

using namespace vireola::sim;

constexpr int W = 6000, H = 4000;
const PixelRect ZONE{333, 333, W - 333, H - 333};

std::shared_ptr<const Raster> picture() {
  static const auto pixels = [] {
    auto r = std::make_shared<Raster>(W, H);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> noise(-600, 600);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        for (int c = 0; c < 3; ++c) {
          const int v = 9000 + 40000 * x / W + 9000 * c + 5000 * y / H + noise(rng);
          r->samples[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)] =
              std::uint16_t(std::clamp(v, 0, 65535));
        }
      }
    }
    return std::shared_ptr<const Raster>(std::move(r));
  }();
  return pixels;
}

Document negative() {
  Document doc;
  doc.id = 1;
  doc.width = W;
  doc.height = H;
  doc.bits = 16;
  doc.resolution = 300;
  Layer background;
  background.name = "Background";
  background.kind = LayerKind::Background;
  background.pixels = picture();
  background.id = doc.next_layer_id++;
  doc.active_layer_id = background.id;
  doc.layers.push_back(std::move(background));
  return doc;
}

void add_adjustment(Document& doc, Adjustment adjustment, BlendMode blend = BlendMode::Normal) {
  Layer layer;
  layer.kind = LayerKind::AdjustmentLayer;
  layer.adjustment = std::move(adjustment);
  layer.blend = blend;
  doc.add_above_active(std::move(layer));
}

std::vector<Point> zone_polygon() {
  return {{double(ZONE.left), double(ZONE.top)},
          {double(ZONE.right), double(ZONE.top)},
          {double(ZONE.right), double(ZONE.bottom)},
          {double(ZONE.left), double(ZONE.bottom)}};
}

void BM_Fill(benchmark::State& state) {
  picture();  // made once, outside the timing
  for (auto _ : state) {
    Document doc = negative();
    add_pixel_layer(doc);
    select_all(doc);
    fill_selection(doc, {230.0, 150.0, 100.0});
    deselect(doc);
    benchmark::DoNotOptimize(doc.layers.back().pixels.get());
  }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Flatten(benchmark::State& state) {
  Document base = negative();
  add_pixel_layer(base);
  select_all(base);
  fill_selection(base, {230.0, 150.0, 100.0});
  deselect(base);
  base.layers.back().blend = BlendMode::Divide;
  add_adjustment(base, InvertParams{});
  for (auto _ : state) {
    Document doc = base;
    flatten(doc);
    benchmark::DoNotOptimize(doc.layers.back().pixels.get());
  }
}
BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Exposure(benchmark::State& state) {
  Document base = negative();
  add_adjustment(base, ExposureParams{0.0, 0.0, 1.0 / 2.2});
  for (auto _ : state) {
    Document doc = base;
    flatten(doc);
    benchmark::DoNotOptimize(doc.layers.back().pixels.get());
  }
}
BENCHMARK(BM_Exposure)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoCurves(benchmark::State& state) {
  Document doc = negative();
  select_polygon(doc, zone_polygon());
  const auto layers = render_layers(doc);
  const auto kind = render::AutoCurves(state.range(0));
  for (auto _ : state) {
    auto curves =
        render::auto_curves(kind, layers, doc.width, doc.height, doc.selection.get(), 0, 0);
    benchmark::DoNotOptimize(curves);
  }
}
BENCHMARK(BM_AutoCurves)
    ->ArgName("kind")  // 0 per channel (T1), 1 dark and light colours (T3), 2 contrast
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Zone(benchmark::State& state) {
  picture();
  for (auto _ : state) {
    Document doc = negative();
    select_polygon(doc, zone_polygon());
    const int channel = add_channel(doc).id;
    store_selection(doc, channel);
    deselect(doc);
    load_selection(doc, channel);
    benchmark::DoNotOptimize(selection_bounds(doc));
  }
}
BENCHMARK(BM_Zone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Export(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "vireola-bench-export.tif";
  Document base = negative();
  CurvesParams t1;
  for (std::size_t c = 1; c < CURVE_CHANNELS; ++c) t1.channels[c] = {{10, 0}, {240, 255}};
  add_adjustment(base, t1);
  select_polygon(base, zone_polygon());
  add_channel(base);
  for (auto _ : state) {
    Document doc = base;
    crop(doc, selection_bounds(doc));
    flatten(doc);
    save_tiff(doc, file, {});
    benchmark::DoNotOptimize(doc.layers.back().pixels.get());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "vireola-bench-open.tif";
  save_tiff(negative(), file, {});
  for (auto _ : state) {
    ImageData image = read_image(file);
    benchmark::DoNotOptimize(image.pixels.samples.data());
  }
  std::filesystem::remove(file);
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
