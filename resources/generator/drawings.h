#pragma once

// The program's pictures. Each function draws one picture from nothing but code and the
// loaded fonts (load_fonts), so the same build always yields the same pixels.

#include <QImage>

namespace vireola::resgen {

// The product mark: a film frame whose orange negative turns into a positive along the
// diagonal. `size` is the side in pixels; small sizes drop the fine detail.
QImage draw_mark(int size);

// The layer diagram "How to adjust layers": the finished layer stack, top to bottom, with
// what each layer does and which way to move it. 1600 x 1200 pixels.
QImage draw_layer_diagram();

// Help picture of the mask sampling: a rectangle drawn on the orange film base.
QImage draw_select_mask();

// Help picture of the image sampling: four colour samplers on the picture corners.
QImage draw_select_zone();

}  // namespace vireola::resgen
