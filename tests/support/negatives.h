#pragma once
// Synthetic colour negatives for whole-run tests: a scene of grey and colour patches, inverted
// and seen through an orange film mask, inside a border of bare film base.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "support/image_files.h"

namespace vireola::testing {

struct NegativeSpec {
  int width = 120;
  int height = 80;
  int border = 8;  // film base around the picture, in pixels
  // The film base's transmission per channel (0..1): the colour of unexposed film.
  std::array<double, 3> mask{0.92, 0.62, 0.42};
};

// The scene: two rows of four patches, the upper one greys from dark to light, the lower one
// red, green, blue and a skin tone; levels 0..1.
std::array<double, 3> scene_patch(int column, int row);

// The negative of the scene: each channel mask * (1 - 0.85 * scene level), the bare mask in
// the border.
Fill synthetic_negative(const NegativeSpec& spec = {});

}  // namespace vireola::testing

// A plausible colour negative of a small made-up scene, for people trying the program and for
// the conversion-quality tests: a film-base border around a picture of sky, a bright light, a
// house with a red roof, grass, a face, a grey card and a row of neutral and colour patches.
// The scene (linear light, 0.18 a mid grey) exposes a film whose three dye layers each have
// their own contrast and a toe; the scanner sees the film's transmission, adds noise and
// writes it linear or gamma-encoded. Deterministic for a given spec.
namespace vireola::testing {

struct Film {
  // Transmission of unexposed film (the base with its mask), per channel, 0..1.
  std::array<double, 3> base{0.92, 0.62, 0.42};
  // Density gained per tenfold exposure, per channel: unequal, as real dye layers are.
  std::array<double, 3> contrast{0.56, 0.61, 0.67};
};

// Gamma: encoded with the power 1 / 2.2, as a scanner delivers it; Linear: the light itself, as
// from a camera RAW file (converted with "Linear scan").
enum class Scan { Linear, Gamma };

struct SampleSpec {
  int width = 1500;
  int height = 1000;
  Scan scan = Scan::Gamma;
  std::uint64_t seed = 1;
  Film film{};
  double noise = 0.0006;  // standard deviation of the scan noise in transmission (0..1)
};

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;  // document pixels, right and bottom excluded
};

struct Patch {
  const char* name;
  Rect area;                    // the measured pixels, clear of the patch's edges
  std::array<double, 3> scene;  // linear light, red, green, blue
  bool neutral;
};

struct SampleLayout {
  Rect picture;                               // the exposed frame
  Rect film_base;                             // bare film base, for the mask sampling
  std::array<std::array<int, 2>, 4> corners;  // just inside the picture's corners, clockwise
  std::vector<Patch> patches;                 // the grey card, then the patch row
};

// Throws std::invalid_argument for a size under 120 x 80 or one past 30000 pixels a side.
SampleLayout sample_layout(const SampleSpec& spec);

// The scene's linear light at a pixel of the picture.
std::array<double, 3> sample_scene(const SampleLayout& layout, int x, int y);

// The film's transmission for a scene's linear light (the base itself for no light).
std::array<double, 3> film_transmission(const Film& film, const std::array<double, 3>& scene);

// The scanned negative, 16-bit.
Fill sample_negative(const SampleSpec& spec);

// The scanned negative as a 16-bit RGB TIFF at 300 pixels per inch, uncompressed, in strips of
// 16 rows. Throws std::invalid_argument for a size sample_layout refuses, std::runtime_error
// "cannot write FILE" when the file cannot be written (no partial file is left).
void write_sample_negative(const std::filesystem::path& file, const SampleSpec& spec);

}  // namespace vireola::testing
