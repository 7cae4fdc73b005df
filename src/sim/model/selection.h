#pragma once
// The selection and the alpha channels of a document, and filling the selection. These are the
// simulated editor's own rules where Photoshop's are not published:
//
// Polygon selection. A pixel (x, y) is selected when its centre (x + 0.5, y + 0.5) lies inside
// the polygon by the even-odd rule; a centre exactly on a left-hand edge counts as inside, on a
// right-hand edge as outside (each row is filled over the half-open spans [x_enter, x_leave)
// between sorted edge crossings, and an edge crosses a row when one end lies at or above the
// row's centre line and the other below it). So the rectangle (L, T), (R, T), (R, B), (L, B)
// with whole-pixel corners selects exactly the columns L..R-1 and the rows T..B-1, and its
// bounds read back as [L, T, R, B]. Points may lie outside the document; what falls outside is
// cut off. There is no anti-aliasing and no feathering: every pixel is fully in or out.
//
// Combining (SelectionType): Replace takes the new shape; Extend the larger of the two values;
// Diminish keeps old x (1 - new); Intersect old x new (values as fractions of white, rounded to
// the document's depth). A selection that selects no pixel at all is no selection.
//
// Bounds: the smallest rectangle holding every pixel with a selection value above black.
//
// Fill: the active pixel layer gets the colour mixed in by selection value x opacity, with
// source-over coverage on a layer that has transparency; without a selection the whole layer is
// filled. Colours are 0..255 per channel (fractions allowed), stored as level x 257, rounded to
// a whole 8-bit level first in an 8-bit document.
//
// Alpha channels: a new one is black (selects nothing) and named "Alpha N" with the lowest N not
// in use; storing the selection writes it into a channel (combined by the type with what the
// channel holds), loading makes the channel's contents the selection (optionally inverted).

#include <array>
#include <optional>
#include <span>
#include <string>

#include "sim/model/document.h"

namespace vireola::sim {

enum class SelectionType { Replace, Extend, Diminish, Intersect };

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// The polygon rule above, as a mask of `width` x `height` (values 0 or 65535).
Mask rasterize_polygon(int width, int height, std::span<const Point> polygon, int bits = 16);

// `current` (null: nothing selected) combined with `shape` (same size) by `type`; null when
// the result selects nothing.
MaskPtr combine_selection(const MaskPtr& current, const Mask& shape, SelectionType type);

// The bounds rule above; none for a mask that selects nothing.
std::optional<PixelRect> selected_bounds(const Mask& mask);

// Polygons of fewer than three points throw ScriptError 1220 (illegal argument).
void select_polygon(Document& doc, std::span<const Point> polygon,
                    SelectionType type = SelectionType::Replace);
void select_all(Document& doc);
void deselect(Document& doc);
// Throws ScriptError 1302 when nothing is selected (the program tests for a selection so).
PixelRect selection_bounds(const Document& doc);

// Throws ScriptError 8800 when the active layer holds no pixels (an adjustment layer).
void fill_selection(Document& doc, std::array<double, 3> rgb, double opacity = 100.0);

// Alpha channels. Lookups throw ScriptError 1302 when there is no such channel.
AlphaChannel& add_channel(Document& doc);
const AlphaChannel& channel_by_name(const Document& doc, const std::string& name);
AlphaChannel& channel_by_id(Document& doc, int id);
void remove_channel(Document& doc, int id);
void rename_channel(Document& doc, int id, std::string name);
// Storing without a selection throws ScriptError 8800.
void store_selection(Document& doc, int channel_id, SelectionType type = SelectionType::Replace);
void load_selection(Document& doc, int channel_id, SelectionType type = SelectionType::Replace,
                    bool invert = false);

}  // namespace vireola::sim
