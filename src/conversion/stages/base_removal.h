#pragma once
// The fourth stage of a run, steps 8 to 25: the film base divided out with a layer of the mask
// colour in Divide mode, inverted and flattened; the zone stored as channel "Image Zone"; three
// temporary Curves layers (Photoshop's automatic correction, our own midtone analysis of the
// zone exported to a temporary TIFF, Photoshop's automatic black and white points) read back,
// composed and written as the hidden "COLOR" layer.
//
// Takes from the run context `mask_color` and `zone` (set by the samplings). On Continue the
// document holds the flattened positive, "COLOR" above it and the channel "Image Zone", at
// 300 ppi; the context holds `original_resolution` (for the run's end to write back) and
// `color_curves` (the curves written into "COLOR"). Its stops: "invalid zone dimensions" and
// cancel points 4 to 8. The zone TIFF's path is in `temp_tiff_path` while the file may exist.

#include <filesystem>
#include <functional>

#include "conversion/run_frame.h"

namespace vireola::conversion::stages {

StageResult run_base_removal(RunContext& ctx);

// The zone TIFF's file name under the temporary folder.
inline constexpr const char* ZONE_TIFF_NAME = "selection_temp.tif";

namespace detail {
// The resolution read back: 72 for no answer or one that is not a number.
double read_resolution(const photoshop::ScriptValue& answer);
// Each channel: T1's curve, then T2's, then T3's, each a composition of 16 points; then the
// composite reduced to its two end points.
tone::CurveSet compose_color_curves(const tone::CurveSet& t1, const tone::CurveSet& t2,
                                    const tone::CurveSet& t3);
// Called with the zone TIFF's path once the analysis has read and released it, just before it
// is deleted (tests look at the file there); an empty function removes it. Safe from any
// thread.
void set_zone_tiff_hook(std::function<void(const std::filesystem::path&)> hook);
}  // namespace detail

}  // namespace vireola::conversion::stages
