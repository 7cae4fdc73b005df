#pragma once
// The second stage of a run: the Photoshop connection, the workspace, the file-header check,
// opening the file, recording the document, and the document checks (RGB mode, history
// states, no profile converted on opening), then the profile removal, the "Linear scan" gamma
// and Photoshop's dialogs switched off.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion/run_frame.h"
#include "photoshop/application.h"

namespace vireola::conversion::stages {

StageResult run_connection(RunContext& ctx);

namespace detail {
// Whether a colour mode read from the file's header is one the run refuses before opening.
bool is_refused_header_mode(std::string_view mode);
// Whether two texts are equal after full Unicode case folding.
bool same_after_case_folding(const std::string& a, const std::string& b);
// The "check_history" answer as a whole number: 0 for none or an empty text. Throws
// vireola::Error for an answer that is no whole number.
long long history_states(const photoshop::ScriptValue& answer);
// The "doc_id" answer read as a number and truncated. Throws vireola::Error when it is none.
std::int64_t document_id(const photoshop::ScriptValue& answer);
}  // namespace detail

}  // namespace vireola::conversion::stages
