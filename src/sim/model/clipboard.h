#pragma once
// What Copy Merged leaves on the simulated editor's clipboard: the merged pixels of the
// selection's bounds and where in the document they were taken.

#include "sim/model/raster.h"

namespace vireola::sim {

struct ClipboardImage {
  int x = 0;  // the copied rectangle's left and top edges in the document
  int y = 0;
  Raster pixels;
};

}  // namespace vireola::sim
