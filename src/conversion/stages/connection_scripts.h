#pragma once
// The scripts of the Photoshop connection and the document checks.

#include <string>

#include "conversion/script_call.h"

namespace vireola::conversion::stages::connection_scripts {

// The workspace the run selects and the custom-options key of its marker.
inline constexpr const char* WORKSPACE_NAME = "Vireola";
inline constexpr const char* WORKSPACE_MARKER = "vireolaWorkspace";
// The gamma of the "Linear scan" option.
inline constexpr double LINEAR_GAMMA = 2.2;

Script ps_version();
Script initial_purge();
// "set" when the workspace marker is stored, else "new".
Script check_ws_marker();
// Selects and resets the workspace and stores the marker; answers "ok, reset ok (Rset)",
// "ok, reset ok (reset)", "ok, reset failed: " + error or "select failed: " + error.
Script select_workspace();
Script doc_id();
Script doc_name();
Script set_marquee_tool_on_open();
Script check_mode();
Script check_history();
// The document's profile name; "" when it has none.
Script read_profile();
Script remove_profile();
// 8 bits become 16, an Exposure layer with gamma LINEAR_GAMMA, flattened.
Script linear_gamma();
Script disable_dialogs();
// Closes the run's document (`_vireola_doc_id`) without saving, under `step`
// ("close_non_rgb", "close_low_history", "close_converted").
Script close_run_document(const std::string& step);

}  // namespace vireola::conversion::stages::connection_scripts
