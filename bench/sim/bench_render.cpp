// Speed of the simulated editor's compositor on a 6000 x 4000 16-bit document holding the
// finished conversion's stack with every layer shown: the background, "COLOR" (16 points per
// channel), "WHITE BALANCE", "RED/GREEN LUMINANCE" (Luminosity, 50 %), "MONOCHROMATIC CONTRAST"
// (95 %, white mask), "LOG DENSITY %" (23 %), "CONTRAST %" (20 %), "PRIMARIES" (Channel
// Mixer), "SATURATION" (Hue/Saturation +12 in Color mode through a grey mask), "CLIP CONTROL"
// (Levels through the zone mask) and "Local contrast %" (Luminosity, 20 %).
//
//   build/default/bin/bench_sim_render
//   ... --benchmark_filter=Stack --benchmark_repetitions=3
//
// The pixels are generated at start (fixed seed). Times are wall-clock (the render runs on its
// own threads); "threads" is the render's thread count. The peak resident memory of the whole
// process is printed at the end, next to the size of the document's pixels.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "sim/render/auto_curves.h"
#include "sim/render/blend.h"
#include "sim/render/compositor.h"

namespace {

using namespace vireola::sim;
using namespace vireola::sim::render;

constexpr int W = 6000, H = 4000;

// A smooth picture with noise, so the tables are read all over.
std::vector<std::uint16_t> make_picture() {
  std::vector<std::uint16_t> px(std::size_t(W) * H * 3);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> noise(-800, 800);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double u = double(x) / W, v = double(y) / H;
      const double base[3] = {0.15 + 0.7 * u, 0.2 + 0.6 * v, 0.5 + 0.4 * std::sin(6.0 * u * v)};
      for (int c = 0; c < 3; ++c) {
        const int s = int(base[c] * 65535.0) + noise(rng);
        px[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)] =
            std::uint16_t(std::clamp(s, 0, 65535));
      }
    }
  }
  return px;
}

CurvePoints sixteen(double bend) {
  CurvePoints p;
  for (int i = 0; i < 16; ++i) {
    const double x = 17.0 * i;
    p.push_back({x, 255.0 * std::pow(x / 255.0, bend)});
  }
  return p;
}

struct RunStack {
  std::vector<std::uint16_t> picture = make_picture();
  Mask white{W, H, 65535};
  Mask zone{W, H, 0};
  Mask grey{W, H, 0};
  std::vector<Adjustment> adjustments;
  std::vector<RenderLayer> layers;

  RunStack() {
    for (int y = 300; y < H - 300; ++y) {
      for (int x = 400; x < W - 400; ++x) zone.at(x, y) = 65535;
    }
    std::mt19937 rng(7);
    for (auto& v : grey.values) v = std::uint16_t(rng());

    CurvesParams color;
    color.channels[0] = {{0, 0}, {255, 255}};
    color.channels[1] = sixteen(0.9);
    color.channels[2] = sixteen(1.0);
    color.channels[3] = sixteen(1.15);
    CurvesParams wb;
    for (std::size_t c = 1; c < 4; ++c) wb.channels[c] = {{0, 0}, {127, 127}, {255, 255}};
    CurvesParams rg;
    rg.channels[1] = {{0, 0}, {127, 97}, {255, 255}};
    rg.channels[2] = {{0, 0}, {127, 157}, {255, 255}};
    CurvesParams mono;
    mono.channels[0] = {{3.2, 0}, {251.7, 255}};
    CurvesParams density;
    const int outs[16] = {0, 3, 7, 11, 16, 23, 31, 41, 53, 67, 85, 107, 134, 167, 206, 255};
    for (int i = 0; i < 16; ++i) density.channels[0].push_back({17.0 * i, double(outs[i])});
    CurvesParams contrast;
    contrast.channels[0] = {{0, 0}, {63, 38}, {127, 127}, {191, 216}, {255, 255}};
    ChannelMixerParams primaries;
    primaries.red = {103, -2, -1, 0};
    primaries.green = {-19, 126, -7, 0};
    primaries.blue = {-7, -9, 116, 0};
    LevelsParams clip;
    clip.channels[0] = {2, 253, 1.0, 0, 255};
    CurvesParams local;
    local.channels[0] = {{0, 0}, {60, 50}, {128, 135}, {200, 210}, {255, 255}};

    adjustments = {color,   wb,       rg,        mono,
                   density, contrast, primaries, HueSaturationParams{0, 12, 0},
                   clip,    local};
    layers.push_back(RenderLayer{{picture.data(), W, H}});
    auto add = [&](std::size_t i, double opacity, BlendMode mode, const Mask* mask) {
      RenderLayer l;
      l.adjustment = &adjustments[i];
      l.opacity = opacity;
      l.blend = mode;
      l.mask = mask;
      layers.push_back(l);
    };
    add(0, 100, BlendMode::Normal, nullptr);     // COLOR
    add(1, 100, BlendMode::Normal, nullptr);     // WHITE BALANCE
    add(2, 50, BlendMode::Luminosity, nullptr);  // RED/GREEN LUMINANCE
    add(3, 95, BlendMode::Normal, &white);       // MONOCHROMATIC CONTRAST
    add(4, 23, BlendMode::Normal, nullptr);      // LOG DENSITY %
    add(5, 20, BlendMode::Normal, nullptr);      // CONTRAST %
    add(6, 100, BlendMode::Normal, nullptr);     // PRIMARIES
    add(7, 100, BlendMode::Color, &grey);        // SATURATION
    add(8, 100, BlendMode::Normal, &zone);       // CLIP CONTROL
    add(9, 20, BlendMode::Luminosity, nullptr);  // Local contrast %
  }
};

