#pragma once
// Installation of the program's Photoshop workspace file into every Photoshop settings folder
// of the current user.

namespace vireola::host {

// Copies "Vireola.psw" into each settings folder's "WorkSpaces" folder that does not hold it
// yet. Failures for one settings folder are logged as warnings; other failures propagate.
void install_workspace();

}  // namespace vireola::host
