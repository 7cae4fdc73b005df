#pragma once
// Rendering a document's composite: one function over the layer stack, in float, so that every
// reader of the composite (the editor window now; flatten and saving later) sees the same image.

#include <vector>

#include "sim/model/document.h"

namespace vireola::sim {

// Linear RGB samples 0..1, interleaved, row by row.
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> samples;
};

// The composite at `out_width` x `out_height`; each output pixel samples the document pixel
// under its centre (nearest neighbour), so a reduced size costs only the pixels it shows. The
// full size is the exact composite.
FloatImage render_composite(const Document& doc, int out_width, int out_height);
inline FloatImage render_composite(const Document& doc) {
  return render_composite(doc, doc.width, doc.height);
}

}  // namespace vireola::sim
