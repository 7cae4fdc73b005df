#pragma once
// The finishing tools the main window's buttons start once a conversion run has left its
// document open in Photoshop. Each is called with no arguments on the window thread and
// returns at once, leaving its work to a background thread of its own.

namespace vireola::finishing {

// "Sat Mask": adds the saturation mask to the processed document.
void run_sat_mask();
// "Local Contrast": adds the local-contrast curve layer.
void run_local_contrast();
// The circular "Export" button: saves the processed document through Photoshop's Save dialog.
void run_export();

}  // namespace vireola::finishing
