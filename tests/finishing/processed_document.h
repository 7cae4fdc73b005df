#pragma once
// A processed document in the simulated editor, as a finished conversion run leaves it: the
// positive as its background, the Curves layer "COLOR" and the correction layers above it in
// the finished order, visible as the run leaves them ("PRIMARIES" and "RED/GREEN LUMINANCE"
// hidden, "WHITE BALANCE" active), and the application state the run leaves
// (`_vireola_doc_id`, `_open_vireola_ids`, `_export_sources`, `last_zone_bounds`).
//
// "COLOR" is the identity unless a test bends it, so the picture the tools measure (the
// corrections switched off) is the background's pixels; every correction layer bends the
// picture strongly, so one left on shows in the pixels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "support/image_files.h"

namespace vireola::testing {

// The correction layers bottom to top, with whether the run leaves each visible.
struct Correction {
  const char* name;
  bool visible;
};
inline const std::vector<Correction> CORRECTIONS = {
    {"WHITE BALANCE", true}, {"RED/GREEN LUMINANCE", false}, {"MONOCHROMATIC CONTRAST", true},
    {"LOG DENSITY %", true}, {"CONTRAST %", true},           {"PRIMARIES", false},
    {"SATURATION", true},    {"CLIP CONTROL", true}};

struct ProcessedDocument {
  int id = 0;
  std::filesystem::path opened;  // the file the editor opened
};

// Writes the positive (`width` x `height`, 16 bits, filled by `fill`) to `opened`, opens it in
// the simulated editor, builds the stack and records the run's state: `source` is the file the
// user chose for the run, `zone` its analysis zone. `color_points` is the point array text of the
// "COLOR" curve (the identity unless given).
ProcessedDocument build_processed_document(const std::filesystem::path& opened,
                                           const std::filesystem::path& source, int width,
                                           int height, const Fill& fill, ZoneBounds zone,
                                           const std::string& color_points = "[0,0],[255,255]");

// The visibility of every layer, top-most first, as "name=1" or "name=0".
std::vector<std::string> visibilities(int document_id);

}  // namespace vireola::testing
