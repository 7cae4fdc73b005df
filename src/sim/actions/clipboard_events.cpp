// Copy Merged and Paste, as far as the editor takes them:
// - "CpyM" puts the merged composite of the visible layers under the selection's bounds on the
//   clipboard (the unselected pixels of those bounds too: the clipboard holds no
//   transparency); without a selection it is not available.
// - "past" into the target layer mask (channel_fill.cpp's "slct" of "Msk "): the clipboard's
//   picture, centred on the selection's bounds (the document without a selection), becomes
//   grey by the luminosity weights 0.3 R + 0.59 G + 0.11 B (the Lum of the W3C compositing
//   rules the blend modes use), rounded to the mask's depth; what falls outside the document is
//   cut off and the rest of the mask stays. Pasting anywhere else (a new layer in Photoshop)
//   is not built in and fails, as does pasting an empty clipboard.
#include <algorithm>
#include <cmath>
#include <memory>

#include "sim/actions/dispatch.h"
#include "sim/model/model.h"
#include "sim/model/script_error.h"
#include "sim/model/selection.h"
#include "sim/render/flatten.h"

namespace vireola::sim::actions {
namespace {

Descriptor copy_merged(ActionContext& ctx, const Descriptor&) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  if (!doc.selection) throw_general("The command \"Copy Merged\" is not currently available.");
  const PixelRect r = selection_bounds(doc);
  const Raster composite = composite_pixels(doc);
  auto clip = std::make_shared<ClipboardImage>();
  clip->x = r.left;
  clip->y = r.top;
  clip->pixels = Raster(r.width(), r.height());
  for (int y = 0; y < r.height(); ++y) {
    const auto* from = composite.samples.data() +
                       (std::size_t(r.top + y) * std::size_t(doc.width) + std::size_t(r.left)) * 3;
    std::copy(from, from + std::size_t(r.width()) * 3,
              clip->pixels.samples.data() + std::size_t(y) * std::size_t(r.width()) * 3);
  }
  ctx.model.set_clipboard(std::move(clip));
  return {};
}

// The grey of an RGB sample in 16-bit levels, at a mask's depth.
std::uint16_t grey(const std::uint16_t* rgb, int bits) {
  const double l = 0.3 * rgb[0] + 0.59 * rgb[1] + 0.11 * rgb[2];
  if (bits == 8) return std::uint16_t(std::lround(l / 257.0) * 257);
  return std::uint16_t(std::clamp(std::lround(l), 0L, 65535L));
}

Descriptor paste(ActionContext& ctx, const Descriptor&) {
  Document& doc = ctx.model.document(ctx.model.active_id());
  const auto& clip = ctx.model.clipboard();
  if (!clip) throw_general("The command \"Paste\" is not currently available.");
  Layer& layer = doc.active_layer();
  if (doc.mask_target != layer.id || !has_layer_mask(layer)) {
    throw_general("The simulated editor pastes into the target layer mask only.");
  }
  const int bits = doc.bits <= 8 ? 8 : 16;
  Mask mask = layer.mask ? *layer.mask : Mask(doc.width, doc.height, 65535, bits);
  PixelRect area{0, 0, doc.width, doc.height};
  if (doc.selection) area = selection_bounds(doc);
  const int w = clip->pixels.width;
  const int h = clip->pixels.height;
  // Centred; an odd difference leaves the extra pixel on the right and at the bottom.
  const int left = area.left + (area.width() - w) / 2;
  const int top = area.top + (area.height() - h) / 2;
  for (int y = std::max(0, -top); y < h && top + y < doc.height; ++y) {
    for (int x = std::max(0, -left); x < w && left + x < doc.width; ++x) {
      const auto* rgb =
          clip->pixels.samples.data() + (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3;
      mask.at(left + x, top + y) = grey(rgb, bits);
    }
  }
  layer.mask = std::make_shared<const Mask>(std::move(mask));
  doc.touch();
  return {};
}

const ActionRegistration copy_merged_event{{char_id("CpyM")}, &copy_merged};
const ActionRegistration paste_event{{char_id("past")}, &paste};

}  // namespace
}  // namespace vireola::sim::actions
