#pragma once
// The user's cancel request: the command of the main button while it reads "Cancel" and of
// the close box of each selection dialog. Window thread only.

namespace vireola {

// Outside a conversion run it does nothing. During a run it sets `cancel_requested` and
// destroys the dialog on screen (`current_dialog`), which then becomes none.
void do_cancel();

}  // namespace vireola
