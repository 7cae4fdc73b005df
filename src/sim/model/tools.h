#pragma once
// Photoshop's tool IDs, as `app.currentTool` reads and takes them.

#include <string_view>

namespace vireola::sim {

// The tool active when the editor starts.
inline constexpr std::string_view DEFAULT_TOOL = "moveTool";

bool is_tool_id(std::string_view id);

}  // namespace vireola::sim
