#pragma once
// Image > Image Size in the simulated editor: the resolution alone, or the pixel size by
// resampling. Editor's thread.

#include <vector>

#include "sim/model/document.h"

namespace vireola::sim {

// The largest side Photoshop documents may have (large document format).
inline constexpr int MAX_DOCUMENT_SIDE = 300000;

// Changes the pixels per inch only; the pixels stay as they are. Throws ScriptError 8800 for
// a resolution that is not a positive finite number.
void set_resolution(Document& doc, double pixels_per_inch);

// Resamples every layer, mask, alpha channel and the selection to `width` x `height` pixels, nearest neighbour: each new
// pixel takes the old pixel under its centre, so enlarging repeats pixels and reducing drops them;
// no value is ever mixed with another. Throws ScriptError 8800 for a size below 1 or above
// MAX_DOCUMENT_SIDE.
void resample_nearest(Document& doc, int width, int height);

// The source index for each of `to` samples of a row or column of `from` samples under the
// nearest-neighbour rule above.
std::vector<int> nearest_indices(int from, int to);

}  // namespace vireola::sim
