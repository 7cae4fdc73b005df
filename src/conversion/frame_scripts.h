#pragma once
// Scripts that more than one stage of the run sends.

#include <string>

#include "conversion/script_call.h"

namespace vireola::conversion {

// "open_doc_ids": the ids of every open document joined by "," (the open-document guard).
Script open_doc_ids_script();

// Sets Photoshop's current tool to `tool_id` (escaped like every value), under `step`:
// "restore_tool_end" at the run's end, "restore_tool_cancel" and "restore_tool" around the
// image sampling.
Script restore_tool_script(const std::string& step, const std::string& tool_id);

}  // namespace vireola::conversion
