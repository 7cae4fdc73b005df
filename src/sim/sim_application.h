#pragma once
// Application objects of the simulated editor: each one a handle to the process's one editor.

#include "photoshop/application.h"

namespace vireola::sim {

// A new handle, as a COM dispatch of "Photoshop.Application" gives a new object. Throws
// photoshop::ComError when the editor cannot run (no QCoreApplication).
photoshop::ApplicationPtr make_application();

}  // namespace vireola::sim
