#pragma once
// "Sat Mask": gives the layer "SATURATION" of the processed document a mask made from the
// picture itself, brightest where the picture is mid-grey. Once per document: after success
// the button is hidden until the next conversion run shows it again.

namespace vireola::finishing {

// The command of the "Sat Mask" button (window thread; returns at once).
void run_sat_mask();

}  // namespace vireola::finishing
