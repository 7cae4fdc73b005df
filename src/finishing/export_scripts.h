#pragma once
// The scripts of the export tool.

#include <cstdint>
#include <string>

#include "conversion/script_call.h"

namespace vireola::finishing::export_scripts {

using conversion::Script;

// "export_check_color": "OK", or "NOT_FOUND" when the active document (or any) lacks "COLOR".
Script export_check_color();
// "export_doc_id": the active document's id.
Script export_doc_id();
// "export_doc_info": the active document's name, "|", and the file-system path of its file
// (empty when it has none).
Script export_doc_info();
// "export_save_as": saves the active document as a Photoshop document through the Save
// dialog pre-filled with `path` (forward slashes), with the working colour profile embedded,
// maximise compatibility off and a lower-case extension, the compatibility preference given
// back afterwards. Answers "OK|" + the saved path, "OK", "CANCEL" (the dialog was cancelled,
// error 8007) or "ERR|" + the error.
Script export_save_as(const std::string& path);
// "export_close": closes the open document with that id without saving.
Script export_close(std::int64_t doc_id);

}  // namespace vireola::finishing::export_scripts
