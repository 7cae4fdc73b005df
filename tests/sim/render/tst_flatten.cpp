// The composite that flatten and saving store: rendered from the stack, or shared with the one
// layer that already is the picture.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "sim/render/flatten.h"
#include "sim/render/render.h"

namespace vireola::sim {
namespace {

constexpr int W = 37, H = 23;

std::shared_ptr<const Raster> random_raster(std::uint32_t seed) {
  auto r = std::make_shared<Raster>(W, H);
  std::mt19937 rng(seed);
  for (auto& v : r->samples) v = std::uint16_t(rng() & 0xffff);
  return r;
}

Document with_background(int bits) {
  Document doc;
  doc.width = W;
  doc.height = H;
  doc.bits = bits;
  Layer background;
  background.id = doc.next_layer_id++;
  background.name = "Background";
  background.kind = LayerKind::Background;
  background.pixels = random_raster(5);
  doc.active_layer_id = background.id;
  doc.layers.push_back(background);
  return doc;
}

Layer pixel_layer() {
  Layer l;
  l.kind = LayerKind::Pixel;
  l.pixels = random_raster(9);
  return l;
}

Layer adjustment_layer(Adjustment a) {
  Layer l;
  l.kind = LayerKind::AdjustmentLayer;
  l.adjustment = std::move(a);
  return l;
}

// The composite as the compositor renders it, at the document's depth.
std::vector<std::uint16_t> rendered(const Document& doc) {
  const auto image = render::render_float(render_layers(doc), render::Grid::full(W, H));
  std::vector<std::uint16_t> out;
  for (float v : image) {
    out.push_back(doc.bits <= 8
                      ? std::uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f) * 257)
                      : render::to_u16(v));
  }
  return out;
}

TEST(SimFlatten, TheCompositeIsSharedOnlyWhereOneLayerIsThePicture) {
  CurvesParams bend;
  bend.channels[index(CurveChannel::Red)] = {{0, 10}, {255, 245}};
  struct Case {
    const char* name;
    int bits;
    std::function<void(Document&)> build;
    int sole;  // index of the layer shared, -1: none
  } cases[] = {
      {"the background alone", 16, [](Document&) {}, 0},
      {"a hidden layer above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.visible = false;
         d.add_above_active(l);
       },
       0},
      {"a layer at opacity 0 above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.opacity = 0;
         d.add_above_active(l);
       },
       0},
      {"curves that change nothing above", 16,
       [](Document& d) { d.add_above_active(adjustment_layer(CurvesParams{})); }, 0},
      {"an opaque pixel layer above", 16, [](Document& d) { d.add_above_active(pixel_layer()); },
       1},
      {"curves above", 16, [&](Document& d) { d.add_above_active(adjustment_layer(bend)); }, -1},
      {"a pixel layer at 50 % above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.opacity = 50;
         d.add_above_active(l);
       },
       -1},
      {"a dividing pixel layer above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.blend = BlendMode::Divide;
         d.add_above_active(l);
       },
       -1},
      {"a masked pixel layer above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.mask = std::make_shared<const Mask>(W, H, 30000);
         d.add_above_active(l);
       },
       -1},
      {"a half-transparent pixel layer above", 16,
       [](Document& d) {
         Layer l = pixel_layer();
         l.coverage = std::make_shared<const Mask>(W, H, 30000);
         d.add_above_active(l);
       },
       -1},
      {"the background at 60 %", 16, [](Document& d) { d.layers[0].opacity = 60; }, -1},
      {"an 8-bit document", 8, [](Document&) {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = with_background(c.bits);
    c.build(doc);
    const auto expected = rendered(doc);
    const std::shared_ptr<const Raster> shared = composite_shared(doc);
    ASSERT_TRUE(shared);
    EXPECT_EQ(std::vector<std::uint16_t>(shared->samples.begin(), shared->samples.end()), expected);
    const Raster copy = composite_pixels(doc);
    EXPECT_EQ(std::vector<std::uint16_t>(copy.samples.begin(), copy.samples.end()), expected);
    if (c.sole >= 0) {
      EXPECT_EQ(shared, doc.layers[std::size_t(c.sole)].pixels) << "shared, not copied";
    } else {
      for (const Layer& l : doc.layers) EXPECT_NE(shared, l.pixels);
    }
    flatten(doc);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(std::vector<std::uint16_t>(doc.layers[0].pixels->samples.begin(),
                                         doc.layers[0].pixels->samples.end()),
              expected);
  }
}

}  // namespace
}  // namespace vireola::sim