RunStack& stack() {
  static RunStack s;
  return s;
}

void BM_Stack_Flatten16(benchmark::State& state) {
  RunStack& s = stack();
  const Grid grid = Grid::full(W, H);
  for (auto _ : state) {
    auto out = render_u16(s.layers, grid, {int(state.range(0)), 16});
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["Mpx/s"] = benchmark::Counter(double(W) * H * double(state.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stack_Flatten16)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Stack_Window(benchmark::State& state) {
  RunStack& s = stack();
  const Grid grid = Grid::scaled(W, H, 1200, 800);
  for (auto _ : state) {
    auto out = render_u16(s.layers, grid, {8, 16});
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Stack_Window)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the background: the cost of reading and writing the pixels.
void BM_Background_Only(benchmark::State& state) {
  RunStack& s = stack();
  const Grid grid = Grid::full(W, H);
  for (auto _ : state) {
    auto out = render_u16(std::span(s.layers).first(1), grid, {8, 16});
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Background_Only)->Unit(benchmark::kMillisecond)->UseRealTime();

// "auto" (T1) and "autoBlackWhite" (T3) over the zone with "COLOR" below.
void BM_AutoCurves_Zone(benchmark::State& state) {
  RunStack& s = stack();
  const AutoCurves kind = state.range(0) ? AutoCurves::BlackWhite : AutoCurves::PerChannel;
  for (auto _ : state) {
    auto c = auto_curves(kind, std::span(s.layers).first(2), W, H, &s.zone, 0.0, 0.0, {8, 16});
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_AutoCurves_Zone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The saturation mask's three Apply Image passes on a full-size mask.
void BM_ApplyImage_ThreePasses(benchmark::State& state) {
  Mask m = stack().grey;
  for (auto _ : state) {
    apply_image(m, m, BlendMode::Darken, true);
    apply_image(m, m, BlendMode::Screen, false);
    apply_image(m, m, BlendMode::Screen, false);
    benchmark::DoNotOptimize(m.values.data());
  }
}
BENCHMARK(BM_ApplyImage_ThreePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

// One layer of each kind over the background, single-threaded: the cost per layer.
void BM_OneLayer(benchmark::State& state) {
  RunStack& s = stack();
  const Grid grid = Grid::full(W, H);
  std::vector<RenderLayer> two = {s.layers[0], s.layers[std::size_t(state.range(0))]};
  for (auto _ : state) {
    auto out = render_u16(two, grid, {1, 16});
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_OneLayer)->DenseRange(0, 10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.0f MB (document pixels %.0f MB, three masks %.0f MB)\n",
              double(usage.ru_maxrss) / 1024.0, double(W) * H * 6 / 1048576.0,
              3.0 * double(W) * H * 2 / 1048576.0);
  return 0;
}
