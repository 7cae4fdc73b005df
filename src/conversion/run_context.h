#pragma once
// The run-wide values of one conversion run, handed from stage to stage. Each stage reads what
// the stages before it set and adds its own; nothing here outlives the run. State shared with
// the rest of the program (the window, the bridge, the finishing tools) stays in AppState.

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_state.h"
#include "photoshop/application.h"
#include "tone/curves.h"

namespace vireola::conversion {

struct RunContext {
  // Set by the file intake.
  std::filesystem::path source_file;                     // the file the user chose
  double source_size_mb = 0;                             // its size in bytes / 1048576
  std::chrono::steady_clock::time_point t_global_start;  // right after the file choice
  bool is_from_raw = false;                              // the chosen file counts as RAW
  std::filesystem::path file_to_open;  // the linear TIFF of a RAW file, else source_file

  // Set by the Photoshop connection: the application object every later script uses, those
  // of the run's end included.
  photoshop::ApplicationPtr app;

  // Set by the samplings: Photoshop's tool before the image sampling (may be empty), the
  // film-base colour (R, G, B levels 0..255) and the analysis zone in document pixels.
  std::string prev_tool;
  std::optional<std::array<int, 3>> mask_color;
  std::optional<ZoneBounds> zone;

  // Set by the base removal: the composed curves of the "COLOR" layer, and the document's
  // resolution before it was set to 300 ppi (72 when it could not be read), which the layer
  // stack writes back.
  std::optional<tone::CurveSet> color_curves;
  double original_resolution = 72.0;
};

}  // namespace vireola::conversion
