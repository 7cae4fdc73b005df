#pragma once
// Window bookkeeping shared by the shell and the dialogs: the main window (`root`), and the
// toolkit notion of a window that "still exists". A window is destroyed by hiding it and
// marking it at once, the object itself being deleted by the event loop, so that a window can
// be destroyed from inside its own handlers (a close box that cancels the run, for example).
// Window thread only.

class QWidget;

namespace vireola {

// The main window, or nullptr before it is built and after it is gone.
QWidget* root_window();
void set_root_window(QWidget* root);

// False for nullptr and for a window that was destroyed, directly or with one of its parents.
bool window_exists(const QWidget* window);

// Hides `window` and its child windows now and deletes it from the event loop. Harmless on
// nullptr and on a window already destroyed.
void destroy_window(QWidget* window);

}  // namespace vireola
