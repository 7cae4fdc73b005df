#pragma once
// Start-up clean-up of temporary files that earlier runs left behind.

namespace vireola::host {

// Visits the shared temporary folder, "_temp" in the program folder and "Vireola_temp" on every
// fixed drive; removes leftover zone exports and the RAW conversion's leftovers. Writes log
// records only and never fails.
void cleanup_old_temp_files();

}  // namespace vireola::host
