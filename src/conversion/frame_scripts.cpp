#include "conversion/frame_scripts.h"

#include "photoshop/documents.h"
#include "photoshop/script.h"

namespace vireola::conversion {

Script open_doc_ids_script() { return {"open_doc_ids", photoshop::OPEN_DOC_IDS_JSX}; }

Script restore_tool_script(const std::string& step, const std::string& tool_id) {
  return {step, "app.currentTool=" + photoshop::js_string(tool_id) + ";"};
}

}  // namespace vireola::conversion
