#pragma once
// Start-up clean-up of temporary files that earlier runs left behind.

namespace vireola::host {

// Visits the shared temporary folder, "_temp" in the program folder and "Vireola_temp" on every
// fixed drive; removes leftover zone exports and the RAW conversion's leftovers. Only plain
// files directly inside those real folders go: a folder or file that is a link (or, on Windows,
// any reparse point) is never followed. Writes log records only and never fails.
void cleanup_old_temp_files();

}  // namespace vireola::host
