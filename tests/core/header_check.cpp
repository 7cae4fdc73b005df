// Compiled with Qt Core alone on the include path: a core header that pulls in a widget
// header fails the build here.
#include "core/app_state.h"
#include "core/cancel.h"
#include "core/console.h"
#include "core/errors.h"
#include "core/guard.h"
#include "core/log_file.h"
#include "core/path_text.h"
#include "core/shell.h"
#include "core/ui_call.h"
#include "core/window_registry.h"
