#pragma once
// Rendering a document's composite through the compositor (compositor.h), so that every reader
// of the composite (flatten, saving, Copy Merged, the automatic curves, the editor window) sees
// the same image.

#include <cstddef>
#include <vector>

#include "sim/model/document.h"
#include "sim/render/compositor.h"

namespace vireola::sim {

// Linear RGB samples 0..1, interleaved, row by row.
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> samples;
};

// The lowest `count` layers of the document (all by default), bottom to top, as the
// compositor takes them: views into the document, valid while its layers are unchanged.
std::vector<render::RenderLayer> render_layers(const Document& doc,
                                               std::size_t count = std::size_t(-1));

// The composite at `out_width` x `out_height`; each output pixel samples the document pixel
// under its centre (nearest neighbour), so a reduced size costs only the pixels it shows. The
// full size is the exact composite.
FloatImage render_composite(const Document& doc, int out_width, int out_height);
inline FloatImage render_composite(const Document& doc) {
  return render_composite(doc, doc.width, doc.height);
}
// The exact composite of the rectangle (x, y, w, h), clipped to the document.
FloatImage render_region(const Document& doc, int x, int y, int w, int h);

}  // namespace vireola::sim
