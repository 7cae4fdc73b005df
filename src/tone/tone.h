#pragma once
// Tone analysis: the program's numeric core. Plain C++ and libtiff; no widgets, no Qt.
//
// Calling convention, shared by every analysis:
// - Pixels come in as a read-only view (ImageSpan / ImageView16 from "tone/image.h") of an
//   H x W x C array, channel last, channels 0, 1, 2 red, green, blue; further channels are not
//   read. An optional Region restricts the analysis to a rectangle of the view.
// - Inputs are checked first; a bad argument throws std::invalid_argument naming the value, a
//   file that cannot be read throws tone::TiffError. No function returns half a result.
// - Results are plain structs or point lists, returned by value.
// - Nothing here shows, logs or touches shared state, except the one warning of
//   parse_curve_data, which goes to the sink installed with set_warning_sink().
//
// Numbers:
// - 16-bit levels relate to 8-bit levels by the factor 257.
// - Turning a floating-point value into an integer truncates toward zero; where a result is
//   "rounded to the nearest integer", halves go to the even neighbour.
// - Pixel analyses work band by band (band_rows() rows at a time); per-pixel arithmetic is
//   single precision in the written order of operations, totals are 64-bit integers or doubles.
//   Channel sums are exact for integer samples, so the band order never changes a result.
// - Curve arithmetic is double precision throughout, in the written order of operations.
// - The module is compiled with -ffp-contract=off: no fused multiply-add changes a rounding.

#include "tone/curves.h"
#include "tone/image.h"
#include "tone/local_contrast.h"
#include "tone/neutral_midtones.h"
#include "tone/tiff_reader.h"
#include "tone/warnings.h"
