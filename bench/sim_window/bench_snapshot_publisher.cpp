// What the editor's thread pays per change while the editor window is open, on a 6000 x 4000
// 16-bit document holding a background and nine curves layers (the size of a finished run's
// stack):
// - Preview: drawing one window picture (what every change cost the editor's thread when the
//   pictures were drawn there);
// - PublishAfterAChange: a change told to the window, the picture left to the rendering thread;
// - FirstPicture: a document the window has not shown yet, whose picture is drawn at once.
//
//   build/default/bin/bench_sim_window --benchmark_repetitions=3
//
// Pixels are generated at start (fixed seed). Times are wall-clock.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <random>

#include "sim/model/model.h"
#include "sim/window/snapshot_publisher.h"

namespace {

using namespace vireola::sim;

constexpr int W = 6000, H = 4000;

int open_stack(Model& model, const char* name) {
  ImageData image;
  image.width = W;
  image.height = H;
  image.bits = 16;
  image.pixels = Raster(W, H);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> level(0, 65535);
  for (auto& s : image.pixels.samples) s = std::uint16_t(level(rng));
  const int id = model.open(std::move(image), name);
  Document& doc = model.document(id);
  for (int i = 0; i < 9; ++i) {
    Layer layer;
    layer.name = "CURVES " + std::to_string(i);
    layer.kind = LayerKind::AdjustmentLayer;
    CurvesParams curves;
    curves.channels[index(CurveChannel::Composite)] = {{0, 0}, {64, 40.0 + i}, {255, 255}};
    layer.adjustment = curves;
    doc.add_above_active(std::move(layer));
  }
  return id;
}

void Preview(benchmark::State& state) {
  Model model;
  const int id = open_stack(model, "preview.tif");
  for (auto _ : state) benchmark::DoNotOptimize(make_preview(model.document(id)));
}
BENCHMARK(Preview)->Unit(benchmark::kMillisecond)->UseRealTime();

void PublishAfterAChange(benchmark::State& state) {
  Model model;
  const int id = open_stack(model, "change.tif");
  SnapshotPublisher publisher;
  std::atomic<int> told{0};
  publisher.set_observer([&](const Snapshot&) { ++told; });
  publisher.publish(model, false);
  for (auto _ : state) {
    model.document(id).touch();
    publisher.publish(model, false);
  }
  publisher.stop();
  state.counters["told"] = told.load();
}
BENCHMARK(PublishAfterAChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

void FirstPicture(benchmark::State& state) {
  Model model;
  const int id = open_stack(model, "first.tif");
  SnapshotPublisher publisher;
  publisher.set_observer([](const Snapshot&) {});
  for (auto _ : state) {
    publisher.reset();
    model.document(id).touch();
    publisher.publish(model, false);
  }
  publisher.stop();
}
BENCHMARK(FirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
