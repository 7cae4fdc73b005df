/*
 * Records a cancel request for the run to read and takes down the open dialog.
 */
#include "core/cancel.h"

#include <QWidget>

#include "core/app_state.h"
#include "core/window_registry.h"

namespace vireola {

void do_cancel() {
  AppState& s = app_state();
  if (!s.processing) return;
  // Set before the dialog goes, so code reacting to its closing already sees the request.
  s.set_cancel_requested(true);
  if (auto* dialog = qobject_cast<QWidget*>(s.current_dialog.data())) destroy_window(dialog);
  s.current_dialog = nullptr;
}

}  // namespace vireola
