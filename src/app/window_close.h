#pragma once
// Closing the main window: at once when no conversion run is active, otherwise a cancel
// request and a check every 200 ms until the run has ended. Window thread only.

namespace vireola {

// Handler of the main window's close box.
void _on_root_close();
// One check: destroys the main window once `processing` is false, else checks again later.
void _wait();

namespace app {
// Destroys the main window and ends the event loop. Worker threads that still try window work
// afterwards find it gone: their console lines and button changes are skipped and their
// hand-offs fail with WindowGone instead of waiting.
void destroy_root();
}  // namespace app

}  // namespace vireola
