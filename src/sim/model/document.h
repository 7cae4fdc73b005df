#pragma once
// One open document of the simulated editor: its size, depth, mode, profile and layer stack.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/document_parts.h"
#include "sim/model/history.h"
#include "sim/model/layer.h"
#include "sim/model/raster.h"

namespace vireola::sim {

// Every mode's pixels are held as RGB (see Raster): a CMYK, Lab or indexed document holds its
// colours converted for display. Scripts see the mode; the program works on RGB only.
enum class ColorMode { RGB, Grayscale, CMYK, Lab, Indexed };

// The DocumentMode name a script prints ("RGB", "GRAYSCALE", "CMYK", "LAB", "INDEXEDCOLOR").
const char* mode_name(ColorMode mode);

struct Document {
  int id = 0;  // unique while the editor runs
  std::string name;
  std::filesystem::path file;
  int width = 0;
  int height = 0;
  int bits = 8;  // the depth the document reports and saves with
  ColorMode mode = ColorMode::RGB;
  double resolution = 72.0;               // pixels per inch
  std::vector<std::uint8_t> icc_profile;  // empty: untagged
  std::vector<Layer> layers;              // bottom to top
  int active_layer_id = 0;
  int next_layer_id = 1;
  // The selection (none: nothing selected), the alpha channels in the Channels panel's order
  // and the colour samplers in the order they were placed (document_parts.h, selection.h).
  MaskPtr selection;
  std::vector<AlphaChannel> channels;
  std::vector<ColorSampler> color_samplers;
  int next_part_id = 1;  // ids of alpha channels and colour samplers
  // The recorded history states (history.h); none until a script asks for one.
  std::shared_ptr<History> history;
  // The layer whose mask is the target channel ("slct" of the "Msk " channel): what Fill,
  // Apply Image and Paste change instead of its pixels, while that layer is the active one;
  // none: the composite channels.
  std::optional<int> mask_target;
  // Raised by every change, so observers can tell which documents to redraw.
  std::uint64_t revision = 0;
  // The revision last opened or saved: the document holds unsaved changes when it moved on.
  std::uint64_t saved_revision = 0;

  const Layer* find_layer(int layer_id) const;
  Layer* find_layer(int layer_id);
  // The top-most layer of that name; throws ScriptError 1302 when there is none.
  const Layer& layer_by_name(const std::string& name) const;
  // The active layer; throws ScriptError 1302 when the document has none.
  Layer& active_layer();

  // Puts `layer` directly above the active layer (at the top when there is none), gives it a
  // new id and makes it active. Returns it.
  Layer& add_above_active(Layer layer);
  // "<base> 1", or the next number that no layer's name uses yet.
  std::string next_layer_name(const std::string& base) const;
  // Converts to 8 or 16 bits per channel: going up keeps every level (they are 16-bit already),
  // going down rounds the pixel layers to 8-bit levels.
  void set_bits(int new_bits);
  // Marks the document changed (observers redraw it).
  void touch() { ++revision; }
  bool modified() const { return revision != saved_revision; }
};

// What an image file holds, as the document model takes it in.
struct ImageData {
  int width = 0;
  int height = 0;
  int bits = 8;
  ColorMode mode = ColorMode::RGB;
  double resolution = 72.0;
  std::vector<std::uint8_t> icc_profile;
  Raster pixels;
};

}  // namespace vireola::sim
