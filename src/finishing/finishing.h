#pragma once
// The finishing tools the main window's buttons start once a conversion run has left its
// document open in Photoshop. Each command is called with no arguments on the window thread
// and returns at once, leaving its work to a background thread of its own.

#include "finishing/export.h"          // run_export: the circular "Export" button
#include "finishing/local_contrast.h"  // run_local_contrast: "Local Contrast"
#include "finishing/sat_mask.h"        // run_sat_mask: "Sat Mask"
