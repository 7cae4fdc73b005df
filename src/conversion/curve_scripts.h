#pragma once
// The three text forms in which curves travel between the program and Photoshop: the point
// array text written into scripts, the script that reads a Curves layer back as a curve data
// string (parsed by tone::parse_curve_data), and the prelude of script functions that makes a
// Curves layer from explicit points.

#include <string>
#include <string_view>

#include "tone/curves.h"

namespace vireola::conversion {

// The point array text: "[x,y]" per point in list order, joined by ",", no spaces and nothing
// around the whole ("" for an empty list); the script puts the outer brackets.
std::string fmt_pts(const tone::CurvePoints& pts);

// Reads the curves of the Curves layer named in place of "{name}" and leaves the curve data
// string as the script's value: per channel entry, in Photoshop's order, the channel's string
// ID, "#", the point count, ":", each point as "x,y;" rounded with Math.round, then "|".
// Fill the placeholder with read_curve_script only.
extern const std::string_view JSX_READ_CURVE;

// JSX_READ_CURVE for one layer, the name pasted in as a string literal. Sent with the step
// name "read_" + the layer name.
std::string read_curve_script(std::string_view layer_name);

// The four functions at the head of every script that makes a Curves layer from explicit
// points, the same text in each: createCurvesLayer() makes a default Curves adjustment layer
// (it becomes the active layer); addPt(l,x,y) appends a point to an action list;
// createChannelAdj(chID,pts) describes one channel's curve from [[x,y],...] (chID a type ID:
// stringIDToTypeID("composite") or charIDToTypeID("Rd  "/"Grn "/"Bl  ")); applyCurves(adjs) sets
// those channel curves on the active adjustment layer. Every action runs without dialogs.
extern const std::string_view CURVES_LAYER_PRELUDE;

}  // namespace vireola::conversion
