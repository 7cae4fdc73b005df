#pragma once
// Installation of the program's Photoshop workspace file into every Photoshop settings folder
// of the current user.

namespace vireola::host {

// Copies "Vireola.psw" into each settings folder's "WorkSpaces" folder that does not hold it
// yet, and removes Photoshop's modified copy of it there. Each settings folder gets one record:
// installed, or not installed with the reason (a modified copy that cannot be removed undoes
// the copy, so the next start tries again). Other failures propagate.
void install_workspace();

}  // namespace vireola::host
